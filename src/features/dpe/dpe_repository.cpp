#include "features/dpe/dpe_repository.h"

#include "data/db/sql_json.h"
#include "data/db/sqlite_db.h"
#include "data/db/write_beside.h"
#include "data/dossier/dossier_db.h"

#include <QFutureWatcher>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include "platform/background_pool.h"
#include "shared/clock.h"
#include "shared/random.h"

namespace {

const QString kDiag = QStringLiteral("diag_dpe");

// Results that a reset empties; the general data and the costs stay.
const char* const kResultColumns[] = {"cep_m2_an",  "cef_m2_an",         "eges_m2_an",     "classe_energie", "classe_ges",
                                      "classe_dpe", "deperditions_json", "resultats_json", "ademe_xml"};

// The general data the calculation reads. The rest (the published XML an import keeps, stored
// results, notes) would only weigh on every calculation's input.
const char* const kEngineDiagColumns[] = {"type_bien",          "annee_construction", "surface_reference_m2",
                                          "surface_habitable_immeuble", "nombre_appartement", "nombre_niveaux",
                                          "hauteur_sous_plafond_m", "departement", "altitude_m", "zone_climatique",
                                          "inertie", "plusieurs_facade_exposee", "date_visite", "ademe_methode_id", "ademe_periode_id",
                                          "batiment_materiaux_anciens", "espaces_tampons"};

// A flag column as the engine reads it: true exactly when the stored value reads as 1.
bool flag(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return static_cast<int64_t>(v.get<double>()) == 1;
  if (v.is_string()) return json::qstr(v.get<std::string>()).trimmed().toLongLong() == 1;
  return false;
}

// A JSON-array column: empty or malformed text gives an empty array.
Json jsonArray(const Json& v) {
  if (v.is_array()) return v;
  if (!v.is_string()) return Json::array();
  const std::string text = v.get<std::string>();
  Json decoded = json::tryParse(text.empty() ? QByteArray("[]") : QByteArray::fromStdString(text));
  return decoded.is_array() ? decoded : Json::array();
}

// More rows written than that are read again whole.
constexpr int kMostRowsFollowed = 200;

void convertFlags(Json& row, std::initializer_list<const char*> columns) {
  for (const char* c : columns)
    if (row.contains(c)) row[c] = flag(row[c]);
}

Json member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? Json() : *it;
}

}  // namespace

const QStringList& DpeRepository::componentTables() {
  static const QStringList tables{"dpe_murs",     "dpe_plafonds",     "dpe_planchers",      "dpe_baies",
                                  "dpe_portes",   "dpe_ventilations", "dpe_chauffages",     "dpe_ecs",
                                  "dpe_climatisations", "dpe_ponts_thermiques", "dpe_productions_enr"};
  return tables;
}

DpeRepository::DpeRepository(std::shared_ptr<DossierDb> dossier)
    : dossier_(std::move(dossier)), db_(&dossier_->db()) {}

DpeRepository::DpeRepository(SqliteDb& db) : db_(&db) {}

SqliteDb& DpeRepository::db() { return *db_; }

void DpeRepository::checkTable(const QString& table) {
  if (table != kDiag && !componentTables().contains(table))
    throw DpeSchemaError(QStringLiteral("Table DPE inconnue : %1").arg(table));
}

QStringList DpeRepository::quotedColumns(const QString& table, const Json& columns, const QStringList& skipped) {
  if (!columns.is_object()) throw DpeSchemaError(QStringLiteral("Colonnes DPE invalides pour %1").arg(table));
  const QStringList known = db().columnNames(table);
  QStringList quoted;
  for (auto it = columns.begin(); it != columns.end(); ++it) {
    const QString name = json::qstr(it.key());
    if (skipped.contains(name)) continue;
    if (!known.contains(name)) throw DpeSchemaError(QStringLiteral("Colonne inconnue dans %1 : %2").arg(table, name));
    quoted << SqliteDb::quoteIdentifier(name);
  }
  return quoted;
}

