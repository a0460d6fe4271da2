/*
 * Reads and writes the survey rows of one dossier and keeps an in-memory copy of its dwellings up
 * to date. Table names pass through table(), which refuses those outside a fixed list, and most
 * reads go through list(), which narrows them to the building and to live rows. The building row
 * and the visit records are created the first time they are asked for, so a read can write.
 * DpeicLogementsHeld collects the changes it is told of and reads again only what they touch,
 * relying on the same order as a full read.
 */
#include "features/dpeic/dpeic_repository.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "data/dossier/dossier_db.h"
#include "shared/clock.h"
#include "shared/random.h"

namespace {

// The list that table() checks names against; a new survey table must be added here before any
// method accepts it.
const QStringList& surveyTables() {
  static const QStringList names{DpeicRepository::kImmeubles,      DpeicRepository::kLogements,
                                 DpeicRepository::kMenuiseriesTypes, DpeicRepository::kParoisTypes,
                                 DpeicRepository::kComptages,      DpeicRepository::kReleves,
                                 DpeicRepository::kPonts};
  return names;
}

// A number column read as a real, null and text as 0.
double dpeicReal(const QVariant& v) {
  bool ok = false;
  const double d = v.isNull() ? 0 : v.toDouble(&ok);
  return ok ? d : 0;
}

}  // namespace

// Keeps names and values at matching positions. A replaced column stays where it was, so insert()
// can lay the caller's values over its defaults without naming a column twice.
void setColumn(SqlRow& row, const QString& name, const QVariant& value) {
  for (size_t i = 0; i < row.names.size(); ++i)
    if (row.names[i] == name) {
      row.values[i] = value;
      return;
    }
  row.names.push_back(name);
  row.values.push_back(value);
}

DpeicRepository::DpeicRepository(std::shared_ptr<DossierDb> dossier) : dossier_(std::move(dossier)) {}

SqliteDb& DpeicRepository::db() { return dossier_->db(); }

// The check comes first, so a name that reaches the SQL text is one of the fixed list. Each
// SurveyTable is made on first use and kept; holding them by pointer keeps returned references
// valid when the vector grows.
SurveyTable& DpeicRepository::table(const QString& name) {
  if (!surveyTables().contains(name)) throw std::runtime_error(("Table inconnue : " + name).toStdString());
  for (auto& t : tables_)
    if (t->name() == name) return *t;
  tables_.push_back(std::make_unique<SurveyTable>(db(), name));
  return *tables_.back();
}

std::optional<qint64> DpeicRepository::wholeNumber(const QVariant& value) {
  if (value.isNull()) return std::nullopt;
  // Goes by the stored type, so the text "3" gives nothing even though it could be converted.
  if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) return value.toLongLong();
  if (value.typeId() == QMetaType::Double) {
    const double d = value.toDouble();
    // A real is whole when cutting its fraction changes nothing: 2.0 gives 2, while 2.5 becomes 2,
    // differs and gives nothing.
    if (d == double(qint64(d))) return qint64(d);
  }
  return std::nullopt;
}

// Reads again after the insert so that the caller gets the full row with all the table's columns,
// not just the two written here.
SqlRow DpeicRepository::immeuble() {
  const QString select = QStringLiteral("SELECT * FROM immeubles_dpeic LIMIT 1");
  if (auto row = db().selectOne(select)) return *row;
  db().execute("INSERT INTO immeubles_dpeic (id, updated_at) VALUES (?, ?)", {newUuid(), timestamps::isoUtcNow()});
  if (auto row = db().selectOne(select)) return *row;
  throw std::runtime_error("Immeuble introuvable");
}

QString DpeicRepository::immeubleId() { return immeuble().value("id").toString(); }

void DpeicRepository::updateImmeuble(const ColumnValues& values) {
  table(kImmeubles).update(immeubleId(), values);
}

