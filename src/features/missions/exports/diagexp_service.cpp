/*
 * Packs a mission into one JSON bundle and installs such a bundle as a new mission. On export,
 * collect() gathers rows and file paths, then write() streams them to disk or buildPayload() loads
 * them in memory. On import, stage() or importPayload() puts the bundle's files in a staging
 * folder; install() then writes the main rows in one transaction, builds the dossier aside, moves
 * it into place and commits. Whole bundles (format 2 and up) bring raw table rows, the first ones
 * typed diagnostics. One RowRewriter carries renewed ids and moved paths from step to step.
 */
#include "features/missions/exports/diagexp_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <sqlite3.h>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

#include "data/db/drift_db.h"
#include "data/db/incoming_rows.h"
#include "data/db/restore_journal.h"
#include "data/db/sql_json.h"
#include "data/dossier/dossier_db.h"
#include "data/dossier/dossier_migrations.h"
#include "features/clients/client_match.h"
#include "features/rapports/templates/template_storage.h"
#include "services/backup_restore.h"
#include "services/mission_contents.h"
#include "services/move_journal.h"
#include "shared/clock.h"
#include "shared/documents_paths.h"
#include "services/dossier_service.h"
#include "shared/random.h"
#include "platform/error_text.h"

namespace {

// ---- the diagnostics a bundle carries, in bundle order

struct Member {
  // The name of this table's rows inside an entry's "data", used to write them and to look them up
  // again.
  const char* key;
  const char* table;
  bool ofDiagnostic = false;  // only the rows whose diag_id is the diagnostic's
  bool allRows = false;       // read without the deleted test
  bool ofBuilding = false;    // takes the building's id on import
};

// One kind of diagnostic: the table of its main row and the tables whose rows go with it. On
// export each main row gets an entry of its own.
struct DiagType {
  const char* type;
  Member parent;  // key null: one entry "BASE" holding the children alone
  std::vector<Member> children;
  // When set, exported child rows get the parent's id as diag_id, whatever the dossier had in that
  // column.
  bool childrenTakeDiagId = false;
};

// The list drives both directions: diagnostics() walks it in order to write the entries,
// importDiagnostics() looks a type up in it. A key or table changed here therefore changes what
// the first bundles can still bring in. A type without a parent needs at least one child, as its
// front() is read.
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
  // An absent member, a null and a non-object all read as an empty text; a value that is no string
  // comes back as its JSON, so the number 12 gives "12".
  if (!obj.is_object() || !obj.contains(key) || obj.at(key).is_null()) return {};
  const Json& v = obj.at(key);
  return v.is_string() ? json::qstr(v.get<std::string>()) : json::dump(v);
}

// Text that does not parse, or is no list, gives an empty list, so callers can loop without
// checking.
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
    // Each path is kept once, in the order it is first met, so a photo named by several rows
    // travels once.
    if (isPhotoPath(s) && !out.contains(json::qstr(s))) out << json::qstr(s);
  } else if (v.is_array() || v.is_object()) {
    for (const Json& e : v) collectPaths(e, out);
  }
}

// A text is taken as a path when it starts with "dossiers/", and parsed as JSON only when it
// starts like a list or an object. Other values are left alone, so a path in the middle of a
// sentence is not found.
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
  // Filled by readRows() as a side effect of reading, so it is complete only after diagnostics()
  // has returned.
  QStringList photoPaths;
};

// Reads a table's rows as JSON and notes the photo paths met on the way. Deleted rows are left out
// only where the table has a deleted_at column and the member does not ask for all rows. A
// SqliteError gives an empty list, so a dossier without that table exports as having no such rows.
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
    // The mission's own ids replace whatever the dossier row carried, so that the rows of a bundle
    // agree with its mission.
    row["mission_id"] = json::str(ctx.missionId);
    row["bien_id"] = ctx.bienId;
    if (setDiagId && diagId) row["diag_id"] = json::str(*diagId);
    // Added only where the table has no such column; a stored value is kept.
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
    // With no main row, the entry has the fixed id "BASE" and is written only when there are rows.
    // A type with a main row gets one entry for each such row, even with empty child lists.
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

// QSaveFile writes to a temporary file and puts it in place on commit, so a full disk or a failed
// write leaves a former file at that path as it was.
void writeFileAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw std::runtime_error(("Écriture impossible : " + path + " (" + fileErrorText(file) + ")").toStdString());
}

// ---- paths and ids of the rows of a bundle

// Moves the stored paths and ids of imported rows to those of the new mission: a path
// inside the former dossier folder (relative, or absolute on the other machine) goes to
// the same place in the new one, the photos of the first bundles to its "photos", and a
// text equal to an id the import renewed takes the new id.
class RowRewriter {
 public:
  QString oldFolder;                 // "dossiers/2026/2026-0042"; empty for the first bundles
  QString newFolder;                 // relative to Documents
  QString documentsDir;
  QHash<QString, QString> photos;    // stored path -> new path (photos from outside the folder)
  QSet<QString> legacyNames;         // the first bundles: any "dossiers/..." path of these names
  QHash<QString, QString> ids;

  bool rewrite(Json& v) const {
    return MissionContents::rewriteTexts(v, [this](const QString& s) { return movedText(s); });
  }

 private:
  // The first match wins: an exact id, then a path in the former folder, then a photo taken from
  // elsewhere, last the bare names of the first bundles. When "dossiers/2026/2026-0042" becomes
  // "dossiers/2026/2026-0042_2", the text "dossiers/2026/2026-0042/photos/a.jpg" becomes
  // "dossiers/2026/2026-0042_2/photos/a.jpg". An id inside a longer text is not replaced, as the
  // text is looked up whole.
  QString movedText(const QString& s) const {
    if (const auto id = ids.constFind(s); id != ids.constEnd()) return *id;
    if (const QString m = MissionContents::FolderMove{oldFolder, newFolder, documentsDir}.moved(s); m != s) return m;
    if (const auto photo = photos.constFind(s); photo != photos.constEnd()) return *photo;
    // section('/', -1) is the part after the last slash: with "a.jpg" among the names,
    // "dossiers/x/a.jpg" goes to "photos/a.jpg" in the new folder.
    if (s.startsWith(QLatin1String("dossiers/")) && legacyNames.contains(s.section('/', -1)))
      return newFolder + "/photos/" + s.section('/', -1);
    return s;
  }
};

// ---- import

