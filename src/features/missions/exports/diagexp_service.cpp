#include "features/missions/exports/diagexp_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <sqlite3.h>

#include <vector>

#include "data/db/drift_db.h"
#include "data/db/sql_json.h"
#include "data/dossier/dossier_db.h"
#include "shared/clock.h"
#include "shared/documents_paths.h"
#include "services/dossier_service.h"
#include "shared/random.h"
#include "platform/error_text.h"

namespace {

// ---- the diagnostics a bundle carries, in bundle order

struct Member {
  const char* key;
  const char* table;
  bool ofDiagnostic = false;  // only the rows whose diag_id is the diagnostic's
  bool allRows = false;       // read without the deleted test
  bool ofBuilding = false;    // takes the building's id on import
};

struct DiagType {
  const char* type;
  Member parent;  // key null: one entry "BASE" holding the children alone
  std::vector<Member> children;
  bool childrenTakeDiagId = false;
};

const std::vector<DiagType>& diagTypes() {
  static const std::vector<DiagType> types = {
      {"DPE",
       {"diag", "diag_dpe"},
       {{"murs", "dpe_murs"},
        {"plafonds", "dpe_plafonds"},
        {"planchers", "dpe_planchers"},
        {"baies", "dpe_baies"},
        {"portes", "dpe_portes"},
        {"chauffages", "dpe_chauffages"},
        {"ecs", "dpe_ecs"},
        {"ventilations", "dpe_ventilations"},
        {"productions", "dpe_productions_enr"}},
       true},
      {"GAZ", {"diag", "diag_gaz"}, {{"appareils", "gaz_appareils"}}, true},
      {"ELEC", {"diag", "diag_electricite"}, {}, false},
      {"AMIANTE",
       {"diag", "diag_amiante"},
       {{"zpsos", "zpso_amiante", true}, {"prelevements", "prelevement_amiante", true}},
       true},
      {"CREP", {"diag", "diag_crep"}, {}, false},
      {"HAP", {"diag", "diag_hap"}, {}, false},
      {"TERMITES", {"diag", "diag_termites"}, {{"constats", "termites_constats"}}, true},
      {"MESURAGE", {nullptr, nullptr}, {{"pieces", "pieces_mesures"}}, false},
      {"DPEIMM",
       {"immeuble", "immeubles_dpeic"},
       {{"logements", "logements_dpeic", false, false, true},
        {"menuiseries", "menuiseries_types_dpeic", false, false, true},
        {"parois", "parois_types_dpeic", false, false, true},
        {"comptages", "comptages_menuiseries_dpeic", false, true, true},
        {"ponts", "ponts_thermiques_dpeic", false, false, true},
        {"releves", "releves_logements_dpeic"}},
       false},
  };
  return types;
}

// ---- SQL values and JSON

QString text(const Json& obj, const char* key) {
  if (!obj.is_object() || !obj.contains(key) || obj.at(key).is_null()) return {};
  const Json& v = obj.at(key);
  return v.is_string() ? json::qstr(v.get<std::string>()) : json::dump(v);
}

Json missionBiens(const QString& textValue) {
  const Json parsed = json::tryParse(textValue);
  Json out = Json::array();
  if (parsed.is_array())
    for (const Json& e : parsed)
      if (e.is_object()) out.push_back(e);
  return out;
}

// ---- photo paths inside stored values

bool isPhotoPath(const std::string& s) { return s.rfind("dossiers/", 0) == 0; }

// Every "dossiers/..." text of a JSON value, nested lists and objects included (the
// control points keep their photos inside objects).
void collectPaths(const Json& v, QStringList& out) {
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (isPhotoPath(s) && !out.contains(json::qstr(s))) out << json::qstr(s);
  } else if (v.is_array() || v.is_object()) {
    for (const Json& e : v) collectPaths(e, out);
  }
}

void scanValue(const QVariant& value, QStringList& out) {
  if (value.typeId() != QMetaType::QString) return;
  const QString s = value.toString();
  if (s.startsWith(QLatin1String("dossiers/"))) {
    if (!out.contains(s)) out << s;
  } else if (s.startsWith('[') || s.startsWith('{')) {
    const Json parsed = json::tryParse(s);
    if (!parsed.is_discarded()) collectPaths(parsed, out);
  }
}