std::vector<SqlRow> DpeicRepository::list(const QString& tableName, const QString& where, const QVariantList& args) {
  // Called for its check alone: an unknown table throws here before its name is put into the SQL.
  table(tableName);
  if (tableName == kImmeubles || tableName == kReleves)
    throw std::runtime_error(("Table sans immeuble : " + tableName).toStdString());
  QString sql = "SELECT * FROM " + SqliteDb::quoteIdentifier(tableName) + " WHERE immeuble_id = ?";
  // Window counts are deleted outright by remove(), so they have no deleted mark to filter on.
  if (tableName != kComptages) sql += " AND deleted_at IS NULL";
  // The parentheses keep an OR in the caller's condition from escaping the building and live-row
  // filters.
  if (!where.isEmpty()) sql += " AND (" + where + ")";
  // The building's id must come first, as its "?" precedes those of where.
  QVariantList params{immeubleId()};
  params += args;
  return db().select(sql, params);
}

namespace {

// Dwellings by ordre, then as stored.
bool logementBefore(const std::pair<qint64, SqlRow>& a, const std::pair<qint64, SqlRow>& b) {
  // Ties on ordre fall back to the rowid, which is unique, so two dwellings never compare equal.
  // That lets a single row be inserted exactly where a full sort would put it.
  const qint64 ordreA = DpeicRepository::wholeNumber(a.second.value("ordre")).value_or(0);
  const qint64 ordreB = DpeicRepository::wholeNumber(b.second.value("ordre")).value_or(0);
  return ordreA != ordreB ? ordreA < ordreB : a.first < b.first;
}

std::vector<SqlRow> withoutRowids(const std::vector<std::pair<qint64, SqlRow>>& rows) {
  std::vector<SqlRow> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(row.second);
  return out;
}

// More dwellings written at once than this are read again all together.
constexpr qsizetype kMostLogementsFollowed = 200;

}  // namespace

std::vector<SqlRow> DpeicRepository::logements() { return withoutRowids(logementsWithRowids()); }

// A null among means all dwellings; an empty list means none and returns before any query on them.
std::vector<std::pair<qint64, SqlRow>> DpeicRepository::logementsWithRowids(const QList<qint64>* among,
                                                                            QString immeuble) {
  table(kLogements);
  QString sql = QStringLiteral("SELECT rowid, * FROM logements_dpeic WHERE immeuble_id = ? AND deleted_at IS NULL");
  QVariantList params{immeuble.isEmpty() ? immeubleId() : immeuble};
  if (among) {
    if (among->isEmpty()) return {};
    for (qint64 id : *among) params << id;
    // One placeholder for each rowid, so three give "?,?,?". They follow the building's id, in the
    // order the parameters were added.
    sql += " AND rowid IN (" + QStringList(among->size(), QStringLiteral("?")).join(',') + ')';
  }
  std::vector<std::pair<qint64, SqlRow>> out;
  for (SqlRow row : db().select(sql, params)) {
    // The rowid is the first column because the SELECT names it first. It is taken out of both
    // names and values so that the row holds only the table's own columns.
    const qint64 rowid = row.values.front().toLongLong();
    row.names.erase(row.names.begin());
    row.values.erase(row.values.begin());
    out.emplace_back(rowid, std::move(row));
  }
  // Sorted here rather than in SQL, since a missing or non-whole ordre must count as 0 by the rule
  // of wholeNumber().
  std::stable_sort(out.begin(), out.end(), logementBefore);
  return out;
}

void DpeicLogementsHeld::read(DpeicRepository& repository) {
  // Both parts are read in full next, so changes noted earlier have nothing left to tell.
  noted_ = {};
  immeuble_ = repository.immeuble();
  logements_ = repository.logementsWithRowids();
}

void DpeicLogementsHeld::note(const TableChanges& changes) { noted_.merge(changes); }

void DpeicLogementsHeld::follow(DpeicRepository& repository, const TableChanges& changes) {
  // Added to what note() left, so one read serves both.
  noted_.merge(changes);
  // A read that fails leaves them noted, to be read at the next follow.
  readNoted(repository);
  noted_ = {};
}