// INSERT OR REPLACE of the members that are columns of the table; identifiers come from
// the table's own column list.
void insertRow(SqliteDb& db, const QString& table, const QStringList& columns, const Json& row) {
  // A row with the same primary key is replaced whole, so a caller that must not overwrite has to
  // pick a free id first. Members that are no column are dropped, and a row with none left writes
  // nothing.
  QStringList names, marks;
  QVariantList values;
  for (const auto& [key, value] : row.items()) {
    const QString name = json::qstr(key);
    if (!columns.contains(name)) continue;
    names << SqliteDb::quoteIdentifier(name);
    marks << QStringLiteral("?");
    values << jsonToSql(value);
  }
  if (names.isEmpty()) return;
  db.execute("INSERT OR REPLACE INTO " + SqliteDb::quoteIdentifier(table) + " (" + names.join(", ") +
                 ") VALUES (" + marks.join(", ") + ")",
             values);
}

// A dossier row from outside, checked against its table here before it is written: a value
// that does not fit its column (a text in a number column) refuses the whole (throws
// IncomingRowError naming the row). An empty text or a null is the store's own to take (the
// column's default).
void checkDossierRow(const IncomingTable& table, const Json& row) {
  // Nulls and empty texts are left out of the copy that is checked, not of the row itself. Lists
  // and objects are checked as their JSON text.
  Json checked = Json::object();
  for (const auto& [key, value] : row.items())
    if (!value.is_null() && !(value.is_string() && value.get_ref<const std::string&>().empty()))
      checked[key] = value.is_array() || value.is_object() ? Json(json::dump(value).toStdString()) : value;
  table.check(checked);
}

// Writes one table of a first bundle. A table the dossier does not have, or a value that is no
// list, is passed over without error. Members are cut down to the table's columns, then rewritten;
// the forced columns are set after that, so rewriting can't undo them, and the check sees the row
// as it will be stored.
void writeDossierRows(SqliteDb& db, const QString& table, const Json& values, const QString& now,
                      const std::optional<QString>& immeubleId, const RowRewriter& paths) {
  const QStringList columns = db.columnNames(table);
  if (columns.isEmpty() || !values.is_array()) return;
  const IncomingTable target(db, table);
  for (const Json& value : values) {
    if (!value.is_object()) continue;
    Json row = Json::object();
    for (const auto& [key, member] : value.items())
      if (columns.contains(json::qstr(key))) row[key] = member;
    paths.rewrite(row);
    // The id is read from the bundle's value, not from the rewritten row, and stays the same: the
    // dossier being filled is a new file, so it can't meet another mission's rows. A row without
    // an id gets a new one.
    row["id"] = json::str(value.contains("id") && !value.at("id").is_null() ? text(value, "id") : newUuid());
    if (columns.contains(QStringLiteral("updated_at"))) row["updated_at"] = json::str(now);
    if (immeubleId && columns.contains(QStringLiteral("immeuble_id"))) row["immeuble_id"] = json::str(*immeubleId);
    checkDossierRow(target, row);
    insertRow(db, table, columns, row);
  }
}

