/*
 * Keeps the live units and the trash of one lead diagnostic as two JSON text columns, and rewrites
 * a whole column for each change. Reads made without a given row go through rowKnowingLists, which
 * asks SQLite for a list's text only when it may differ from the text last parsed. Each list
 * change ends in write, which hands the replaced text to the recovery step, refreshes the parsed
 * copy and logs the live units changed for udsWrittenSince. Moves between the two lists wrap both
 * writes in one transaction.
 */
#include "features/plomb/crep_repository.h"

#include <QSet>
#include <QUuid>

#include <algorithm>
#include <stdexcept>

#include "data/db/sqlite_db.h"
#include "data/dossier/descriptif_repository.h"
#include "data/dossier/dossier_db.h"
#include "features/shared/dossier_rooms.h"
#include "features/shared/json_column_recovery.h"
#include "shared/clock.h"
#include "shared/json_list.h"
#include "shared/random.h"

namespace {

// A move writes two lists but returns a single recovery path: the first write's when it has one,
// else the second's.
std::optional<QString> firstOf(const std::optional<QString>& a, const std::optional<QString>& b) { return a ? a : b; }

// The units of a room taken out of list, in order.
QList<UniteDiagCrep> takeRoom(QList<UniteDiagCrep>& list, const QString& pieceNom) {
  // The room name must match exactly, case and spaces included. Units are moved out of list, which
  // is then replaced by kept, so no emptied unit stays in it.
  QList<UniteDiagCrep> taken;
  QList<UniteDiagCrep> kept;
  for (UniteDiagCrep& u : list) (u.pieceNom == pieceNom ? taken : kept) << std::move(u);
  list = std::move(kept);
  return taken;
}

// A unit stored without an id, or with one met before (a damaged or hand-made file), gets
// one of its own, the same at every read of the same text (its place), kept once written.
void identifyUnits(QList<UniteDiagCrep>& units, const QString& column) {
  QSet<QString> seen;
  for (int i = 0; i < units.size(); ++i) {
    UniteDiagCrep& u = units[i];
    if (u.id.isEmpty() || seen.contains(u.id)) {
      static const QUuid kNamespace(QStringLiteral("{5b0f3d56-8f0e-4c55-9a43-2f8a1f6d0c11}"));
      // The column, the place and the old id make the name that is hashed, so two units sharing an
      // id at places 1 and 4 end up apart: the first keeps it, the second gets a new one. The
      // namespace has to stay fixed, or units not yet rewritten would change id between runs.
      u.id = QUuid::createUuidV5(kNamespace, QStringLiteral("%1/%2/%3").arg(column).arg(i).arg(u.id)).toString(QUuid::WithoutBraces);
    }
    seen.insert(u.id);
  }
}

}  // namespace

// table_ and watch_ are built from dossier_, so dossier_ must stay declared before them in the
// class.
CrepRepository::CrepRepository(std::shared_ptr<DossierDb> dossier, QString typeMission)
    : dossier_(std::move(dossier)),
      typeMission_(std::move(typeMission)),
      table_(dossier_->db(), kTable),
      watch_(dossier_->db(), kTable) {}

QVariantMap CrepRepository::diag() { return table_.rowFor("type_mission", typeMission_); }

// Going through diag() makes sure the row exists before it is updated by id.
void CrepRepository::updateDiag(const ColumnValues& values) { table_.update(diag().value("id").toString(), values); }