// The building goes first, because its id decides which dwellings belong here.
void DpeicLogementsHeld::readNoted(DpeicRepository& repository) {
  const TableChanges& changes = noted_;
  if (changes.touches(QLatin1String(DpeicRepository::kImmeubles))) {
    const QVariant before = immeuble_.value("id");
    immeuble_ = repository.immeuble();
    // Another building: its dwellings are others.
    if (immeuble_.value("id") != before) {
      logements_ = repository.logementsWithRowids();
      return;
    }
  }
  if (!changes.touches(QLatin1String(DpeicRepository::kLogements))) return;
  const QHash<qint64, RowEvent>* rowids = changes.rowidsOf(QLatin1String(DpeicRepository::kLogements));
  // Without the rowids of the written rows, or with more than 200 of them, it reads all the
  // dwellings again.
  if (!rowids || rowids->size() > kMostLogementsFollowed) {
    logements_ = repository.logementsWithRowids();
    return;
  }
  const QList<qint64> ids = rowids->keys();
  const QSet<qint64> written(ids.begin(), ids.end());
  // Every written dwelling is taken out first, then those still live are read and put back at
  // their place by ordre. A deleted one is simply not returned by the read, and a moved one does
  // not appear twice. Inserting this way needs logements_ to be sorted already.
  std::erase_if(logements_, [&](const auto& row) { return written.contains(row.first); });
  for (auto& row : repository.logementsWithRowids(&ids, immeuble_.value("id").toString()))
    logements_.insert(std::upper_bound(logements_.begin(), logements_.end(), row, logementBefore), std::move(row));
}

std::vector<SqlRow> DpeicLogementsHeld::logements() const { return withoutRowids(logements_); }