// The diagnostics of the first bundles, entry by entry.
void importDiagnostics(SqliteDb& db, const Json& payload, const QString& now, const RowRewriter& paths) {
  if (!payload.contains("diagnostics") || !payload.at("diagnostics").is_array()) return;
  for (const Json& entry : payload.at("diagnostics")) {
    if (!entry.is_object()) continue;
    const QString type = text(entry, "type");
    const auto t = std::find_if(diagTypes().begin(), diagTypes().end(),
                                [&](const DiagType& d) { return type == QLatin1String(d.type); });
    // A type that diagTypes() does not list is skipped with its rows, and the import goes on.
    if (t == diagTypes().end()) continue;
    const Json data = entry.contains("data") && entry.at("data").is_object() ? entry.at("data") : Json::object();
    std::optional<QString> immeubleId;
    // The parent is passed as a list of one to go through the same writing as the children. Its id
    // is kept for those marked ofBuilding, whose immeuble_id must name the building just written.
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

// Every table of a whole bundle's dossier, rows as they were stored, into a dossier file
// at the bundle's schema version (the later steps then bring it to this one's). Returns what
// the dossier of that version has no place for: tables, columns.
QStringList importDossierTables(SqliteDb& db, const Json& tables, const std::function<void(Json&)>& rewrite) {
  // Data without a place is reported, not refused: a table is named with its number of rows when
  // it has any, and an unknown column is named once however many rows carry it.
  QStringList leftBehind;
  if (!tables.is_object()) return leftBehind;
  for (const auto& [table, rows] : tables.items()) {
    const QString name = json::qstr(table);
    if (!rows.is_array()) continue;
    std::optional<IncomingTable> target;
    if (!db.columnNames(name).isEmpty()) target.emplace(db, name);
    if (!target) {
      if (!rows.empty()) leftBehind << QStringLiteral("table %1 (%2 ligne(s))").arg(name).arg(rows.size());
      continue;
    }
    const QStringList columns = db.columnNames(name);
    QStringList unknown;
    for (const Json& value : rows) {
      if (!value.is_object()) continue;
      Json row = Json::object();
      for (const auto& [key, member] : value.items()) {
        if (target->hasColumn(json::qstr(key)))
          row[key] = member;
        else if (!unknown.contains(json::qstr(key)))
          unknown << json::qstr(key);
      }
      // Rewriting comes before the check and the insert, so what is checked is what is stored.
      rewrite(row);
      checkDossierRow(*target, row);
      insertRow(db, name, columns, row);
    }
    for (const QString& column : std::as_const(unknown)) leftBehind << QStringLiteral("colonne %1.%2").arg(name, column);
  }
  return leftBehind;
}

// A folder of its own for an imported mission: "_2", "_3"... when the folder already
// exists or another mission records it.
QString freshDossierFolder(SqliteDb& main, const QString& missionId, const QString& documentsDir,
                           const QString& reference) {
  // When the base folder is taken, base_2 is tried, then base_3, until one is free both in the
  // missions table and on disk. The query does not look at deleted_at, so a deleted mission still
  // reserves its folder.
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
  // Only SQLITE_MISMATCH is blamed on the bundle and becomes a refusal; other database errors go
  // up unchanged. install() calls this before its commit, while the row can still be undone.
  try {
    table.byId(id);
  } catch (const SqliteError& e) {
    if (e.primaryCode() != SQLITE_MISMATCH) throw;
    throw DiagexpError(("Bundle refusé : " + e.text()).toStdString());
  }
}

// Where an import stages its files and builds its mission folder before the mission is
// committed: a folder of its own, so that imports at once never meet; what an
// interrupted one left is settled at the next start.
QString newStaging(const QString& documentsDir) {
  // Only builds a path under a new id; no folder is made here.
  return DocumentsPaths::resolveUnder(documentsDir, QString::fromLatin1(MissionContents::kImportStaging) + '/' + newUuid());
}

void removeStaging(const QString& dir) { QDir(dir).removeRecursively(); }

[[noreturn]] void refuseName(const QString& name) {
  throw DiagexpError(("Bundle refusé : nom de photo invalide « " + name + " »").toStdString());
}

// Where each staged file of a bundle goes, relative to the new dossier folder (or, for
// the profile's certificates, to Documents); names are checked before anything is written.
struct Placement {
  QString target;
  // Points into the Staged the list was made from, which must stay alive and unchanged while the
  // list is used.
  const StreamedBundle::File* file;
  bool profilePdf = false;
};

// `mediaPaths` maps each photo's name to the path it had on export. A bad name throws and so
// refuses the whole bundle; a file of a member other than the three handled here gets no placement
// and is not installed.
std::vector<Placement> placements(const DiagexpService::Staged& staged, const QString& oldFolder,
                                  const Json& mediaPaths) {
  static const QRegularExpression pdfName(QStringLiteral(R"(^[A-Za-z0-9][A-Za-z0-9_.-]*\.pdf$)"));
  std::vector<Placement> out;
  for (const StreamedBundle::File& f : staged.files) {
    if (f.member == "media_bundle") {
      if (f.name.contains('/') || !DocumentsPaths::isSafeRelative(f.name)) refuseName(f.name);
      // The name serves as a key and the place comes from the exported path: with the former
      // folder "dossiers/2026/2026-0042", "dossiers/2026/2026-0042/photos/a.jpg" gives
      // "photos/a.jpg". A missing path, one outside that folder, or one whose remainder fails
      // isSafeRelative() ends in "photos/" under the file's name.
      const QString from = text(mediaPaths, f.name.toStdString().c_str());
      const QString prefix = oldFolder + '/';
      const bool inside = !oldFolder.isEmpty() && from.startsWith(prefix) &&
                          DocumentsPaths::isSafeRelative(from.mid(prefix.size()));
      out.push_back({inside ? from.mid(prefix.size()) : "photos/" + f.name, &f});
    } else if (f.member == "dossier_files") {
      // install() builds the dossier's database in the staged folder before it places the files,
      // so a file by that name would overwrite it. The prefix test also covers SQLite's side
      // files, such as "dossier.db-wal".
      if (!DocumentsPaths::isSafeRelative(f.name) || MissionContents::isDossierDatabaseFile(f.name) ||
          f.name.startsWith(QLatin1String("dossier.db")))
        refuseName(f.name);
      out.push_back({f.name, &f});
    } else if (f.member == "profile_files") {
      // The pattern lets dots through inside a name, so two in a row need a test of their own.
      if (!pdfName.match(f.name).hasMatch() || f.name.contains(QLatin1String(".."))) refuseName(f.name);
      out.push_back({QString(MissionContents::kProfilePdfsFolder) + '/' + f.name, &f, true});
    }
  }
  return out;
}

void placeFile(const QString& staged, const QString& target, const QString& name) {
  const auto fail = [&](const QString& cause) {
    throw std::runtime_error(("Écriture impossible de la photo « " + name + " » (" + cause + ")").toStdString());
  };
  if (!QDir().mkpath(QFileInfo(target).absolutePath())) fail(QStringLiteral("dossier impossible à créer"));
  // QFile::rename() does not replace an existing file, so the target is removed first.
  QFile::remove(target);
  QFile file(staged);
  if (!file.rename(target)) fail(fileErrorText(file));
}


// A company goes by its name unless the client is a "Particulier". When the preferred name is
// empty the other one is used, so the label is empty only when both are.
QString clientLabel(const Json& client) {
  const QString company = json::text(client, "raison_sociale").trimmed();
  const QString person = (json::text(client, "prenom") + ' ' + json::text(client, "nom")).trimmed();
  if (json::text(client, "type_client") != QLatin1String("Particulier") && !company.isEmpty()) return company;
  return person.isEmpty() ? company : person;
}

// What the first bundles leave behind, said in the import's message.
QStringList legacyNotCarried() {
  return {QStringLiteral("la description du bâtiment (bâtiments, niveaux, pièces)"),
          QStringLiteral("les parties non visitées et éléments non examinés des termites"),
          QStringLiteral("la climatisation et les ponts thermiques du DPE"), QStringLiteral("les croquis"),
          QStringLiteral("les plans laser"), QStringLiteral("les rapports imprimés")};
}

}  // namespace

QString DiagexpImport::message() const {
  QString out = QStringLiteral("Mission importée avec ses diagnostics.");
  if (!clientName.isEmpty()) {
    // clientDiffers has two meanings, told apart by clientCreated: details kept as they are on the
    // client matched here, or the reason why a separate client was created. For a new client with
    // no differences listed, sameNameHere says that a namesake exists but was not matched.
    if (!clientCreated) {
      out += QStringLiteral(" Client existant repris : %1").arg(clientName);
      if (!clientFilled.isEmpty()) out += QStringLiteral(" (complété depuis le fichier : %1)").arg(clientFilled.join(", "));
      if (!clientDiffers.isEmpty())
        out += QStringLiteral(" ; coordonnées différentes gardées ici : %1").arg(clientDiffers.join(", "));
      out += '.';
    } else if (!clientDiffers.isEmpty()) {
      out += QStringLiteral(" Nouveau client créé : %1, tel que dans le fichier (le client de ce nom ici a d'autres "
                            "coordonnées : %2).")
                 .arg(clientName, clientDiffers.join(", "));
    } else if (sameNameHere) {
      out += QStringLiteral(" Nouveau client créé : %1 (un client de ce nom existe déjà ici, avec d'autres "
                            "coordonnées).")
                 .arg(clientName);
    } else {
      out += QStringLiteral(" Nouveau client créé : %1.").arg(clientName);
    }
  }
  if (profileWritten) out += QStringLiteral(" Profil diagnostiqueur ajouté.");
  if (!notCarried.isEmpty()) out += QStringLiteral(" Non transmis par ce fichier : ") + notCarried.join(", ") + '.';
  if (!leftAside.isEmpty()) out += QStringLiteral(" Laissé de côté à l'import : ") + leftAside.join(", ") + '.';
  return out;
}

// Turns the camel-case names of a typed record into column names: "dossierPath" becomes
// "dossier_path". Only the letters A to Z are handled, and nested values keep their own names.
Json DiagexpService::driftToJson(const Json& record) {
  Json out = Json::object();
  for (const auto& [key, value] : record.items()) {
    QString name = json::qstr(key);
    // Going from the end, each added underscore shifts only letters already done.
    for (int i = name.size() - 1; i >= 0; --i)
      if (name[i] >= 'A' && name[i] <= 'Z') name.replace(i, 1, '_' + name[i].toLower());
    out[name.toStdString()] = value;
  }
  return out;
}

DiagexpService::Plan DiagexpService::collect(const QString& documentsDir, DossierDb& dossier,
                                             const Mission& mission) const {
  return collect(documentsDir, dossier.db(), dossier.dir(), mission);
}

// Gathers rows and paths; the contents of the files are left to write() or buildPayload(). Photos
// named by the rows go to media, the rest of the folder to dossierFiles, and what can't travel is
// named in leftBehind.
DiagexpService::Plan DiagexpService::collect(const QString& documentsDir, SqliteDb& dossier, const QString& dossierDir,
                                             const Mission& mission) const {
  Plan plan;
  plan.missionId = mission.id;
  plan.reference = mission.reference;
  const Json biens = missionBiens(mission.biens);
  // The diagnostics' rows and the "bien" member refer to the mission's first property alone;
  // without any property both are null.
  const std::optional<QString> bienId =
      biens.empty() ? std::nullopt : std::optional<QString>(text(biens.front(), "bien_id"));

  Json client = nullptr, bien = nullptr, profile = nullptr;
  if (const auto c = db_.clients().byId(mission.clientId)) client = driftToJson(c->toJson());
  if (bienId)
    if (const auto b = db_.biens().byId(*bienId)) bien = driftToJson(b->toJson());
  const auto profiles = db_.diagnostiqueurs().get({.limit = 1});
  if (!profiles.empty()) profile = withoutMailSettings(driftToJson(profiles.front().toJson()));

  ExportContext ctx{dossier, mission.id, bienId ? Json(json::str(*bienId)) : Json(nullptr), {}};
  // Must run before the photo loop below, which uses the paths it leaves in the context.
  Json diags = diagnostics(ctx);
  for (const Json& d : diags) {
    const QString type = text(d, "type");
    if (!plan.types.contains(type)) plan.types << type;
  }

  // The photos the rows name, by file name as the first bundles carry them.
  const QString relativeFolder = QDir(documentsDir).relativeFilePath(dossierDir);
  Json mediaPaths = Json::object();
  QHash<QString, qsizetype> mediaAt;
  QSet<QString> carried;
  for (const QString& path : ctx.photoPaths) {
    // Only the mission folders' own files travel.
    if (!DocumentsPaths::isDossierFile(path)) continue;
    const QString file = DocumentsPaths::resolveUnder(documentsDir, path);
    if (!QFileInfo(file).isFile()) {
      plan.leftBehind << QStringLiteral("photo %1 (introuvable)").arg(path.section('/', -1));
      continue;
    }
    const QString name = path.section('/', -1);
    // Media are keyed by bare file name: when two paths end in the same name, the later takes the
    // earlier's place in both media and media_paths.
    if (const auto at = mediaAt.constFind(name); at != mediaAt.constEnd())
      plan.media[size_t(*at)] = {name, file};
    else {
      mediaAt.insert(name, qsizetype(plan.media.size()));
      plan.media.push_back({name, file});
    }
    mediaPaths[name.toStdString()] = json::str(path);
  }
  // Built from the final list, after the loop: a file whose place was taken by a namesake is then
  // not counted as carried, and still travels among the folder's other files if it lies there.
  for (const auto& [name, file] : plan.media) carried.insert(QFileInfo(file).absoluteFilePath());
  // Every other file of the folder: reports, documents.
  for (const QString& relative : MissionContents::dossierFiles(dossierDir)) {
    const QString file = QFileInfo(dossierDir + '/' + relative).absoluteFilePath();
    if (!carried.contains(file)) plan.dossierFiles.push_back({relative, file});
  }

  // The main rows beside the mission, client and profile above.
  const MissionContents::MainRows rows = MissionContents::mainRows(db_.db(), mission.id);
  Json mainRows = Json::object();
  for (const auto& [table, list] : rows.tables) {
    Json out = Json::array();
    for (const SqlRow& row : list)
      out.push_back(table == QLatin1String("diagnostiqueur") ? withoutMailSettings(rowToJson(row)) : rowToJson(row));
    mainRows[table.toStdString()] = std::move(out);
  }
  // A note that comes back non-empty is listed among what stays behind, under the report's label.
  for (Json& doc : mainRows["documents_generes"]) {
    const QString label = text(doc, "label");
    if (const QString note = MissionContents::sendReportRecord(documentsDir, relativeFolder, doc); !note.isEmpty())
      plan.leftBehind << QStringLiteral("rapport %1 (%2)").arg(label, note);
  }
  if (!profiles.empty()) {
    const Json profileRow = rows.of(QStringLiteral("diagnostiqueur")).empty()
                                ? Json::object()
                                : rowToJson(rows.of(QStringLiteral("diagnostiqueur")).front());
    // Certificates are carried by file name alone; one missing on disk is reported and does not
    // fail the export.
    for (const QString& pdf : MissionContents::profilePdfs(profileRow)) {
      const QString file = DocumentsPaths::resolveUnder(documentsDir, pdf);
      if (QFileInfo(file).isFile())
        plan.profileFiles.push_back({pdf.section('/', -1), file});
      else
        plan.leftBehind << QStringLiteral("%1 (introuvable)").arg(pdf.section('/', -1));
    }
  }

  // The Word templates stay on this machine.
  plan.leftBehind << TemplateStorage::leftBehind(documentsDir);

  Json dossierTables = MissionContents::dossierRows(dossier);

  Json& head = plan.head;
  head["mission"] = driftToJson(mission.toJson());
  head["client"] = std::move(client);
  head["bien"] = std::move(bien);
  head["diagnostiqueur_profile"] = std::move(profile);
  head["diagnostics"] = std::move(diags);
  // Left empty here, like the two other file members below: buildPayload() fills it with Base64
  // texts, while write() puts the plan's files in its place.
  head["media_bundle"] = Json::object();
  head["exported_at"] = json::str(timestamps::isoLocal(Clock::now()));
  head["app_version"] = "1.0";
  // install() takes 2 or more as a whole bundle and reads the raw tables; the typed client,
  // mission and profile above then serve only when the raw row is absent.
  head["format_version"] = 2;
  head["dossier_path"] = json::str(relativeFolder);
  head["dossier_version"] = dossier.userVersion();
  head["media_paths"] = std::move(mediaPaths);
  head["dossier_tables"] = std::move(dossierTables);
  head["main_rows"] = std::move(mainRows);
  // Copied once the steps above have added to the list, so that the importing side can name what
  // was not carried.
  head["left_behind"] = Json::array();
  for (const QString& item : plan.leftBehind) head["left_behind"].push_back(json::str(item));
  head["dossier_files"] = Json::object();
  head["profile_files"] = Json::object();
  return plan;
}

// Holds the whole bundle in memory, its files grown by a third as Base64; write() works from the
// same plan but takes the files from their paths. A file that can't be read fails the whole call.
Json DiagexpService::buildPayload(const QString& documentsDir, DossierDb& dossier, const Mission& mission) const {
  Plan plan = collect(documentsDir, dossier, mission);
  const auto encoded = [](const std::vector<std::pair<QString, QString>>& files) {
    Json out = Json::object();
    for (const auto& [name, path] : files) {
      QFile f(path);
      if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Lecture impossible : " + path + " (" + fileErrorText(f) + ")").toStdString());
      out[name.toStdString()] = f.readAll().toBase64().toStdString();
    }
    return out;
  };
  plan.head["media_bundle"] = encoded(plan.media);
  plan.head["dossier_files"] = encoded(plan.dossierFiles);
  plan.head["profile_files"] = encoded(plan.profileFiles);
  return plan.head;
}

namespace {

// The bundle's file name in the exports folder and its entry in "index.json".
struct ExportTarget {
  QString folder, name, path;
  Clock::TimePoint now;
};

ExportTarget exportTarget(const QString& reference, const QString& documentsDir) {
  static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9]"));
  ExportTarget t;
  t.folder = QDir(documentsDir).filePath(QStringLiteral("exports"));
  if (!QDir().mkpath(t.folder))
    throw std::runtime_error(("Création du dossier impossible : " + t.folder).toStdString());
  // Taken once: the file name and the index entry must speak of the same moment.
  t.now = Clock::now();
  // Anything but ASCII letters and digits becomes an underscore: "2026-0042" gives "2026_0042",
  // and a slash in a reference can't point to another folder.
  QString safeReference = reference;
  safeReference.replace(other, QStringLiteral("_"));
  t.name = "Tarvelinko_" + safeReference + "_" + Clock::toDateTime(t.now).toString(QStringLiteral("yyyyMMdd_HHmmss")) +
           ".diagexp";
  t.path = QDir(t.folder).filePath(t.name);
  return t;
}

// Must run after the bundle is in place, since its size is read from the disk. An index that can't
// be opened or is no JSON list starts again from an empty one.
void addIndexEntry(const ExportTarget& t, const QString& missionId, const Json& payload) {
  const QString indexPath = QDir(t.folder).filePath(QStringLiteral("index.json"));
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
  // The milliseconds keep apart the entries of a mission exported more than once.
  entry["id"] = json::str(missionId + "_" + QString::number(Clock::toDateTime(t.now).toMSecsSinceEpoch()));
  entry["filename"] = json::str(t.name);
  entry["path"] = json::str(t.path);
  entry["created_at"] = json::str(timestamps::isoLocal(t.now));
  entry["mission_id"] = json::str(missionId);
  entry["diagnostics"] = std::move(types);
  entry["size_bytes"] = QFileInfo(t.path).size();
  index.push_back(std::move(entry));
  writeFileAtomically(indexPath, json::dump(index).toUtf8());
}

}  // namespace