QList<UniteDiagCrep> CrepRepository::read(ListColumn& column, const QVariantMap& row, bool fromKnowingRow) {
  const QVariant stored = row.value(column.name);
  if (!stored.isValid() || stored.isNull()) return {};
  const QString text = stored.toString();
  // Qt holds a null QString equal to an empty one, so without the isNull test an empty stored text
  // would match a cache that was never filled.
  if (!column.parsedText.isNull() && column.parsedText == text) {
    column.readable = text;
    column.current = column.current || fromKnowingRow;
    return column.parsed;
  }
  auto units = tryParseJsonList<UniteDiagCrep>(text);
  // Written elsewhere: the pages showing the live units are told which ones changed.
  if (&column == &uds_)
    noteUdsWritten(column.parsedText.isNull() || !units ? std::nullopt : std::optional(column.parsed),
                   units.value_or(QList<UniteDiagCrep>{}));
  // A text that does not parse leaves readable and the parsed copy as they were, so the next write
  // does not take it for a text already read.
  if (!units) return {};
  identifyUnits(*units, QString::fromLatin1(column.name));
  column.readable = text;
  column.parsedText = text;
  column.parsed = *units;
  // A row handed in by a caller may be older than the table, so only a row from rowKnowingLists
  // lets the text count as current.
  column.current = fromKnowingRow;
  return *units;
}

QList<UniteDiagCrep> CrepRepository::read(ListColumn& column) {
  const QVariantMap row = rowKnowingLists();
  if (row.value(QString::fromLatin1(column.name) + "_known").toBool()) {
    column.readable = column.parsedText;
    return column.parsed;
  }
  return read(column, row, true);
}

QList<UniteDiagCrep> CrepRepository::uds() { return read(uds_); }
QList<UniteDiagCrep> CrepRepository::trash() { return read(trash_); }

QVariantMap CrepRepository::rowKnowingLists() {
  // Taken before the read: a write landing meanwhile changes the next look.
  const TableWriteWatch::Look now = watch_.look();
  const bool unchanged = look_ && *look_ == now;
  QStringList select;
  for (const QString& c : table_.columns())
    if (c != QLatin1String(kUdsColumn) && c != QLatin1String(kTrashColumn)) select << SqliteDb::quoteIdentifier(c);
  int parameter = 1;
  QVariantList params;
  for (const ListColumn* column : {&uds_, &trash_}) {
    const QString name = QString::fromLatin1(column->name);
    const QString known = SqliteDb::quoteIdentifier(name + "_known");
    if (unchanged && column->current) {
      // Nothing has touched the table since the text was checked, so SQLite is not even asked to
      // compare it.
      select << "1 AS " + known << "NULL AS " + SqliteDb::quoteIdentifier(name);
      continue;
    }
    // IS gives true or false even for a NULL column, where = would give NULL. The numbered
    // parameter lets the comparison appear twice with one bound value: when both lists are
    // compared, their texts are ?1 and ?2 and the mission type is ?3.
    const QString same = QStringLiteral("%1 IS ?%2").arg(SqliteDb::quoteIdentifier(name)).arg(parameter++);
    select << same + " AS " + known
           << "CASE WHEN " + same + " THEN NULL ELSE " + SqliteDb::quoteIdentifier(name) + " END AS " +
                  SqliteDb::quoteIdentifier(name);
    params << column->parsedText;
  }
  const QString sql = "SELECT " + select.join(", ") + " FROM " + SqliteDb::quoteIdentifier(kTable) +
                      " WHERE type_mission = ?" + QString::number(parameter) + " LIMIT 1";
  params << typeMission_;
  auto row = dossier_->db().selectOne(sql, params);
  if (!row) {
    diag();  // made on first access
    row = dossier_->db().selectOne(sql, params);
  }
  if (!row) throw std::runtime_error("Ligne du diagnostic introuvable");
  QVariantMap map = row->toMap();
  if (!unchanged) {
    // Inside a transaction what was read may still be undone: no look vouches for it.
    look_ = dossier_->db().inTransaction() ? std::nullopt : std::optional(now);
    // A list whose text differs loses its flag here and gets it back once read has parsed the new
    // text.
    for (ListColumn* column : {&uds_, &trash_})
      column->current = map.value(QString::fromLatin1(column->name) + "_known").toBool();
  }
  return map;
}