// Goes through list(), so a soft-deleted row or one of another building is not found, and the
// building and visit-record tables throw.
std::optional<SqlRow> DpeicRepository::byId(const QString& tableName, const QString& id) {
  auto rows = list(tableName, "id = ?", {id});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

QString DpeicRepository::insert(const QString& tableName, const ColumnValues& values) {
  const QStringList known = table(tableName).columns();
  SqlRow row;
  // Defaults are set first so that the caller's values can replace them, the id included.
  setColumn(row, "id", newUuid());
  setColumn(row, "updated_at", timestamps::isoUtcNow());
  if (tableName != kImmeubles && tableName != kReleves) setColumn(row, "immeuble_id", immeubleId());
  for (const auto& [column, value] : values) {
    // Column names go into the SQL text, so one the table doesn't have throws before anything is
    // written.
    if (!known.contains(column)) throw std::runtime_error(("Colonne inconnue : " + column).toStdString());
    setColumn(row, column, value);
  }
  QStringList columns;
  for (const QString& name : row.names) columns << SqliteDb::quoteIdentifier(name);
  db().execute("INSERT INTO " + SqliteDb::quoteIdentifier(tableName) + " (" + columns.join(", ") + ") VALUES (" +
                   QStringList(QList<QString>(columns.size(), "?")).join(", ") + ")",
               QVariantList(row.values.begin(), row.values.end()));
  // Read from the row, not from the generated value, so an id given by the caller is the one
  // returned.
  return row.value("id").toString();
}

void DpeicRepository::update(const QString& tableName, const QString& id, const ColumnValues& values) {
  table(tableName).update(id, values);
}

void DpeicRepository::remove(const QString& tableName, const QString& id) {
  const QString quoted = SqliteDb::quoteIdentifier(table(tableName).name());
  if (tableName == kComptages) {
    db().execute("DELETE FROM " + quoted + " WHERE id = ?", {id});
    return;
  }
  // Taken once so that deleted_at and updated_at are identical.
  const QString now = timestamps::isoUtcNow();
  db().execute("UPDATE " + quoted + " SET deleted_at = ?, updated_at = ? WHERE id = ?", {now, now, id});
}

std::vector<SqlRow> DpeicRepository::deleted(const QString& tableName) {
  const QString quoted = SqliteDb::quoteIdentifier(table(tableName).name());
  // Refuses the tables whose rows are not soft-deleted here by building: window counts leave no
  // trace once removed.
  if (tableName == kImmeubles || tableName == kReleves || tableName == kComptages)
    throw std::runtime_error(("Table sans corbeille : " + tableName).toStdString());
  return db().select(
      "SELECT * FROM " + quoted + " WHERE immeuble_id = ? AND deleted_at IS NOT NULL ORDER BY deleted_at DESC",
      {immeubleId()});
}

void DpeicRepository::restore(const QString& tableName, const QString& id) {
  const QString quoted = SqliteDb::quoteIdentifier(table(tableName).name());
  db().execute("UPDATE " + quoted + " SET deleted_at = NULL, updated_at = ? WHERE id = ?",
               {timestamps::isoUtcNow(), id});
}

QString DpeicRepository::nextCode(const QString& tableName, const QString& prefix) {
  // The prefix is escaped and the pattern anchored, so only the prefix followed by digits counts.
  // With prefix "F" and codes F1, F07 and Fx, the highest is 7 and the result is F8, without the
  // leading zero.
  const QRegularExpression pattern("^" + QRegularExpression::escape(prefix) + "(\\d+)$");
  qint64 highest = 0;
  bool found = false;
  // list() gives live rows only, so the number of a deleted row can be given out again.
  for (const SqlRow& row : list(tableName)) {
    const auto match = pattern.match(row.value("code").toString());
    if (!match.hasMatch()) continue;
    bool ok = false;
    const qint64 n = match.captured(1).toLongLong(&ok);
    // Digits too long for 64 bits are passed over as if the code did not match.
    if (!ok) continue;
    highest = found ? std::max(highest, n) : n;
    found = true;
  }
  return prefix + QString::number(found ? highest + 1 : 1);
}

// A new record holds only its id, date and dwelling; the second read returns it with all its
// columns.
SqlRow DpeicRepository::releve(const QString& logementId) {
  const QString select = QStringLiteral("SELECT * FROM releves_logements_dpeic WHERE logement_id = ?");
  if (auto row = db().selectOne(select, {logementId})) return *row;
  db().execute("INSERT INTO releves_logements_dpeic (id, updated_at, logement_id) VALUES (?, ?, ?)",
               {newUuid(), timestamps::isoUtcNow(), logementId});
  if (auto row = db().selectOne(select, {logementId})) return *row;
  throw std::runtime_error("Relevé introuvable");
}

void DpeicRepository::updateReleve(const QString& logementId, const ColumnValues& values) {
  table(kReleves).update(releve(logementId).value("id").toString(), values);
}

// Null is read as an empty object's text, and text that is not a JSON object ends the same way, so
// callers can look up keys without checking.
Json DpeicRepository::jsonMap(const QVariant& stored) {
  const Json parsed = json::tryParse(stored.isNull() ? QString("{}") : stored.toString());
  return parsed.is_object() ? parsed : Json::object();
}

Json DpeicRepository::jsonList(const QVariant& stored) {
  const Json parsed = json::tryParse(stored.isNull() ? QString("[]") : stored.toString());
  return parsed.is_array() ? parsed : Json::array();
}

namespace {

// A count as stored: 3, 3.7 (3) or "3"; anything else gives nothing.
std::optional<int> placeeCount(const Json& v) {
  if (v.is_number_integer()) return int(v.get<qint64>());
  // Converting a real outside int's range is undefined in C++, so infinities, NaN and anything
  // from 1e9 up are refused first.
  if (v.is_number_float() && std::isfinite(v.get<double>()) && std::abs(v.get<double>()) < 1e9)
    return int(v.get<double>());
  if (v.is_string()) {
    bool ok = false;
    // Text must be a plain integer: " 3 " gives 3, but "3.7" gives nothing, unlike the number 3.7.
    const int n = json::qstr(v.get<std::string>()).trimmed().toInt(&ok);
    if (ok) return n;
  }
  return std::nullopt;
}

}  // namespace

// Accepts both stored shapes: {"a": 2} and [{"menuiserie_type_id": "a", "nb": 2}] give the same
// single entry. An entry that can't be read is dropped and the others stay.
QList<MenuiseriePlacee> DpeicRepository::menuiseriesPlacees(const QVariant& stored) {
  QList<MenuiseriePlacee> out;
  const Json parsed = json::tryParse(stored.isNull() ? QString("[]") : stored.toString());
  if (parsed.is_object()) {
    for (const auto& [key, value] : parsed.items())
      if (auto nb = placeeCount(value)) out << MenuiseriePlacee{json::qstr(key), *nb};
  } else if (parsed.is_array()) {
    for (const Json& item : parsed) {
      if (!item.is_object()) continue;
      QString id = json::getString(item, "menuiserie_type_id");
      if (id.isEmpty()) id = json::getString(item, "type_id");
      if (id.isEmpty()) continue;
      const auto nb = item.find("nb");
      // A missing nb counts as one window, whereas an nb that is present but unreadable drops the
      // item.
      if (nb == item.end() || nb->is_null()) {
        out << MenuiseriePlacee{id, 1};
      } else if (auto n = placeeCount(*nb)) {
        out << MenuiseriePlacee{id, *n};
      }
    }
  }
  return out;
}

// Writes the array shape only, so a value read in the other shape changes to this one when it is
// saved again.
QString DpeicRepository::encodeMenuiseriesPlacees(const QList<MenuiseriePlacee>& placees) {
  Json list = Json::array();
  for (const auto& p : placees) list.push_back(Json{{"menuiserie_type_id", json::str(p.typeId)}, {"nb", p.nb}});
  return json::dump(list);
}

double DpeicRepository::longueurAutoPont(const QString& typePont) {
  if (typePont == "menuiserie") {
    // Types indexed by id, so each count finds its dimensions directly.
    QHash<QString, SqlRow> types;
    for (SqlRow& t : list(kMenuiseriesTypes)) types.insert(t.value("id").toString(), std::move(t));
    double total = 0;
    for (const SqlRow& c : list(kComptages)) {
      auto it = types.constFind(c.value("menuiserie_type_id").toString());
      // Only live types were listed, so counts that refer to a deleted type add nothing.
      if (it == types.constEnd()) continue;
      // Perimeter times number: 4 windows of 1.2 by 1.5 give 2 × 2.7 × 4 = 21.6. A missing
      // dimension counts as 0.
      total += 2 * (dpeicReal(it->value("largeur")) + dpeicReal(it->value("hauteur"))) * dpeicReal(c.value("nb"));
    }
    return total;
  }
  if (typePont != "plancher-bas" && typePont != "plancher-haut" && typePont != "plancher-intermediaire") return 0;
  double murs = 0;
  for (const SqlRow& p : list(kParoisTypes, "type_paroi = ?", {"mur-exterieur"})) murs += dpeicReal(p.value("longueur"));
  // Lower and upper floors each run once along the outer walls, so the summed wall length is the
  // answer.
  if (typePont != "plancher-intermediaire") return murs;
  const QVariant niveaux = immeuble().value("nb_niveaux");
  const double nbNiveaux = niveaux.isNull() ? 1 : dpeicReal(niveaux);
  // There is one floor fewer than levels between them, and each counts for half. With 40 m of
  // walls and 3 levels this gives 40 × 2 × 0.5 = 40; an unknown number of levels counts as 1 and
  // gives 0.
  return murs * (nbNiveaux - 1) * 0.5;
}

// A bridge with no psi or no length adds 0, so an incomplete row does not spoil the total.
double DpeicRepository::deperditionPontsTotale() {
  double total = 0;
  for (const SqlRow& p : list(kPonts)) total += dpeicReal(p.value("psi")) * dpeicReal(p.value("longueur"));
  return total;
}

// Braces evaluate from left to right, so the building is read, and created if need be, before the
// rows that hang on its id. Visit records are not part of the snapshot.
DpeicSnapshot DpeicRepository::snapshot() {
  return {immeuble(), logements(), list(kMenuiseriesTypes), list(kParoisTypes), list(kComptages), list(kPonts)};
}