// ---- export

struct ExportContext {
  SqliteDb& dossier;
  QString missionId;
  Json bienId;  // text or null
  QStringList photoPaths;
};

Json readRows(ExportContext& ctx, const Member& m, const std::optional<QString>& diagId, bool setDiagId) {
  Json rows = Json::array();
  const QString table = QString::fromLatin1(m.table);
  std::vector<SqlRow> found;
  try {
    QStringList conditions;
    QVariantList params;
    if (!m.allRows && ctx.dossier.columnNames(table).contains(QStringLiteral("deleted_at")))
      conditions << QStringLiteral("deleted_at IS NULL");
    if (m.ofDiagnostic) {
      conditions << QStringLiteral("diag_id = ?");
      params << diagId.value_or(QString());
    }
    QString sql = "SELECT * FROM " + table;
    if (!conditions.isEmpty()) sql += " WHERE " + conditions.join(" AND ");
    found = ctx.dossier.select(sql, params);
  } catch (const SqliteError&) {
    return rows;
  }
  for (const SqlRow& r : found) {
    Json row = Json::object();
    for (size_t i = 0; i < r.names.size(); ++i) {
      scanValue(r.values[i], ctx.photoPaths);
      row[r.names[i].toStdString()] = sqlToJson(r.values[i]);
    }
    row["mission_id"] = json::str(ctx.missionId);
    row["bien_id"] = ctx.bienId;
    if (setDiagId && diagId) row["diag_id"] = json::str(*diagId);
    if (!row.contains("server_id")) row["server_id"] = nullptr;
    if (!row.contains("sync_status")) row["sync_status"] = "local_only";
    rows.push_back(std::move(row));
  }
  return rows;
}

Json diagnostics(ExportContext& ctx) {
  Json out = Json::array();
  for (const DiagType& t : diagTypes()) {
    const auto entry = [&](const QString& diagId, const char* parentKey, Json parent) {
      Json data = Json::object();
      if (parentKey) data[parentKey] = std::move(parent);
      for (const Member& child : t.children)
        data[child.key] = readRows(ctx, child, diagId, t.childrenTakeDiagId);
      Json e = Json::object();
      e["type"] = t.type;
      e["diag_id"] = json::str(diagId);
      e["data"] = std::move(data);
      return e;
    };
    if (!t.parent.key) {
      const Json rows = readRows(ctx, t.children.front(), std::nullopt, false);
      if (rows.empty()) continue;
      Json e = Json::object();
      e["type"] = t.type;
      e["diag_id"] = "BASE";
      e["data"] = Json::object({{t.children.front().key, rows}});
      out.push_back(std::move(e));
      continue;
    }
    for (const Json& parent : readRows(ctx, t.parent, std::nullopt, false))
      out.push_back(entry(text(parent, "id"), t.parent.key, parent));
  }
  return out;
}

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw std::runtime_error(("Écriture impossible : " + path + " (" + fileErrorText(file) + ")").toStdString());
}

// ---- import

// Photo members of a bundle: plain file names only; their bytes when they decode.
struct Media {
  QList<QPair<QString, QByteArray>> files;
  QSet<QString> names;
};

Media checkedMedia(const Json& payload) {
  Media media;
  if (!payload.contains("media_bundle") || !payload.at("media_bundle").is_object()) return media;
  for (const auto& [key, value] : payload.at("media_bundle").items()) {
    const QString name = json::qstr(key);
    if (name.contains('/') || !DocumentsPaths::isSafeRelative(name))
      throw DiagexpError(("Bundle refusé : nom de photo invalide « " + name + " »").toStdString());
    const auto decoded =
        value.is_string() ? QByteArray::fromBase64Encoding(QByteArray::fromStdString(value.get<std::string>()),
                                                           QByteArray::AbortOnBase64DecodingErrors)
                          : QByteArray::FromBase64Result{{}, QByteArray::Base64DecodingStatus::IllegalInputLength};
    if (!decoded)
      throw DiagexpError(("Bundle refusé : la photo « " + name + " » est illisible (Base64 invalide)").toStdString());
    media.files.append({name, *decoded});
    media.names.insert(name);
  }
  return media;
}