QString DiagexpService::writeExport(const Json& payload, const QString& missionId, const QString& reference,
                                    const QString& documentsDir) const {
  const ExportTarget t = exportTarget(reference, documentsDir);
  // Written before the index, so a failed write leaves no entry for a bundle that does not exist.
  writeFileAtomically(t.path, json::dump(payload, 2).toUtf8());
  addIndexEntry(t, missionId, payload);
  return t.path;
}

DiagexpExport DiagexpService::write(const Plan& plan, const QString& documentsDir, const DiagexpProgress& progress) {
  const ExportTarget t = exportTarget(plan.reference, documentsDir);
  qint64 total = 0, done = 0;
  // The sizes are added up beforehand so that progress is a share of the bytes: 3 MB done out of
  // 12 gives 0.25. With no bytes to copy, advance() stays silent and only the final 1.0 is
  // reported.
  for (const auto* list : {&plan.media, &plan.dossierFiles, &plan.profileFiles})
    for (const auto& [name, path] : *list) total += QFileInfo(path).size();
  const auto advance = [&](qint64 bytes) {
    done += bytes;
    if (progress && total > 0) progress(double(done) / double(total));
  };
  QSaveFile file(t.path);
  if (!file.open(QIODevice::WriteOnly))
    throw std::runtime_error(("Écriture impossible : " + t.path + " (" + fileErrorText(file) + ")").toStdString());
  DiagexpStreamWriter out(file);
  // The head decides the presence and the order of the members; its three file members are empty
  // placeholders, and the plan's lists are written in their place.
  for (const auto& [key, value] : plan.head.items()) {
    if (key == "media_bundle")
      out.fileMember(key.c_str(), plan.media, advance);
    else if (key == "dossier_files")
      out.fileMember(key.c_str(), plan.dossierFiles, advance);
    else if (key == "profile_files")
      out.fileMember(key.c_str(), plan.profileFiles, advance);
    else
      out.member(key.c_str(), value);
  }
  // The JSON must be finished before commit() gives the file its name; a failure before that
  // leaves no half-written bundle under it.
  out.finish();
  if (!file.commit())
    throw std::runtime_error(("Écriture impossible : " + t.path + " (" + fileErrorText(file) + ")").toStdString());
  addIndexEntry(t, plan.missionId, plan.head);
  if (progress) progress(1.0);
  return {t.path, QFileInfo(t.path).size(), plan.types, plan.leftBehind};
}