namespace {

// Creates the general row unless one is there, in one statement: two connections creating it
// at once make one row.
const QString kCreateDiag =
    QStringLiteral("INSERT INTO diag_dpe (id, updated_at) SELECT ?, ? WHERE NOT EXISTS (SELECT 1 FROM diag_dpe)");

// A column's default as PRAGMA table_info gives it: a number (stored as the column's type
// stores it), a quoted text or NULL; any other expression counts as none.
Json defaultValue(const QVariant& declared, const QString& type) {
  if (declared.isNull()) return nullptr;
  const QString text = declared.toString().trimmed();
  if (text.size() >= 2 && text.startsWith('\'') && text.endsWith('\''))
    return json::str(text.mid(1, text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'")));
  bool isInteger = false;
  const qint64 integer = text.toLongLong(&isInteger);
  const QString upper = type.toUpper();
  const bool real = upper.contains("REAL") || upper.contains("FLOA") || upper.contains("DOUB");
  if (isInteger) return real ? Json(double(integer)) : Json(integer);
  bool isNumber = false;
  const double number = text.toDouble(&isNumber);
  if (isNumber) return number;
  return nullptr;
}

}  // namespace

Json DpeRepository::diag() {
  if (auto row = db().selectOne("SELECT * FROM diag_dpe LIMIT 1")) return rowToJson(*row);
  // A worker's connection writes here: it is beside the window already.
  if (!dossier_) {
    diagId();
    return rowToJson(*db().selectOne("SELECT * FROM diag_dpe LIMIT 1"));
  }
  createDiagBeside();
  return newDiag();
}

QString DpeRepository::diagId() {
  if (auto row = db().selectOne("SELECT id FROM diag_dpe LIMIT 1")) return row->values.front().toString();
  newDiag();
  db().execute(kCreateDiag, {newDiagId_, newDiagAt_});
  return db().selectOne("SELECT id FROM diag_dpe LIMIT 1")->values.front().toString();
}

Json DpeRepository::newDiag() {
  if (newDiagId_.isEmpty()) {
    newDiagId_ = newUuid();
    newDiagAt_ = timestamps::isoUtcNow();
  }
  Json row = Json::object();
  for (const SqlRow& column : db().select("PRAGMA table_info(diag_dpe)")) {
    const QVariantMap c = column.toMap();
    row[c.value("name").toString().toStdString()] = defaultValue(c.value("dflt_value"), c.value("type").toString());
  }
  row["id"] = json::str(newDiagId_);
  row["updated_at"] = json::str(newDiagAt_);
  return row;
}

void DpeRepository::createDiagBeside() {
  if (*creatingDiag_) return;
  *creatingDiag_ = true;
  newDiag();
  auto* watcher = new QFutureWatcher<WrittenBeside>();
  // Heard on the dossier's connection, which outlives the repositories reading it.
  QObject::connect(watcher, &QFutureWatcherBase::finished, &dossier_->db(),
                   [watcher, dossier = std::weak_ptr<DossierDb>(dossier_), creating = creatingDiag_] {
                     watcher->deleteLater();
                     const WrittenBeside outcome = watcher->result();
                     // Not created: the next read tries again.
                     *creating = false;
                     const auto open = dossier.lock();
                     if (outcome.failure.isEmpty() && open && open->isOpen())
                       open->db().noteWrittenElsewhere(outcome.written);
                   });
  watcher->setFuture(QtConcurrent::run(backgroundPool(), [file = dossier_->file(), id = newDiagId_, at = newDiagAt_] {
    return writeBeside(file, [&](SqliteDb& own) { own.execute(kCreateDiag, {id, at}); });
  }));
}

std::vector<Json> DpeRepository::list(const QString& table) {
  checkTable(table);
  std::vector<Json> out;
  for (const auto& row : db().select("SELECT * FROM " + table + " WHERE deleted_at IS NULL ORDER BY updated_at"))
    out.push_back(rowToJson(row));
  return out;
}

std::vector<std::pair<qint64, Json>> DpeRepository::rowsWithRowids(const QString& table, const QList<qint64>* among) {
  checkTable(table);
  QString sql = "SELECT rowid, * FROM " + table + " WHERE deleted_at IS NULL";
  QVariantList ids;
  if (among) {
    if (among->isEmpty()) return {};
    for (qint64 id : *among) ids << id;
    sql += " AND rowid IN (" + QStringList(ids.size(), QStringLiteral("?")).join(',') + ")";
  }
  std::vector<std::pair<qint64, Json>> out;
  for (SqlRow row : db().select(sql + " ORDER BY updated_at", ids)) {
    const qint64 rowid = row.values.front().toLongLong();
    row.names.erase(row.names.begin());
    row.values.erase(row.values.begin());
    out.emplace_back(rowid, rowToJson(row));
  }
  return out;
}

int DpeRepository::count(const QString& table) {
  checkTable(table);
  return db().scalar("SELECT COUNT(*) FROM " + table + " WHERE deleted_at IS NULL").toInt();
}

QString DpeRepository::insert(const QString& table, const Json& columns) {
  checkTable(table);
  static const QStringList own{"id", "updated_at"};
  const QStringList names = quotedColumns(table, columns, own);
  const QString id = newUuid();
  QVariantList values{id, timestamps::isoUtcNow()};
  for (auto it = columns.begin(); it != columns.end(); ++it)
    if (!own.contains(json::qstr(it.key()))) values << jsonToSql(it.value());
  QString sql = "INSERT INTO " + table + " (id, updated_at";
  for (const auto& n : names) sql += ", " + n;
  sql += ") VALUES (?, ?" + QString(", ?").repeated(names.size()) + ")";
  db().execute(sql, values);
  return id;
}

void DpeRepository::updateRow(const QString& table, const QString& id, const Json& columns) {
  // The row's identity never changes; a whole edited row may carry its old updated_at,
  // which the repository's own assignment, written last, overrides.
  static const QStringList skipped{"id"};
  const QStringList names = quotedColumns(table, columns, skipped);
  if (names.isEmpty()) return;
  QVariantList values;
  for (auto it = columns.begin(); it != columns.end(); ++it)
    if (!skipped.contains(json::qstr(it.key()))) values << jsonToSql(it.value());
  values << timestamps::isoUtcNow() << id;
  QStringList sets;
  for (const auto& n : names) sets << n + " = ?";
  db().execute("UPDATE " + table + " SET " + sets.join(", ") + ", updated_at = ? WHERE id = ?", values);
}

void DpeRepository::update(const QString& table, const QString& id, const Json& columns) {
  checkTable(table);
  updateRow(table, id, columns);
}

void DpeRepository::remove(const QString& table, const QString& id) {
  checkTable(table);
  db().execute("UPDATE " + table + " SET deleted_at = ? WHERE id = ?", {timestamps::isoUtcNow(), id});
}

std::vector<Json> DpeRepository::deleted(const QString& table) {
  checkTable(table);
  std::vector<Json> out;
  for (const auto& row :
       db().select("SELECT * FROM " + table + " WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC"))
    out.push_back(rowToJson(row));
  return out;
}

void DpeRepository::restore(const QString& table, const QString& id) {
  checkTable(table);
  db().execute("UPDATE " + table + " SET deleted_at = NULL WHERE id = ?", {id});
}

void DpeRepository::updateDiag(const Json& columns) {
  updateRow(kDiag, diagId(), columns);
}

void DpeRepository::resetAll() {
  SqliteTransaction tx(db());
  for (const auto& table : componentTables()) db().execute("DELETE FROM " + table);
  Json cleared = Json::object();
  for (const char* c : kResultColumns) cleared[c] = nullptr;
  // The unheated spaces beside the dwelling are components kept on the general row; the
  // published method described the imported components, not what is typed after.
  cleared["espaces_tampons"] = nullptr;
  cleared["ademe_methode_id"] = nullptr;
  updateDiag(cleared);
  tx.commit();
}

namespace {

// The engine's name of each component table, in the input document's order, and how its rows
// are given to it.
struct EngineTable {
  const char* table;
  const char* key;
  void (*convert)(Json&);
};

const std::vector<EngineTable>& engineTables() {
  static const std::vector<EngineTable> tables{
      {"dpe_murs", "murs",
       [](Json& row) {
         convertFlags(row, {"doublage", "source_lidar"});
         row["orientations"] = jsonArray(member(row, "orientations"));
       }},
      {"dpe_plafonds", "plafonds", [](Json& row) { convertFlags(row, {"source_lidar"}); }},
      {"dpe_planchers", "planchers", [](Json& row) { convertFlags(row, {"source_lidar"}); }},
      {"dpe_baies", "baies", [](Json& row) { convertFlags(row, {"source_lidar"}); }},
      {"dpe_portes", "portes", [](Json& row) { convertFlags(row, {"source_lidar"}); }},
      {"dpe_chauffages", "chauffages", [](Json&) {}},
      {"dpe_ecs", "ecsSystems", [](Json&) {}},
      {"dpe_climatisations", "climatisations", [](Json&) {}},
      {"dpe_productions_enr", "productions", [](Json&) {}},
      {"dpe_ventilations", "ventilation", [](Json&) {}},
      {"dpe_ponts_thermiques", "pontsThermiquesDPE", [](Json&) {}},
  };
  return tables;
}

const EngineTable* engineTable(const QString& table) {
  for (const EngineTable& t : engineTables())
    if (table == QLatin1String(t.table)) return &t;
  return nullptr;
}

Json engineDiag(const Json& stored) {
  Json diagRow = Json::object();
  for (const char* c : kEngineDiagColumns) diagRow[c] = member(stored, c);
  convertFlags(diagRow, {"plusieurs_facade_exposee"});
  return diagRow;
}

// A table's rows as the input document holds them: the ventilation is its first row alone.
Json engineValue(const EngineTable& table, const std::vector<std::pair<qint64, Json>>& rows) {
  if (QLatin1String(table.key) == QLatin1String("ventilation")) return rows.empty() ? Json() : rows.front().second;
  Json out = Json::array();
  for (const auto& [rowid, row] : rows) out.push_back(row);
  return out;
}

}  // namespace

Json DpeRepository::buildEngineParams() {
  DpeEngineInput input;
  input.read(*this);
  return input.doc();
}

void DpeEngineInput::read(DpeRepository& repository) {
  rows_.clear();
  doc_ = Json::object();
  diag_ = repository.diag();
  doc_["diag"] = engineDiag(diag_);
  for (const EngineTable& t : engineTables()) {
    std::vector<std::pair<qint64, Json>>& rows = rows_[QString::fromLatin1(t.table)];
    rows = repository.rowsWithRowids(QString::fromLatin1(t.table));
    for (auto& [rowid, row] : rows) t.convert(row);
  }
  for (const EngineTable& t : engineTables()) doc_[t.key] = engineValue(t, rows_[QString::fromLatin1(t.table)]);
}

bool DpeEngineInput::follow(DpeRepository& repository, const TableChanges& changes) {
  if (doc_.is_null()) return false;
  std::vector<std::pair<const EngineTable*, QList<qint64>>> named;
  for (const QString& table : changes.tables) {
    const EngineTable* t = engineTable(table);
    if (!t) continue;
    const QHash<qint64, RowEvent>* rowids = changes.rowidsOf(table);
    if (!rowids || rowids->size() > kMostRowsFollowed) return false;
    named.emplace_back(t, rowids->keys());
  }
  if (changes.touches(kDiag)) {
    diag_ = repository.diag();
    doc_["diag"] = engineDiag(diag_);
  }
  for (const auto& [t, ids] : named) {
    std::vector<std::pair<qint64, Json>>& rows = rows_[QString::fromLatin1(t->table)];
    repository.followRows(QString::fromLatin1(t->table), changes, rows, t->convert);
    doc_[t->key] = engineValue(*t, rows);
  }
  return true;
}

bool DpeRepository::followRows(const QString& table, const TableChanges& changes,
                               std::vector<std::pair<qint64, Json>>& rows, const std::function<void(Json&)>& convert) {
  if (!changes.touches(table)) return true;
  const QHash<qint64, RowEvent>* rowids = changes.rowidsOf(table);
  if (!rowids || rowids->size() > kMostRowsFollowed) return false;
  const QList<qint64> ids = rowids->keys();
  const QSet<qint64> written(ids.begin(), ids.end());
  std::erase_if(rows, [&](const auto& row) { return written.contains(row.first); });
  // Rows keep the order of the read: oldest write first, then by rowid.
  const auto before = [](const std::pair<qint64, Json>& a, const std::pair<qint64, Json>& b) {
    const QString atA = json::getString(a.second, "updated_at"), atB = json::getString(b.second, "updated_at");
    return atA != atB ? atA < atB : a.first < b.first;
  };
  for (auto& row : rowsWithRowids(table, &ids)) {
    if (convert) convert(row.second);
    rows.insert(std::upper_bound(rows.begin(), rows.end(), row, before), std::move(row));
  }
  return true;
}

void DpeRepository::saveEngineResult(const Json& result) {
  Json classeDpe = member(result, "classe_dpe");
  // Without its climate class, a dwelling's class is not its energy class.
  if (classeDpe.is_null() && member(result, "ges_non_calcule").is_null()) classeDpe = member(result, "classe_energie");
  const Json deperditions = member(result, "deperditions");
  Json columns = Json::object();
  for (const char* key : {"cep_m2_an", "cef_m2_an", "eges_m2_an", "classe_energie", "classe_ges"})
    columns[key] = member(result, key);
  columns["classe_dpe"] = classeDpe;
  columns["cout_annuel_min"] = member(result, "cout_annuel_min");
  columns["cout_annuel_max"] = member(result, "cout_annuel_max");
  columns["deperditions_json"] = json::str(json::dump(deperditions.is_null() ? Json::object() : deperditions));
  columns["resultats_json"] = json::str(json::dump(result));
  updateDiag(columns);
}