// Moves the photo paths of imported rows to the new dossier's "photos" folder.
class PathRewriter {
 public:
  PathRewriter(QString photosFolder, QSet<QString> names)
      : folder_(std::move(photosFolder)), names_(std::move(names)) {}

  bool rewrite(Json& v) const {
    bool changed = false;
    if (v.is_string()) {
      const QString s = json::qstr(v.get<std::string>());
      if (s.startsWith(QLatin1String("dossiers/"))) {
        const QString name = s.section('/', -1);
        if (names_.contains(name)) {
          v = json::str(folder_ + '/' + name);
          changed = true;
        }
      } else if (s.startsWith('[') || s.startsWith('{')) {
        Json parsed = json::tryParse(s);
        if (!parsed.is_discarded() && rewrite(parsed)) {
          v = json::str(json::dump(parsed));
          changed = true;
        }
      }
    } else if (v.is_array() || v.is_object()) {
      for (Json& e : v) changed = rewrite(e) || changed;
    }
    return changed;
  }

 private:
  QString folder_;
  QSet<QString> names_;
};

// INSERT OR REPLACE of the members that are columns of the table; identifiers come from
// the table's own column list.
void insertRow(SqliteDb& db, const QString& table, const QStringList& columns, const Json& row) {
  QStringList names, marks;
  QVariantList values;
  for (const auto& [key, value] : row.items()) {
    const QString name = json::qstr(key);
    if (!columns.contains(name)) continue;
    names << SqliteDb::quoteIdentifier(name);
    marks << QStringLiteral("?");
    values << jsonToSql(value);
  }
  db.execute("INSERT OR REPLACE INTO " + SqliteDb::quoteIdentifier(table) + " (" + names.join(", ") +
                 ") VALUES (" + marks.join(", ") + ")",
             values);
}

void writeDossierRows(SqliteDb& db, const QString& table, const Json& values, const QString& now,
                      const std::optional<QString>& immeubleId, const PathRewriter& paths) {
  const QStringList columns = db.columnNames(table);
  if (columns.isEmpty() || !values.is_array()) return;
  for (const Json& value : values) {
    if (!value.is_object()) continue;
    Json row = Json::object();
    for (const auto& [key, member] : value.items())
      if (columns.contains(json::qstr(key))) row[key] = member;
    paths.rewrite(row);
    row["id"] = json::str(value.contains("id") && !value.at("id").is_null() ? text(value, "id") : newUuid());
    if (columns.contains(QStringLiteral("updated_at"))) row["updated_at"] = json::str(now);
    if (immeubleId && columns.contains(QStringLiteral("immeuble_id"))) row["immeuble_id"] = json::str(*immeubleId);
    insertRow(db, table, columns, row);
  }
}

void importDiagnostics(SqliteDb& db, const Json& payload, const QString& now, const PathRewriter& paths) {
  if (!payload.contains("diagnostics") || !payload.at("diagnostics").is_array()) return;
  for (const Json& entry : payload.at("diagnostics")) {
    if (!entry.is_object()) continue;
    const QString type = text(entry, "type");
    const auto t = std::find_if(diagTypes().begin(), diagTypes().end(),
                                [&](const DiagType& d) { return type == QLatin1String(d.type); });
    if (t == diagTypes().end()) continue;
    const Json data = entry.contains("data") && entry.at("data").is_object() ? entry.at("data") : Json::object();
    std::optional<QString> immeubleId;
    if (t->parent.key && data.contains(t->parent.key) && !data.at(t->parent.key).is_null()) {
      const Json& parent = data.at(t->parent.key);
      writeDossierRows(db, t->parent.table, Json::array({parent}), now, std::nullopt, paths);
      immeubleId = text(parent, "id");
    }
    for (const Member& child : t->children) {
      if (!data.contains(child.key)) continue;
      writeDossierRows(db, child.table, data.at(child.key), now,
                       child.ofBuilding ? std::optional<QString>(immeubleId.value_or(QString())) : std::nullopt,
                       paths);
    }
  }
}