DiagexpExport DiagexpService::exportMission(const QString& documentsDir, DossierDb& dossier,
                                            const Mission& mission) const {
  return write(collect(documentsDir, dossier, mission), documentsDir);
}

DiagexpService::Staged DiagexpService::stage(const QString& filePath, const QString& documentsDir,
                                             const DiagexpProgress& progress) {
  Staged staged;
  staged.dir = newStaging(documentsDir);
  try {
    StreamedBundle read = readDiagexpStream(filePath, staged.dir + "/fichiers", progress);
    staged.payload = std::move(read.members);
    staged.files = std::move(read.files);
  } catch (...) {
    // No Staged reaches the caller on a failure, so nobody else would know which folder to remove.
    // On success that duty passes to install().
    removeStaging(staged.dir);
    throw;
  }
  return staged;
}

DiagexpImport DiagexpService::importBundle(const QString& filePath, const QString& documentsDir) const {
  return install(stage(filePath, documentsDir), documentsDir);
}

DiagexpImport DiagexpService::importPayload(const Json& payload, const QString& documentsDir) const {
  if (!payload.is_object()) throw DiagexpError("Bundle illisible : objet JSON attendu");
  if (!payload.contains("mission") || !payload.at("mission").is_object())
    throw DiagexpError("Bundle illisible : la mission est absente");
  Staged staged;
  staged.dir = newStaging(documentsDir);
  const QString filesDir = staged.dir + "/fichiers";
  try {
    if (!QDir().mkpath(filesDir))
      throw std::runtime_error(("Création du dossier impossible : " + filesDir).toStdString());
    // Plain members stay in memory and the contents of file members go to disk, which gives the
    // Staged form that stage() makes from a file; from there both take the same road through
    // install().
    for (const auto& [key, value] : payload.items()) {
      if (!isDiagexpFileMember(key)) {
        staged.payload[key] = value;
        continue;
      }
      if (!value.is_object()) continue;
      for (const auto& [name, content] : value.items()) {
        const QString qname = json::qstr(name);
        // A content that is no text gets a decoding error made by hand, so it is refused with the
        // same message as invalid Base64.
        const auto decoded =
            content.is_string()
                ? QByteArray::fromBase64Encoding(QByteArray::fromStdString(content.get<std::string>()),
                                                 QByteArray::AbortOnBase64DecodingErrors)
                : QByteArray::FromBase64Result{{}, QByteArray::Base64DecodingStatus::IllegalInputLength};
        if (!decoded)
          throw DiagexpError(("Bundle refusé : la photo « " + qname + " » est illisible (Base64 invalide)").toStdString());
        // Staged files are named by number (0, 1, 2...), so a name from the bundle is not used as
        // a path before placements() has checked it.
        const QString path = filesDir + '/' + QString::number(staged.files.size());
        writeFileAtomically(path, *decoded);
        staged.files.push_back({key, qname, path});
      }
    }
  } catch (...) {
    removeStaging(staged.dir);
    throw;
  }
  return install(staged, documentsDir);
}

