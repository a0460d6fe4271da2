/*
 * Keeps a mission's measured rooms in one table and turns them into surface totals. Insert and
 * update also carry a room's name into the building tree, within one transaction; remove and
 * restore set or clear deleted_at and leave the tree alone. For the totals, totaux hands the
 * active rows to totauxOf, which adds up countedTotaux of each, and that calls roomTotaux only
 * when etatPiece finds the room measured.
 */
#include "features/mesurage/mesurage_repository.h"

#include <QRegularExpression>

#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>

#include "data/db/sql_json.h"
#include "data/db/sqlite_db.h"
#include "data/dossier/descriptif_repository.h"
#include "data/dossier/dossier_db.h"
#include "features/lidar/carrez_split.h"
#include "features/mesurage/mesurage_parts.h"
#include "shared/clock.h"
#include "shared/random.h"

namespace {

// Serves table_ only: the queries below spell the table name out themselves, so both must change
// together.
constexpr const char* kTable = "pieces_mesures";

// A number equal to 1 (a text or a boolean is not).
bool isOne(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
      return value.toDouble() == 1.0;
    default:
      return false;
  }
}

}  // namespace

void setColumn(ColumnValues& values, const QString& column, const QVariant& value) {
  for (auto& entry : values)
    if (entry.first == column) {
      entry.second = value;
      return;
    }
  values.append({column, value});
}

// An absent column and one listed with a default QVariant give the same invalid result.
QVariant columnValue(const ColumnValues& values, const QString& column) {
  for (const auto& entry : values)
    if (entry.first == column) return entry.second;
  return {};
}

// dossier_ is declared before table_ in the class, so it is already set when table_ takes its
// database; swapping the two members would call db() on an empty pointer.
MesurageRepository::MesurageRepository(std::shared_ptr<DossierDb> dossier)
    : dossier_(std::move(dossier)), table_(dossier_->db(), kTable) {}

SqliteDb& MesurageRepository::db() { return dossier_->db(); }

// Column names become part of the SQL text, where no bound value can stand for them, hence this
// check against the table's real columns.
void MesurageRepository::checkColumns(const ColumnValues& data) {
  const QStringList known = table_.columns();
  for (const auto& entry : data)
    if (!known.contains(entry.first))
      throw std::invalid_argument(("Colonne inconnue des pièces mesurées : " + entry.first).toStdString());
}

QString MesurageRepository::selectRooms(bool withRowid) {
  return withRowid ? QStringLiteral("SELECT rowid, * FROM pieces_mesures") : QStringLiteral("SELECT * FROM pieces_mesures");
}

std::vector<SqlRow> MesurageRepository::pieces() {
  return db().select(selectRooms(false) + " WHERE deleted_at IS NULL");
}

MesurageRepository::Listing MesurageRepository::listing() {
  Listing out;
  std::vector<SqlRow> rows = db().select(selectRooms(true));
  for (SqlRow& row : rows) {
    if (row.value("deleted_at").isNull()) out.pieces.push_back(std::move(row));
    else ++out.deleted;
  }
  return out;
}

std::optional<SqlRow> MesurageRepository::byId(const QString& id) {
  return db().selectOne(selectRooms(false) + " WHERE id = ?", {id});
}

std::vector<SqlRow> MesurageRepository::withIds(const QStringList& ids) {
  if (ids.isEmpty()) return {};
  QVariantList values;
  for (const QString& id : ids) values << id;
  // One mark per id: three ids give "?, ?, ?". An id listed twice still yields its row once.
  QStringList marks(ids.size(), QStringLiteral("?"));
  return db().select(selectRooms(true) + " WHERE id IN (" + marks.join(", ") + ")", values);
}

size_t MesurageRepository::deletedCount() {
  const auto row = db().selectOne("SELECT count(*) AS n FROM pieces_mesures WHERE deleted_at IS NOT NULL");
  return row ? size_t(row->value("n").toLongLong()) : 0;
}

QString MesurageRepository::insert(const ColumnValues& data) {
  // The room and its place in the description tree are written together: a cut
  // between them would leave a room the next reconcile makes twice.
  std::optional<SqliteTransaction> tx;
  // Inside a caller's transaction none is opened here, and the commit stays with that caller.
  if (!db().inTransaction()) tx.emplace(db());
  // The generated values go in first, so an id or updated_at given in data replaces them; a column
  // given twice keeps its last value.
  ColumnValues row{{"id", newUuid()}, {"updated_at", timestamps::isoUtcNow()}};
  for (const auto& entry : data) setColumn(row, entry.first, entry.second);
  checkColumns(row);
  QStringList names;
  QStringList marks;
  QVariantList values;
  for (const auto& entry : row) {
    names << SqliteDb::quoteIdentifier(entry.first);
    marks << QStringLiteral("?");
    values << entry.second;
  }
  db().execute("INSERT INTO pieces_mesures (" + names.join(", ") + ") VALUES (" + marks.join(", ") + ")", values);

  // A missing non_visite is not 1, so such a room does enter the tree. A missing or empty niveau
  // falls back to the default level.
  if (!isOne(columnValue(data, "non_visite"))) {
    QString niveau = columnValue(data, "niveau").toString();
    if (niveau.isEmpty()) niveau = QString::fromUtf8(DescriptifRepository::kNiveauParDefaut);
    DescriptifRepository(dossier_).ensurePiece(columnValue(data, "nom").toString(), niveau);
  }
  if (tx) tx->commit();
  return columnValue(row, "id").toString();
}