// A folder of its own for an imported mission: "_2", "_3"... when the folder already
// exists or another mission records it.
QString freshDossierFolder(SqliteDb& main, const QString& missionId, const QString& documentsDir,
                           const QString& reference) {
  const QString base = resolveDossierPath(std::nullopt, QString(), reference);
  QString relative = base;
  for (int n = 2;; ++n) {
    const bool recorded =
        main.scalar("SELECT 1 FROM missions WHERE dossier_path = ? AND id <> ? LIMIT 1", {relative, missionId})
            .isValid();
    if (!recorded && !QFileInfo::exists(DocumentsPaths::resolveUnder(documentsDir, relative))) return relative;
    relative = base + '_' + QString::number(n);
  }
}

// A typed row just written must read back: a value of the wrong type (1.5
// minutes, a text where a number goes) would make every later read of the
// table fail.
template <class Table>
void checkReadable(const TypedTable<Table>& table, const QString& id) {
  try {
    table.byId(id);
  } catch (const SqliteError& e) {
    if (e.primaryCode() != SQLITE_MISMATCH) throw;
    throw DiagexpError(("Bundle refusé : " + e.text()).toStdString());
  }
}

// Where an import builds its mission folder before the mission is committed;
// what an interrupted import left there is cleared by the next one.
const QString kStaging = QStringLiteral(".import_tmp");

}  // namespace

Json DiagexpService::driftToJson(const Json& record) {
  Json out = Json::object();
  for (const auto& [key, value] : record.items()) {
    QString name = json::qstr(key);
    for (int i = name.size() - 1; i >= 0; --i)
      if (name[i] >= 'A' && name[i] <= 'Z') name.replace(i, 1, '_' + name[i].toLower());
    out[name.toStdString()] = value;
  }
  return out;
}

Json DiagexpService::buildPayload(const QString& documentsDir, DossierDb& dossier, const Mission& mission) const {
  const Json biens = missionBiens(mission.biens);
  const std::optional<QString> bienId =
      biens.empty() ? std::nullopt : std::optional<QString>(text(biens.front(), "bien_id"));

  Json client = nullptr, bien = nullptr, profile = nullptr;
  if (const auto c = db_.clients().byId(mission.clientId)) client = driftToJson(c->toJson());
  if (bienId)
    if (const auto b = db_.biens().byId(*bienId)) bien = driftToJson(b->toJson());
  const auto profiles = db_.diagnostiqueurs().get({.limit = 1});
  if (!profiles.empty()) {
    // Mail settings stay on this machine.
    profile = Json::object();
    const Json all = driftToJson(profiles.front().toJson());
    for (const auto& [key, value] : all.items())
      if (key.rfind("smtp_", 0) != 0 && key != "email_templates_json") profile[key] = value;
  }

  ExportContext ctx{dossier.db(), mission.id, bienId ? Json(json::str(*bienId)) : Json(nullptr), {}};
  Json diags = diagnostics(ctx);

  Json media = Json::object();
  for (const QString& path : ctx.photoPaths) {
    // Only the mission folders' own files travel.
    if (!DocumentsPaths::isDossierFile(path)) continue;
    const QString file = DocumentsPaths::resolveUnder(documentsDir, path);
    if (!QFileInfo(file).isFile()) continue;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
      throw std::runtime_error(("Lecture impossible : " + file + " (" + fileErrorText(f) + ")").toStdString());
    media[path.section('/', -1).toStdString()] = f.readAll().toBase64().toStdString();
  }

  Json payload = Json::object();
  payload["mission"] = driftToJson(mission.toJson());
  payload["client"] = std::move(client);
  payload["bien"] = std::move(bien);
  payload["diagnostiqueur_profile"] = std::move(profile);
  payload["diagnostics"] = std::move(diags);
  payload["media_bundle"] = std::move(media);
  payload["exported_at"] = json::str(timestamps::isoLocal(Clock::now()));
  payload["app_version"] = "1.0";
  return payload;
}