DiagexpImport DiagexpService::install(const Staged& staged, const QString& documentsDir) const {
  // Declared first and so destroyed last: the staging folder goes on success and on error alike,
  // but only after the transaction and the move journal, which is given this folder, have ended.
  struct Cleanup {
    QString dir;
    ~Cleanup() { removeStaging(dir); }
  } cleanup{staged.dir};

  const Json& payload = staged.payload;
  if (!payload.is_object()) throw DiagexpError("Bundle illisible : objet JSON attendu");
  if (!payload.contains("mission") || !payload.at("mission").is_object())
    throw DiagexpError("Bundle illisible : la mission est absente");
  // The steps below branch on this: a whole bundle brings raw rows and its former paths, a first
  // one only typed members, a single property and diagnostics entry by entry.
  const bool whole = payload.contains("format_version") && payload.at("format_version").is_number_integer() &&
                     payload.at("format_version").get<int>() >= 2;
  const QString oldFolder = whole ? text(payload, "dossier_path") : QString();
  const Json mediaPaths = whole && payload.contains("media_paths") && payload.at("media_paths").is_object()
                              ? payload.at("media_paths")
                              : Json::object();
  // A photo that is no whole picture is left out, as a restore leaves one out, and named.
  std::vector<Placement> files;
  QStringList unreadablePhotos;
  for (const Placement& p : placements(staged, oldFolder, mediaPaths)) {
    if (BackupRestore::refusesPhoto(p.file->name, p.file->staged))
      unreadablePhotos << QStringLiteral("photo %1 (illisible ou tronquée)").arg(p.file->name.section('/', -1));
    else
      files.push_back(p);
  }
  // A first bundle carries no version, and its rows go into a dossier of the current schema. For a
  // whole one the number is checked here, before anything is written.
  int dossierVersion = DossierMigrations::kVersion;
  if (whole) dossierVersion = checkedDossierVersion(payload.value("dossier_version", Json(0)), "Bundle refusé");
  Json mainRows = whole && payload.contains("main_rows") && payload.at("main_rows").is_object()
                      ? payload.at("main_rows")
                      : Json::object();
  // A report record names a file of the mission's folder, or the bundle is refused.
  if (mainRows.contains("documents_generes")) {
    // Works on the local copy of the rows, which later steps read again; its runtime_error is
    // turned into a DiagexpError like the other refusals.
    try {
      MissionContents::takeReportFiles(mainRows["documents_generes"], oldFolder, "Bundle refusé");
    } catch (const std::runtime_error& e) {
      throw DiagexpError(e.what());
    }
  }
  const auto mainList = [&mainRows](const char* table) {
    return mainRows.contains(table) && mainRows.at(table).is_array() ? mainRows.at(table) : Json::array();
  };

  // A whole bundle's rows as the database held them; the typed members of the first
  // bundles otherwise.
  const auto firstRow = [&](const char* table, const char* member) -> Json {
    const Json list = mainList(table);
    if (!list.empty() && list.front().is_object()) return list.front();
    return payload.contains(member) ? payload.at(member) : Json();
  };
  const Json clientRow = firstRow("clients", "client");
  const Json missionRow = firstRow("missions", "mission");
  const Json profileRow = firstRow("diagnostiqueur", "diagnostiqueur_profile");

  DiagexpImport result;
  const QString now = timestamps::isoUtcNow();
  // Marks a row as made here and not yet synchronised: the server id known to the other machine is
  // dropped, and clearing deleted_at makes the row a live one.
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
  // Deleted rows count as taken, since the query does not look at deleted_at: insertRow() replaces
  // on an equal id, so reusing one would wipe that row out. An empty id does not count as free.
  const auto idFree = [&main](const char* table, const QString& id) {
    return !id.isEmpty() && !main.scalar("SELECT 1 FROM " + QString::fromLatin1(table) + " WHERE id = ?", {id}).isValid();
  };

  const Json& m = missionRow.is_object() ? missionRow : payload.at("mission");
  // The id is new each time, so importing the same bundle twice gives two missions.
  const QString missionId = newUuid();
  const QString reference = m.contains("reference") && !m.at("reference").is_null() ? text(m, "reference")
                                                                                    : QStringLiteral("IMPORT");
  RowRewriter rewriter;
  rewriter.oldFolder = oldFolder;
  rewriter.documentsDir = documentsDir;
  // Taken once this import holds the database: another one at the same time then sees the
  // folder recorded, and takes the next.
  SqliteTransaction tx(main);
  rewriter.newFolder = freshDossierFolder(main, missionId, documentsDir, reference);
  const QString folder = rewriter.newFolder;
  Json clientId = nullptr;
  if (clientRow.is_object()) {
    const Json& c = clientRow;
    const QString bundleId = text(c, "id");
    result.clientName = clientLabel(c);
    std::optional<QString> match;
    // The same client: the row this bundle's client came from (an earlier import, the
    // same machine), or one with the same name and the same address, e-mail or phone.
    bool sameRow = false;
    // An equal id is not enough: a row here with that id but another name is not taken for the
    // same client, and the search by details goes on.
    if (!bundleId.isEmpty())
      if (const auto same = main.selectOne("SELECT * FROM clients WHERE id = ? AND deleted_at IS NULL", {bundleId});
          same && ClientMatch::sameName(rowToJson(*same), c)) {
        match = bundleId;
        sameRow = true;
      }
    if (!match) match = ClientMatch::find(main, c);
    if (match) {
      const auto here = main.selectOne("SELECT * FROM clients WHERE id = ?", {*match});
      const ClientMatch::Details details = ClientMatch::compareDetails(here ? rowToJson(*here) : Json(), c);
      result.clientDiffers = details.differing;
      // Another client here with other details: the mission keeps its own, as exported.
      // The row it came from keeps what was changed here since.
      if (!sameRow && !details.differing.isEmpty()) match.reset();
      else if (!details.fill.empty()) {
        QStringList sets;
        QVariantList values;
        for (const auto& [key, value] : details.fill.items()) {
          sets << SqliteDb::quoteIdentifier(json::qstr(key)) + QStringLiteral(" = ?");
          values << jsonToSql(value);
        }
        result.clientFilled = details.filled;
        // The values must follow the question marks: the filled columns, then updated_at, then the
        // id.
        values << now << *match;
        main.execute("UPDATE clients SET " + sets.join(", ") + ", updated_at = ? WHERE id = ?", values);
      }
    }
    if (match) {
      clientId = json::str(*match);
    } else {
      result.clientCreated = true;
      result.sameNameHere =
          main.scalar("SELECT 1 FROM clients WHERE deleted_at IS NULL AND nom = ? AND prenom = ? LIMIT 1",
                      {text(c, "nom"), text(c, "prenom")})
              .isValid();
      Json row = c;
      // The bundle's id is kept when nothing here uses it, so that a later import from the same
      // source can find this client by id; otherwise a new id avoids replacing a row.
      row["id"] = json::str(idFree("clients", bundleId) ? bundleId : newUuid());
      syncMembers(row);
      insertMain(QStringLiteral("clients"), row);
      clientId = row["id"];
      checkReadable(db_.clients(), json::qstr(clientId.get<std::string>()));
    }
    // Rows rewritten from here on that quote the bundle's client id will point to the client
    // chosen above, existing or new.
    if (!bundleId.isEmpty()) rewriter.ids.insert(bundleId, json::qstr(clientId.get<std::string>()));
  }

  // Properties: every one of the mission's in a whole bundle, the first otherwise.
  Json biensRows = whole ? mainList("biens") : Json::array();
  if (!whole && payload.contains("bien") && payload.at("bien").is_object()) biensRows.push_back(payload.at("bien"));
  QString firstBien;
  // Each property becomes a new row, even if the same one is already here. Its old id is recorded
  // so that the mission's list and the rows written later follow it.
  for (const Json& b : biensRows) {
    if (!b.is_object()) continue;
    Json row = b;
    rewriter.rewrite(row);
    const QString newId = newUuid();
    if (const QString old = text(b, "id"); !old.isEmpty()) rewriter.ids.insert(old, newId);
    if (firstBien.isEmpty()) firstBien = newId;
    row["id"] = json::str(newId);
    row["client_id"] = clientId;
    syncMembers(row);
    insertMain(QStringLiteral("biens"), row);
    checkReadable(db_.biens(), newId);
  }

  if (const QString old = text(m, "id"); !old.isEmpty()) rewriter.ids.insert(old, missionId);
  const Json listed = missionBiens(m.contains("biens") && !m.at("biens").is_null() ? text(m, "biens") : "[]");
  Json biens = Json::array();
  int dropped = 0;
  for (Json item : listed) {
    const QString old = text(item, "bien_id");
    // Four cases, tried in this order: a property that came with the bundle takes its new id; in a
    // first bundle, the first entry takes the one property brought; a property this machine
    // already holds keeps its id; anything else is dropped and counted.
    if (rewriter.ids.contains(old)) {
      item["bien_id"] = json::str(rewriter.ids.value(old));
    } else if (!whole && biens.empty() && !firstBien.isEmpty()) {
      item["bien_id"] = json::str(firstBien);
    } else if (old.isEmpty() ||
               !main.scalar("SELECT 1 FROM biens WHERE id = ? AND deleted_at IS NULL", {old}).isValid()) {
      // A property this bundle does not bring and this machine does not hold.
      ++dropped;
      continue;
    }
    biens.push_back(std::move(item));
  }
  if (dropped > 0) result.notCarried << QStringLiteral("%1 autre(s) bien(s) de la mission").arg(dropped);

  // The profile, where this machine has none (never its mail settings).
  const bool hasProfile = main.scalar("SELECT 1 FROM diagnostiqueur WHERE deleted_at IS NULL LIMIT 1").isValid();
  // A live profile here is left as it is, and the bundle's is then ignored. When one is written,
  // it keeps its id if that is free.
  if (!hasProfile && profileRow.is_object()) {
    Json row = withoutMailSettings(profileRow);
    row.erase("smtp_password");
    const QString bundleId = text(row, "id");
    row["id"] = json::str(idFree("diagnostiqueur", bundleId) ? bundleId : newUuid());
    syncMembers(row);
    insertMain(QStringLiteral("diagnostiqueur"), row);
    checkReadable(db_.diagnostiqueurs(), json::qstr(row["id"].get<std::string>()));
    result.profileWritten = true;
  }

  Json row = m;
  // Rewriting goes first and the fixed members after it: the id, client, property list and
  // reference were settled above and must win over the bundle's texts.
  rewriter.rewrite(row);
  row["id"] = json::str(missionId);
  row["client_id"] = clientId;
  row["biens"] = json::str(json::dump(biens));
  row["reference"] = json::str(reference);
  syncMembers(row);
  row["dossier_path"] = "";
  insertMain(QStringLiteral("missions"), row);
  checkReadable(db_.missions(), missionId);

  // The folder is recorded here but does not exist yet: it is moved into place further down, just
  // before the commit.
  DiagexpMission::setDossierPath(db_, missionId, folder);

  // The sketches, laser plans and report records, each row under a new id.
  if (whole) {
    std::vector<std::pair<QString, Json>> linked;
    // Two passes are needed: the new ids of all linked tables are recorded first, so that a row
    // can refer to one in a table handled later. A row's own id is renewed by the same rewrite, as
    // its text is among the recorded ids.
    for (const MissionContents::MainLink& link : MissionContents::mainLinks()) {
      Json rows = mainList(link.table);
      for (const Json& r : rows)
        if (const QString old = text(r, "id"); !old.isEmpty()) rewriter.ids.insert(old, newUuid());
      linked.emplace_back(QString::fromLatin1(link.table), std::move(rows));
    }
    for (auto& [table, rows] : linked) {
      const QStringList columns = main.columnNames(table);
      if (columns.isEmpty()) continue;
      for (Json& r : rows) {
        if (!r.is_object()) continue;
        rewriter.rewrite(r);
        if (columns.contains(QStringLiteral("server_id"))) r["server_id"] = nullptr;
        if (columns.contains(QStringLiteral("sync_status"))) r["sync_status"] = "local_only";
        insertRow(main, table, columns, r);
      }
    }
  } else {
    result.notCarried << legacyNotCarried();
  }
  result.leftAside << unreadablePhotos;
  if (whole && payload.contains("left_behind") && payload.at("left_behind").is_array())
    for (const Json& item : payload.at("left_behind"))
      if (item.is_string()) result.notCarried << json::qstr(item.get<std::string>());

  for (const Placement& p : files) {
    if (p.file->member != "media_bundle") continue;
    // A first bundle gives no former paths, so its photos are known by name alone. The rewriter
    // must have them before the dossier's rows are written below.
    if (!whole) {
      rewriter.legacyNames.insert(p.file->name);
      continue;
    }
    // A photo the rows took from outside the mission's folder comes into its "photos".
    const QString from = text(mediaPaths, p.file->name.toStdString().c_str());
    if (!from.isEmpty() && !from.startsWith(oldFolder + '/')) rewriter.photos.insert(from, folder + '/' + p.target);
  }

  // The dossier is built inside the staging folder, beside the staged files, so placing a file is
  // a rename within it and the real folder appears only once complete.
  const QString stagedDir = staged.dir + QStringLiteral("/dossier");
  const QString stagedRelative = QDir(documentsDir).relativeFilePath(stagedDir);
  const QString folderPath = DocumentsPaths::resolveUnder(documentsDir, folder);
  if (whole) {
    // The rows go in at the schema they were written with; opening the dossier then
    // brings them to this version's, as any older dossier.
    try {
      result.leftAside << writeDossier(stagedDir, dossierVersion, payload.value("dossier_tables", Json::object()),
                                       [&rewriter](Json& row) { rewriter.rewrite(row); });
    } catch (const IncomingRowError& e) {
      throw DiagexpError(std::string("Bundle refusé : ") + e.what());
    }
  }
  {
    // The import's own: a restore meanwhile does not close it under the import.
    const auto dossier = DossierDb::openAside(documentsDir, stagedRelative);
    if (inStagedDossier_) inStagedDossier_();
    if (!whole) {
      // The dossier is another database than `main` and needs a transaction of its own; a refused
      // row throws before its commit.
      SqliteTransaction dossierTx(dossier->db());
      try {
        importDiagnostics(dossier->db(), payload, now, rewriter);
      } catch (const IncomingRowError& e) {
        throw DiagexpError(std::string("Bundle refusé : ") + e.what());
      }
      dossierTx.commit();
    }
    // Closed before the folder is moved: renaming a folder that holds an open database can fail,
    // on Windows for one.
    dossier->close();
  }
  // The files go in after the rows, into the folder where the database already lies; the profile's
  // certificates wait for the loop further down.
  for (const Placement& p : files)
    if (!p.profilePdf) placeFile(p.file->staged, stagedDir + '/' + p.target, p.file->name);
  // The folder is built aside and moved in place (same file system: whole or not at all)
  // just before the rows are committed; a commit that fails, or a kill before it, takes
  // it away again.
  MoveJournal moves(documentsDir, staged.dir, {{QStringLiteral("missions"), missionId, QString()}});
  moves.move(stagedDir, folderPath);
  // The profile's certificates come with the profile; a file of that name here stays.
  for (const Placement& p : files) {
    // Without a profile written by this import its certificates have no owner here, and they go
    // away with the staging folder.
    if (!p.profilePdf || !result.profileWritten) continue;
    const QString target = DocumentsPaths::resolveUnder(documentsDir, p.target);
    // Moved through the journal like the folder, so that a failed commit undoes both.
    if (!QFileInfo::exists(target)) moves.move(p.file->staged, target);
  }
  // The mission's row never names a folder whose files a power cut could leave empty.
  if (diskFlush_)
    diskFlush_(documentsDir);
  else
    RestoreJournal::flushDisk(documentsDir);
  tx.commit();
  // Must come after the commit: until this call the journal still counts its moves as to be
  // undone.
  moves.keep();
  result.missionId = missionId;
  return result;
}