CrepRepository::State CrepRepository::state() {
  State s;
  s.row = rowKnowingLists();
  for (ListColumn* column : {&uds_, &trash_}) {
    const QString name = QString::fromLatin1(column->name);
    // take also removes the helper column, so the caller's row holds neither the _known flags nor,
    // after the remove below, the list texts.
    const bool known = s.row.take(name + "_known").toBool();
    QList<UniteDiagCrep> units;
    if (known) {
      column->readable = column->parsedText;
      units = column->parsed;
    } else {
      units = read(*column, s.row, true);
    }
    s.row.remove(name);
    (column == &uds_ ? s.uds : s.trash) = std::move(units);
    if (column == &uds_) s.udsRead = !known;
  }
  return s;
}

WrittenRows CrepRepository::udsWrittenSince(quint64& since) const {
  WrittenRows written;
  // The log keeps 64 writes. At revision 70 the oldest kept is 7: a caller at 6 can still be
  // answered from the log, while one at 3 has missed 4 to 6 and is told that all changed.
  if (since < udsRevision_) {
    // Writes dropped from the list: not known one by one.
    if (udsWrites_.isEmpty() || udsWrites_.first().first > since + 1) written.all = true;
    for (const auto& [revision, rows] : udsWrites_)
      if (revision > since) {
        // keys may hold ids from some writes while all is set by another, so a caller has to look
        // at all first.
        written.all = written.all || rows.all;
        written.keys.unite(rows.keys);
      }
  }
  since = udsRevision_;
  return written;
}

void CrepRepository::noteUdsWritten(const std::optional<QList<UniteDiagCrep>>& before,
                                    const QList<UniteDiagCrep>& after) {
  WrittenRows rows;
  rows.all = !before;
  // Units added, changed or removed are named; units that moved, or without an id of
  // their own, make it a write of all of them.
  QHash<QString, qsizetype> was;
  for (qsizetype i = 0; before && i < before->size(); ++i) {
    const QString& id = (*before)[i].id;
    if (id.isEmpty() || was.contains(id)) {
      rows.all = true;
      break;
    }
    was.insert(id, i);
  }
  QSet<QString> now;
  qsizetype last = -1;
  for (qsizetype i = 0; i < after.size() && !rows.all; ++i) {
    const UniteDiagCrep& u = after[i];
    if (u.id.isEmpty() || now.contains(u.id)) {
      rows.all = true;
      break;
    }
    now.insert(u.id);
    const auto it = was.constFind(u.id);
    if (it == was.constEnd()) {
      rows.keys.insert(u.id);
      continue;
    }
    // Adding or removing units leaves the earlier places of the others rising. From A, B, C to A,
    // C, D the places are 0 then 2, and only D and B are named; from A, B to B, A they are 1 then
    // 0, which marks the whole list.
    if (*it < last) rows.all = true;
    last = *it;
    if (!((*before)[*it] == u)) rows.keys.insert(u.id);
  }
  if (before && !rows.all)
    for (const UniteDiagCrep& u : *before)
      if (!now.contains(u.id)) rows.keys.insert(u.id);
  // The loops stop at the first reason to mark everything, so the ids gathered until then are
  // partial.
  if (rows.all) rows.keys.clear();
  constexpr qsizetype kKept = 64;
  if (udsWrites_.size() == kKept) udsWrites_.removeFirst();
  udsWrites_.append({++udsRevision_, rows});
}