QString DiagexpService::writeExport(const Json& payload, const QString& missionId, const QString& reference,
                                    const QString& documentsDir) const {
  static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9]"));
  const QString folder = QDir(documentsDir).filePath(QStringLiteral("exports"));
  if (!QDir().mkpath(folder))
    throw std::runtime_error(("Création du dossier impossible : " + folder).toStdString());
  const Clock::TimePoint now = Clock::now();
  const QDateTime local = Clock::toDateTime(now);
  QString safeReference = reference;
  safeReference.replace(other, QStringLiteral("_"));
  const QString name = "Tarvelinko_" + safeReference + "_" + local.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                       ".diagexp";
  const QString path = QDir(folder).filePath(name);
  writeFileAtomically(path, json::dump(payload, 2).toUtf8());

  const QString indexPath = QDir(folder).filePath(QStringLiteral("index.json"));
  Json index = Json::array();
  QFile indexFile(indexPath);
  if (indexFile.open(QIODevice::ReadOnly)) {
    const Json parsed = json::tryParse(indexFile.readAll());
    if (parsed.is_array()) index = parsed;
    indexFile.close();
  }
  Json types = Json::array();
  if (payload.contains("diagnostics") && payload.at("diagnostics").is_array())
    for (const Json& d : payload.at("diagnostics")) types.push_back(d.is_object() ? d.value("type", Json()) : Json());
  Json entry = Json::object();
  entry["id"] = json::str(missionId + "_" + QString::number(local.toMSecsSinceEpoch()));
  entry["filename"] = json::str(name);
  entry["path"] = json::str(path);
  entry["created_at"] = json::str(timestamps::isoLocal(now));
  entry["mission_id"] = json::str(missionId);
  entry["diagnostics"] = std::move(types);
  entry["size_bytes"] = QFileInfo(path).size();
  index.push_back(std::move(entry));
  writeFileAtomically(indexPath, json::dump(index).toUtf8());
  return path;
}

DiagexpExport DiagexpService::exportMission(const QString& documentsDir, DossierDb& dossier,
                                            const Mission& mission) const {
  const Json payload = buildPayload(documentsDir, dossier, mission);
  DiagexpExport out;
  out.path = writeExport(payload, mission.id, mission.reference, documentsDir);
  out.sizeBytes = QFileInfo(out.path).size();
  for (const Json& d : payload.at("diagnostics")) {
    const QString type = text(d, "type");
    if (!out.types.contains(type)) out.types << type;
  }
  return out;
}