void MesurageRepository::renameTreeRooms(const QString& oldName, const QString& newName) {
  DescriptifRepository(dossier_).renamePieces(oldName, newName);
}

void MesurageRepository::update(const QString& id, const ColumnValues& data) {
  ColumnValues columns;
  for (const auto& entry : data) setColumn(columns, entry.first, entry.second);
  checkColumns(columns);
  // The tree's rooms and the room are renamed in one transaction.
  std::optional<SqliteTransaction> tx;
  if (!db().inTransaction()) tx.emplace(db());
  const QVariant nom = columnValue(columns, "nom");
  if (nom.isValid()) {
    // The savepoint lets a failed tree rename be undone alone, without losing what the surrounding
    // transaction has already written.
    db().exec(QStringLiteral("SAVEPOINT renommage_arbre"));
    try {
      // The old name has to be read before table_.update overwrites it, since the tree's rooms are
      // found by that name.
      const auto current = byId(id);
      const QString oldName = current ? current->value("nom").toString() : QString();
      const QString newName = nom.toString();
      if (!oldName.isEmpty() && !newName.isEmpty() && oldName != newName) renameTreeRooms(oldName, newName);
      db().exec(QStringLiteral("RELEASE renommage_arbre"));
    } catch (const std::exception&) {
      // The tree keeps its old name, whole; the room itself is still renamed below.
      db().exec(QStringLiteral("ROLLBACK TO renommage_arbre"));
      // ROLLBACK TO undoes the writes but leaves the savepoint open; RELEASE closes it.
      db().exec(QStringLiteral("RELEASE renommage_arbre"));
    }
  }
  table_.update(id, columns);
  if (tx) tx->commit();
}

void MesurageRepository::remove(const QString& id) {
  const QString now = timestamps::isoUtcNow();
  db().execute("UPDATE pieces_mesures SET deleted_at = ?, updated_at = ? WHERE id = ?", {now, now, id});
}

std::vector<SqlRow> MesurageRepository::deleted() {
  return db().select(selectRooms(false) + " WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC");
}

void MesurageRepository::restore(const QString& id) {
  db().execute("UPDATE pieces_mesures SET deleted_at = NULL, updated_at = ? WHERE id = ?",
               {timestamps::isoUtcNow(), id});
}

void MesurageRepository::purge(const QString& id) { db().execute("DELETE FROM pieces_mesures WHERE id = ?", {id}); }

QList<Json> MesurageRepository::partiesOf(const SqlRow& row) {
  return partiesOf(row.value("parties_json").toString());
}

// All or nothing: [{"surface": 12}, {"surface": 3}] gives two parts, while [{"surface": 12}, 5]
// gives none. Only the first element must have a surface; later ones need only be objects.
QList<Json> MesurageRepository::partiesOf(const QString& partiesJson) {
  const Json decoded = json::tryParse(partiesJson);
  if (decoded.is_discarded() || !decoded.is_array() || decoded.empty()) return {};
  const Json& first = decoded.front();
  if (!first.is_object()) return {};
  auto surface = first.find("surface");
  if (surface == first.end() || surface->is_null()) return {};
  QList<Json> parts;
  for (const Json& part : decoded) {
    if (!part.is_object()) return {};  // a list of parts holds objects only
    parts << part;
  }
  return parts;
}