std::optional<QString> CrepRepository::write(ListColumn& column, const QList<UniteDiagCrep>& units) {
  const QVariantMap row = rowKnowingLists();
  const QString name = QString::fromLatin1(column.name);
  const bool known = row.value(name + "_known").toBool();
  // For a known list the query returned NULL in place of the text, so the parsed copy's text
  // stands in for what is stored.
  const QVariant stored = known ? QVariant(column.parsedText) : row.value(name);
  // A null parsedText means no list was ever parsed here, so there is nothing to compare with and
  // the write is logged as touching all units.
  const std::optional<QList<UniteDiagCrep>> before =
      known && !column.parsedText.isNull() ? std::optional(column.parsed) : std::nullopt;
  const QString text = column.encoder.encode(units);
  const std::optional<QString> readable = column.readable;
  auto kept = JsonColumnRecovery::replace(
      table_, dossier_->dir(), row.value("id").toString(), column.name, stored, text,
      [&readable](const QString& stored) {
        return stored == readable || tryParseJsonList<UniteDiagCrep>(stored).has_value();
      });
  column.readable = text;
  // Units that each have an id of their own read back as written: the next read of
  // that text needs no parse.
  QSet<QString> ids;
  for (const UniteDiagCrep& u : units)
    if (!u.id.isEmpty()) ids.insert(u.id);
  // An empty or repeated id makes the set smaller than the list: a, a, b gives 2 ids for 3 units.
  // The old parsed copy then stays, so the next read parses the new text and identifyUnits gives
  // the missing ids.
  column.current = ids.size() == units.size();
  if (column.current) {
    column.parsedText = text;
    column.parsed = units;
  }
  // This write is known whole: the look moves by it alone. Inside a transaction it may
  // still be undone.
  if (look_ && !dossier_->db().inTransaction()) look_->writes = watch_.writes();
  else look_.reset();
  // Logged after the replacement, so a write that throws leaves no revision behind.
  if (&column == &uds_) noteUdsWritten(before, units);
  return kept;
}

std::optional<QString> CrepRepository::saveUds(const QList<UniteDiagCrep>& units) { return write(uds_, units); }

std::optional<QString> CrepRepository::editUds(const QHash<QString, UnitEdit>& edits, QList<UniteDiagCrep>* edited) {
  QList<UniteDiagCrep> live = uds();
  bool changed = false;
  for (UniteDiagCrep& u : live) {
    const auto edit = edits.constFind(u.id);
    if (edit == edits.constEnd()) continue;
    (*edit)(u);
    // Worked out after the edit, so a class set by the edit itself is overwritten by the one the
    // measures and degradation give.
    u.classement = calculerClassementCrep(u.mesure1, u.mesure2, u.mesure3, u.typeDegradation);
    if (edited) *edited << u;
    changed = true;
  }
  // When no id matched, nothing is written and no revision is added.
  if (!changed) return std::nullopt;
  return saveUds(live);
}

std::optional<QString> CrepRepository::addUds(const QList<UniteDiagCrep>& units) {
  return saveUds(uds() + units);
}

int CrepRepository::nextNum() {
  int max = 0;
  for (const UniteDiagCrep& u : uds()) max = std::max(max, u.numUd);
  // An empty survey gives 1, and numbers 1, 2 and 7 give 8: gaps are not filled.
  return max + 1;
}

std::optional<QString> CrepRepository::deleteUd(const QString& id) {
  QList<UniteDiagCrep> live = uds();
  const auto it = std::find_if(live.begin(), live.end(), [&](const UniteDiagCrep& u) { return u.id == id; });
  if (it == live.end()) return std::nullopt;
  UniteDiagCrep unit = *it;
  live.erase(it);
  unit.deletedAt = timestamps::isoUtcNow();
  // Both writes belong together: were only the first kept, the unit would be in neither list.
  SqliteTransaction tx(dossier_->db());
  auto kept = saveUds(live);
  kept = firstOf(kept, write(trash_, trash() << unit));
  tx.commit();
  return kept;
}

std::optional<QString> CrepRepository::deletePiece(const QString& pieceNom) {
  QList<UniteDiagCrep> live = uds();
  QList<UniteDiagCrep> removed = takeRoom(live, pieceNom);
  // Taken once, so the units of the room share the same deletion time.
  const QString now = timestamps::isoUtcNow();
  for (UniteDiagCrep& u : removed) u.deletedAt = now;
  SqliteTransaction tx(dossier_->db());
  auto kept = saveUds(live);
  kept = firstOf(kept, write(trash_, trash() + removed));
  tx.commit();
  return kept;
}