Json DiagexpService::withoutMailSettings(const Json& profile) {
  // The test is on the prefix, so any "smtp_" column goes, and email_templates_json with it. Both
  // collect() and install() call this, so the settings are dropped on the way out and on the way
  // in.
  Json out = Json::object();
  for (const auto& [key, value] : profile.items())
    if (key.rfind("smtp_", 0) != 0 && key != "email_templates_json") out[key] = value;
  return out;
}

// Accepts 1 up to the schema known here. A version that is no integer counts as 0 and is refused
// like any number below 1; a newer one is refused with both numbers in the message. `refused`
// opens the message. The cast to int comes after both bounds are checked, so it can't overflow.
int DiagexpService::checkedDossierVersion(const Json& version, const char* refused) {
  const qint64 v = version.is_number_integer() ? version.get<qint64>() : 0;
  if (v < 1)
    throw DiagexpError(QStringLiteral("%1 : le dossier porte un numéro de schéma invalide (%2).")
                           .arg(QString::fromUtf8(refused), version.is_number_integer() ? QString::number(v)
                                                                                        : QStringLiteral("absent"))
                           .toStdString());
  if (v > DossierMigrations::kVersion)
    throw DiagexpError(QStringLiteral("%1 : il vient d'une version plus récente de Tarvelinko (dossier au schéma %2, "
                                      "celle-ci lit jusqu'au schéma %3).")
                           .arg(QString::fromUtf8(refused))
                           .arg(v)
                           .arg(DossierMigrations::kVersion)
                           .toStdString());
  return int(v);
}

QStringList DiagexpService::writeDossier(const QString& dir, int version, const Json& tables,
                                         const std::function<void(Json&)>& rewrite) {
  if (!QDir().mkpath(dir)) throw std::runtime_error(("Création du dossier impossible : " + dir).toStdString());
  SqliteDb dossier(dir + '/' + DossierDb::kFileName);
  // Stops at the bundle's version, so that the rows meet the columns they were written for.
  DossierMigrations::migrate(dossier, version);
  // One transaction for all the tables: a refused row throws before commit(), so the dossier is
  // not left half filled.
  SqliteTransaction dossierTx(dossier);
  const QStringList leftBehind = importDossierTables(dossier, tables, rewrite);
  dossierTx.commit();
  return leftBehind;
}

void DiagexpMission::setDossierPath(DriftDb& db, const QString& missionId, const QString& path) {
  MissionsCompanion c;
  c.dossierPath = path;
  // The companion carries the one field to change, and the id picks the one mission.
  db.missions().update(c, {.where = "id = ?", .params = {missionId}});
}