QString DiagexpService::importPayload(const Json& payload, const QString& documentsDir) const {
  if (!payload.is_object()) throw DiagexpError("Bundle illisible : objet JSON attendu");
  if (!payload.contains("mission") || !payload.at("mission").is_object())
    throw DiagexpError("Bundle illisible : la mission est absente");
  const Media media = checkedMedia(payload);
  const QString now = timestamps::isoUtcNow();
  const auto syncMembers = [&now](Json& row) {
    row["server_id"] = nullptr;
    row["sync_status"] = "local_only";
    row["updated_at"] = json::str(now);
    row["deleted_at"] = nullptr;
  };
  SqliteDb& main = db_.db();
  const auto insertMain = [&main](const QString& table, const Json& row) {
    insertRow(main, table, main.columnNames(table), row);
  };

  const QString staging = DocumentsPaths::resolveUnder(documentsDir, kStaging);
  QDir(staging).removeRecursively();

  SqliteTransaction tx(main);
  Json clientId = nullptr;
  std::optional<QString> createdClient;
  if (payload.contains("client") && payload.at("client").is_object()) {
    const Json& c = payload.at("client");
    const auto match = main.selectOne(
        "SELECT id FROM clients WHERE nom = ? AND prenom = ? AND raison_sociale = ? AND deleted_at IS NULL "
        "ORDER BY rowid LIMIT 1",
        {text(c, "nom"), text(c, "prenom"), text(c, "raison_sociale")});
    if (match) {
      clientId = json::str(match->value("id").toString());
    } else {
      Json row = c;
      row["id"] = json::str(newUuid());
      syncMembers(row);
      insertMain(QStringLiteral("clients"), row);
      clientId = row["id"];
      createdClient = json::qstr(clientId.get<std::string>());
      checkReadable(db_.clients(), json::qstr(clientId.get<std::string>()));
    }
  }
  std::optional<QString> bienId;
  if (payload.contains("bien") && payload.at("bien").is_object()) {
    Json row = payload.at("bien");
    bienId = newUuid();
    row["id"] = json::str(*bienId);
    row["client_id"] = clientId;
    syncMembers(row);
    insertMain(QStringLiteral("biens"), row);
    checkReadable(db_.biens(), *bienId);
  }

  const Json& m = payload.at("mission");
  const QString missionId = newUuid();
  const QString reference = m.contains("reference") && !m.at("reference").is_null() ? text(m, "reference")
                                                                                    : QStringLiteral("IMPORT");
  Json biens = missionBiens(m.contains("biens") && !m.at("biens").is_null() ? text(m, "biens") : "[]");
  if (!biens.empty() && bienId) biens.front()["bien_id"] = json::str(*bienId);
  Json row = m;
  row["id"] = json::str(missionId);
  row["client_id"] = clientId;
  row["biens"] = json::str(json::dump(biens));
  row["reference"] = json::str(reference);
  syncMembers(row);
  row["dossier_path"] = "";
  insertMain(QStringLiteral("missions"), row);
  checkReadable(db_.missions(), missionId);

  // The folder is built aside and moved in place once the rows are committed:
  // an interruption leaves neither a mission without its folder's rows nor a
  // folder without its mission.
  const QString folder = freshDossierFolder(main, missionId, documentsDir, reference);
  DiagexpMission::setDossierPath(db_, missionId, folder);
  const QString stagedRelative = kStaging + '/' + missionId;
  const QString staged = DocumentsPaths::resolveUnder(documentsDir, stagedRelative);
  const QString folderPath = DocumentsPaths::resolveUnder(documentsDir, folder);
  try {
    const auto dossier = DossierDb::open(documentsDir, stagedRelative);
    {
      SqliteTransaction dossierTx(dossier->db());
      importDiagnostics(dossier->db(), payload, now, PathRewriter(folder + "/photos", media.names));
      dossierTx.commit();
    }
    dossier->close();
    if (!media.files.isEmpty()) {
      const QString photos = staged + "/photos";
      if (!QDir().mkpath(photos))
        throw std::runtime_error(("Création du dossier impossible : " + photos).toStdString());
      for (const auto& [name, bytes] : media.files) {
        QSaveFile file(photos + '/' + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
          throw std::runtime_error(
              ("Écriture impossible de la photo « " + name + " » (" + fileErrorText(file) + ")").toStdString());
      }
    }
    if (!QDir().mkpath(QFileInfo(folderPath).absolutePath()))
      throw std::runtime_error(("Création du dossier impossible : " + folderPath).toStdString());
    tx.commit();
  } catch (...) {
    QDir(staging).removeRecursively();
    throw;
  }
  // Same file system: the folder appears whole or not at all.
  if (!QDir().rename(staged, folderPath)) {
    QDir(staging).removeRecursively();
    SqliteTransaction undo(main);
    main.execute("DELETE FROM missions WHERE id = ?", {missionId});
    if (bienId) main.execute("DELETE FROM biens WHERE id = ?", {*bienId});
    if (createdClient) main.execute("DELETE FROM clients WHERE id = ?", {*createdClient});
    undo.commit();
    throw std::runtime_error(("Mise en place du dossier impossible : " + folderPath).toStdString());
  }
  QDir(staging).removeRecursively();
  return missionId;
}

QString DiagexpService::importBundle(const QString& filePath, const QString& documentsDir) const {
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(("Lecture impossible : " + filePath + " (" + fileErrorText(file) + ")").toStdString());
  const Json payload = json::tryParse(file.readAll());
  if (!payload.is_object()) throw DiagexpError("Bundle illisible : objet JSON attendu");
  return importPayload(payload, documentsDir);
}

void DiagexpMission::setDossierPath(DriftDb& db, const QString& missionId, const QString& path) {
  MissionsCompanion c;
  c.dossierPath = path;
  db.missions().update(c, {.where = "id = ?", .params = {missionId}});
}