std::optional<QString> CrepRepository::restorePiece(const QString& pieceNom, QStringList* renumbered) {
  QList<UniteDiagCrep> trashed = trash();
  QList<UniteDiagCrep> restored = takeRoom(trashed, pieceNom);
  const QList<UniteDiagCrep> live = uds();
  QSet<int> taken;
  int highest = 0;
  // The restored units count too, so a fresh number cannot meet one still to come. With live 4, 5
  // and restored 5, 6 the highest is 6: the restored 5 becomes 7 and 6 stays. Counting live units
  // alone, that 5 would take 6.
  for (const UniteDiagCrep& u : live + restored) highest = std::max(highest, u.numUd);
  for (const UniteDiagCrep& u : live) taken.insert(u.numUd);
  for (UniteDiagCrep& u : restored) {
    u.deletedAt.reset();
    // Two units never share a number in the report.
    if (taken.contains(u.numUd)) {
      const int fresh = ++highest;
      if (renumbered) *renumbered << QString("#%1 → #%2").arg(u.numUd).arg(fresh);
      u.numUd = fresh;
    }
    // Adding each number as it goes also separates two restored units that share one.
    taken.insert(u.numUd);
  }
  SqliteTransaction tx(dossier_->db());
  auto kept = write(trash_, trashed);
  kept = firstOf(kept, saveUds(live + restored));
  tx.commit();
  return kept;
}

std::optional<QString> CrepRepository::purgePiece(const QString& pieceNom) {
  QList<UniteDiagCrep> trashed = trash();
  // The units taken out are dropped, and what remains is written back as the trash.
  takeRoom(trashed, pieceNom);
  return write(trash_, trashed);
}

std::optional<QString> CrepRepository::emptyTrash() { return write(trash_, {}); }

QMap<int, int> CrepRepository::statsClasses() {
  QMap<int, int> stats{{-1, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}};
  // Takes the stored class as it is, without crepClasse's test for a measured unit. A class
  // outside -1 to 3 gets a key of its own.
  for (const UniteDiagCrep& u : uds()) stats[u.classement] += 1;
  return stats;
}

int CrepRepository::importDescriptifBien() {
  static const QList<std::pair<QString, QString>> kComposants{
      {"Sol", "Sol"},     {"Plinthes", "Plinthes"}, {"Mur", "Mur"},
      {"Plafond", "Plafond"}, {"Porte", "Porte"},   {"Fenetre_int", QStringLiteral("Fenêtre intérieure")}};
  QSet<QString> known;
  // Only live units are looked at, so a room whose units are all in the trash counts as not yet in
  // the survey.
  for (const UniteDiagCrep& u : uds()) known.insert(u.pieceNom.trimmed().toLower());
  // Read once and then counted on here, since the new units are saved only at the end. With a
  // highest number of 12, the first room gets 13 to 18 and the next 19 to 24.
  int num = nextNum();
  QList<UniteDiagCrep> created;
  DescriptifRepository descriptif(dossier_);
  for (const DossierRoom& room : dossierRooms(descriptif)) {
    const QString nom = room.nom.trimmed();
    const QString key = nom.toLower();
    if (nom.isEmpty() || known.contains(key)) continue;
    // A second room whose name differs only by case or outer spaces is then skipped.
    known.insert(key);
    for (const auto& [nomUd, label] : kComposants) {
      UniteDiagCrep u;
      u.id = newUuid();
      u.pieceNom = nom;
      u.numUd = num++;
      u.nomUd = nomUd;
      u.nomUdLabel = label;
      created << u;
    }
  }
  // One write saves all the rooms at once; when nothing was created, the list is left unwritten.
  if (!created.isEmpty()) addUds(created);
  return int(created.size());
}