// The visit flag wins: an unvisited room with a gross surface of 20 stays nonVisitee. A column
// that is missing, null or text reads as 0, so it leaves the room aMesurer.
MesurageRepository::EtatPiece MesurageRepository::etatPiece(const Json& room) {
  const auto number = [&](const char* column) {
    const auto it = room.find(column);
    return it != room.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  if (number("non_visite") == 1) return EtatPiece::nonVisitee;
  return number("surface_brute") > 0 ? EtatPiece::mesuree : EtatPiece::aMesurer;
}

SurfaceTotaux MesurageRepository::totaux() { return totauxOf(pieces()); }

SurfaceTotaux MesurageRepository::totauxOf(const std::vector<SqlRow>& pieces) {
  SurfaceTotaux t;
  for (const SqlRow& row : pieces) t.add(countedTotaux(row));
  return t;
}

SurfaceTotaux MesurageRepository::countedTotaux(const SqlRow& piece) { return countedTotaux(rowToJson(piece)); }

SurfaceTotaux MesurageRepository::countedTotaux(const Json& room) {
  return etatPiece(room) == EtatPiece::mesuree ? roomTotaux(room) : SurfaceTotaux();
}

double MesurageRepository::carrezPart(const Json& room, double surface) {
  if (plafondBas(room)) return 0;
  // A scanned room's sloped ceilings keep the floor under 1.80 m out, as its detail
  // page shows.
  SqlRow row;
  for (const char* column : {"surface_nette", "surface_brute", "rampant_zones_json", "parties_json"}) {
    const auto it = room.find(column);
    row.names.push_back(QString::fromLatin1(column));
    // Missing and null both become an invalid QVariant, numbers stay numbers, and the rest is
    // passed as text.
    row.values.push_back(it == room.end() || it->is_null() ? QVariant()
                         : it->is_number()                 ? QVariant(it->get<double>())
                                                           : QVariant(json::textForm(*it)));
  }
  const CarrezSplit split = calculateCarrezSplit(row);
  // Without sloped ceilings the given surface comes back unchanged; with them it is ignored in
  // favour of the split's own figure.
  return split.hasRampantes ? split.carrez : surface;
}

bool MesurageRepository::plafondBas(const Json& room) {
  const auto h = room.find("hauteur_sous_plafond");
  // A height that is missing or 0 is taken as unknown, not low. The limit is strict: 1.79 is low,
  // 1.80 is not.
  return h != room.end() && h->is_number() && h->get<double>() > 0 && h->get<double>() < 1.8;
}

bool MesurageRepository::sousHauteurCarrez(const Json& room) {
  const auto flag = room.find("inclure_carrez");
  if (flag == room.end() || !flag->is_number() || flag->get<double>() != 1) return false;
  return plafondBas(room);
}

SurfaceTotaux MesurageRepository::roomTotaux(const Json& room) {
  // The parts are decoded only for a "simple" room; any other method gets an empty list and is
  // counted by its own flags.
  return roomTotaux(room, json::text(room, "methode") == QLatin1String("simple")
                              ? partiesOf(json::text(room, "parties_json"))
                              : QList<Json>());
}

SurfaceTotaux MesurageRepository::roomTotaux(const Json& room, const QList<Json>& parts) {
  if (!parts.isEmpty() && json::text(room, "methode") == QLatin1String("simple")) {
    SurfaceTotaux t = mesurage_parts::sumsByFlag(parts);
    // The ceiling overrides the parts' Carrez flags: at 1.75 m that total is 0 while the other
    // three keep their sums.
    if (plafondBas(room)) t.carrez = 0;
    return t;
  }
  const auto number = [&](const char* column) {
    const auto it = room.find(column);
    return it != room.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  // Each flag acts alone, so a net surface of 20 marked habitable and au sol counts 20 in both
  // totals and 0 in the others.
  const double s = number("surface_nette");
  SurfaceTotaux t;
  if (number("inclure_habitable") == 1) t.habitable = s;
  if (number("inclure_carrez") == 1) t.carrez = carrezPart(room, s);
  if (number("inclure_reference") == 1) t.reference = s;
  if (number("inclure_au_sol") == 1) t.sol = s;
  return t;
}

QStringList MesurageRepository::niveauxAvecExtras(int extra) {
  QStringList levels{"Sous-sol", "RDC", "R+1", "R+2", "R+3", "R+4", "R+5"};
  // With extra at 0 or below the loop does not run; with 2 it adds R+6 and R+7.
  for (int n = 6; n <= 5 + extra; ++n) levels << QStringLiteral("R+%1").arg(n);
  levels << "Combles" << QStringLiteral("Combles aménagés") << "Mezzanine";
  return levels;
}

QString MesurageRepository::nextPieceName(const QString& base, const QStringList& existing) {
  QStringList taken;
  for (const QString& name : existing) taken << name.trimmed();
  if (!taken.contains(base)) return base;
  // The base is escaped so that a name such as "WC (bas)" matches literally, and the anchors keep
  // out longer names that merely contain it.
  const QRegularExpression numbered("^" + QRegularExpression::escape(base) + " ([0-9]+)$");
  // The plain base counts as number 1, so when it alone is taken the next name ends in 2.
  qlonglong n = 1;
  for (const QString& name : taken) {
    const auto m = numbered.match(name);
    if (!m.hasMatch()) continue;
    bool ok = false;
    const qlonglong value = m.captured(1).toLongLong(&ok);
    // Numbers too large to convert, and the largest one itself, are passed over so that n + 1
    // cannot overflow. Gaps are not filled: with "Chambre", "Chambre 2" and "Chambre 5" taken, the
    // result is "Chambre 6".
    if (ok && value > n && value < std::numeric_limits<qlonglong>::max()) n = value;
  }
  return base + " " + QString::number(n + 1);
}
