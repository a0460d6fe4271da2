/*
 * Gathers what belongs to one mission (rows of the main database, rows of its dossier database,
 * files of its folder) and keeps the paths stored in them valid when the folder or the computer
 * changes. mainRows starts at the mission row and follows mainLinks from parent to child. Report
 * paths leave through sentReportFile and arrive through takeReportFiles; both rely on
 * receivedReportFile to accept only a path relative to the mission folder. heldBeyond and
 * rowsBeyond compare two copies of a folder to find what only the first holds. The one state
 * shared between calls that changes is the counter of reads on the application's thread.
 */
#include "services/mission_contents.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>

#include "data/db/sql_json.h"
#include "data/dossier/dossier_db.h"
#include "shared/documents_paths.h"

namespace {

// Atomic because mainRows and dossierRows may run on several threads while windowThreadReads looks
// at it.
std::atomic<int> readsOnWindowThread{0};

void countRead() {
  if (const QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
    ++readsOnWindowThread;
}

bool isJournal(const QString& name) {
  return name.endsWith(QLatin1String("-journal")) || name.endsWith(QLatin1String("-wal")) ||
         name.endsWith(QLatin1String("-shm"));
}

// SQL NULL comes back as an empty string, so callers need a single isEmpty test for "no value".
QString textOf(const SqlRow& row, const QString& column) {
  const QVariant v = row.value(column);
  return v.isNull() ? QString() : v.toString();
}

// The rows of a table whose column holds one of the ids; none when the table or the
// column is missing (an older database).
std::vector<SqlRow> rowsWhere(SqliteDb& db, const QString& table, const QString& column, const QStringList& ids,
                              bool withDeleted) {
  // Rows come out in the order of the ids, then by rowid. An id given twice would give its rows
  // twice, so the callers pass lists without duplicates.
  std::vector<SqlRow> out;
  if (ids.isEmpty() || !db.tableExists(table)) return out;
  const QStringList columns = db.columnNames(table);
  if (!columns.contains(column)) return out;
  // The deleted_at condition is added only where the column exists; elsewhere the query would
  // fail.
  const bool filter = !withDeleted && columns.contains(QStringLiteral("deleted_at"));
  const QString sql = "SELECT * FROM " + SqliteDb::quoteIdentifier(table) + " WHERE " +
                      SqliteDb::quoteIdentifier(column) + " = ?" + (filter ? " AND deleted_at IS NULL" : "") +
                      " ORDER BY rowid";
  for (const QString& id : ids)
    for (SqlRow& row : db.select(sql, {id})) out.push_back(std::move(row));
  return out;
}

QStringList idsOf(const std::vector<SqlRow>& rows) {
  QStringList ids;
  for (const SqlRow& row : rows) {
    const QString id = textOf(row, QStringLiteral("id"));
    if (!id.isEmpty() && !ids.contains(id)) ids << id;
  }
  return ids;
}

// Cuts the stored path at the last occurrence of the profile folder, so a full path from another
// computer still names the file. With that folder called F, "/old/F/a.pdf" gives "F/a.pdf".
// "/old/xF/a.pdf" gives nothing because F must be a whole path segment, and "F/sub/a.pdf" gives
// nothing because only files directly in the folder are accepted.
QString profilePdf(const Json& object) {
  if (!object.is_object() || !object.contains("pdf_uri") || object.at("pdf_uri").is_null()) return {};
  const QString stored = json::textForm(object.at("pdf_uri"));
  const QString marker = QString::fromLatin1(MissionContents::kProfilePdfsFolder) + '/';
  const int at = stored.lastIndexOf(marker);
  if (at < 0 || (at > 0 && stored[at - 1] != '/')) return {};
  const QString relative = stored.mid(at);
  return DocumentsPaths::isSafeRelative(relative) && relative.count('/') == 1 ? relative : QString();
}

// The field may hold JSON as text or an already decoded value. A missing key gives a null Json,
// which the callers' type tests then pass over.
Json decoded(const Json& profile, const char* key) {
  if (!profile.is_object() || !profile.contains(key)) return {};
  const Json& v = profile.at(key);
  return v.is_string() ? json::tryParse(json::qstr(v.get<std::string>())) : v;
}

}  // namespace

const QStringList& MissionContents::documentFolders() {
  static const QStringList folders = {kDossiersFolder, kProfilePdfsFolder, kTemplatesFolder};
  return folders;
}

bool MissionContents::isDocumentFile(const QString& relative) {
  if (!DocumentsPaths::isSafeRelative(relative) || relative.endsWith('/')) return false;
  const QString first = relative.section('/', 0, 0);
  // The slash is required so that the bare name of a document folder does not count as a file in
  // it.
  return relative.contains('/') && documentFolders().contains(first);
}

const std::vector<MissionContents::MainLink>& MissionContents::mainLinks() {
  // The order matters: mainRows looks up a link's parent among the tables already read, so a
  // parent must stand before its children, as metre_niveaux does before metre_pieces. A child
  // placed first would find no parent ids and come out empty.
  static const std::vector<MainLink> links = {
      {"croquis", "mission_id", "missions"},
      {"croquis_annotations", "croquis_id", "croquis"},
      {"plan_assemblies", "mission_id", "missions"},
      {"metre_niveaux", "bien_id", "biens"},
      {"metre_pieces", "niveau_id", "metre_niveaux"},
      {"metre_doors", "niveau_id", "metre_niveaux"},
      {"documents_generes", "mission_id", "missions"},
      // Surveys kept in the main database by the first versions.
      {"releves_surfaces", "mission_id", "missions"},
      {"diag_electricite", "mission_id", "missions"},
      {"diag_gaz", "mission_id", "missions"},
      {"diag_gaz_appareils", "diag_id", "diag_gaz"},
      {"diag_amiante", "mission_id", "missions"},
      {"zpso_amiante", "diag_id", "diag_amiante"},
      {"prelevement_amiante", "diag_id", "diag_amiante"},
  };
  return links;
}

const std::vector<SqlRow>& MissionContents::MainRows::of(const QString& table) const {
  // A static empty list lets the method return a reference even for a table that was not read.
  static const std::vector<SqlRow> none;
  for (const auto& [name, rows] : tables)
    if (name == table) return rows;
  return none;
}

int MissionContents::MainRows::count() const {
  int n = 0;
  for (const auto& entry : tables) n += int(entry.second.size());
  return n;
}

// Text that is no JSON array gives no ids, and items without a bien_id are passed over. The first
// appearance sets the order: ids "b", "a", "b" give "b", "a".
QStringList MissionContents::bienIds(const QString& biensJson) {
  QStringList ids;
  const Json list = json::tryParse(biensJson.isEmpty() ? QStringLiteral("[]") : biensJson);
  if (!list.is_array()) return ids;
  for (const Json& item : list) {
    if (!item.is_object() || !item.contains("bien_id") || item.at("bien_id").is_null()) continue;
    const QString id = json::textForm(item.at("bien_id"));
    if (!id.isEmpty() && !ids.contains(id)) ids << id;
  }
  return ids;
}

int MissionContents::windowThreadReads() { return readsOnWindowThread; }

MissionContents::MainRows MissionContents::mainRows(SqliteDb& main, const QString& missionId, bool withDeleted) {
  countRead();
  MainRows out;
  // The mission, its client and its biens are read even when marked deleted; withDeleted governs
  // only the tables of mainLinks.
  out.tables.emplace_back(QStringLiteral("missions"), rowsWhere(main, "missions", "id", {missionId}, true));
  // This reference points into out.tables and may dangle after the next emplace_back, so client_id
  // and biens are read from it before that.
  const std::vector<SqlRow>& mission = out.tables.back().second;
  QStringList clientIds, bienIds;
  if (!mission.empty()) {
    const QString clientId = textOf(mission.front(), QStringLiteral("client_id"));
    if (!clientId.isEmpty()) clientIds << clientId;
    bienIds = MissionContents::bienIds(textOf(mission.front(), QStringLiteral("biens")));
  }
  out.tables.emplace_back(QStringLiteral("clients"), rowsWhere(main, "clients", "id", clientIds, true));
  out.tables.emplace_back(QStringLiteral("biens"), rowsWhere(main, "biens", "id", bienIds, true));
  std::vector<SqlRow> profile;
  // Only one profile is taken: the first by rowid that is not deleted. The table is listed even
  // when it gives no row.
  if (main.tableExists(QStringLiteral("diagnostiqueur"))) {
    const bool deletable = main.columnNames(QStringLiteral("diagnostiqueur")).contains(QStringLiteral("deleted_at"));
    if (auto row = main.selectOne(QStringLiteral("SELECT * FROM diagnostiqueur") +
                                  (deletable ? QStringLiteral(" WHERE deleted_at IS NULL") : QString()) +
                                  QStringLiteral(" ORDER BY rowid LIMIT 1")))
      profile.push_back(std::move(*row));
  }
  out.tables.emplace_back(QStringLiteral("diagnostiqueur"), std::move(profile));
  for (const MainLink& link : mainLinks()) {
    // The ids come from the rows just read, so a deleted parent that was left out takes its
    // children out with it.
    const QStringList parents = idsOf(out.of(QString::fromLatin1(link.parent)));
    out.tables.emplace_back(QString::fromLatin1(link.table),
                            rowsWhere(main, link.table, link.column, parents, withDeleted));
  }
  return out;
}

QStringList MissionContents::dossierTables(SqliteDb& dossier) {
  // Limited to real tables in the order of the schema; SQLite's own sqlite_ tables are left out,
  // as their rows are not data of the dossier.
  QStringList tables;
  for (const SqlRow& row : dossier.select(QStringLiteral(
           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid")))
    tables << row.values[0].toString();
  return tables;
}

Json MissionContents::dossierRows(SqliteDb& dossier) {
  countRead();
  Json tables = Json::object();
  for (const QString& table : dossierTables(dossier)) {
    // A table without rows stays in the result as an empty array, so a reader can tell it from a
    // table that does not exist.
    Json out = Json::array();
    for (const SqlRow& row : dossier.select("SELECT * FROM " + SqliteDb::quoteIdentifier(table) + " ORDER BY rowid"))
      out.push_back(rowToJson(row));
    tables[table.toStdString()] = std::move(out);
  }
  return tables;
}

// With from "d/A", to "d/B" and documentsDir "/docs": "d/A/x.jpg" becomes "d/B/x.jpg", and
// "/old/d/A/x.jpg" becomes "/docs/d/B/x.jpg". The slash at the end of the prefix keeps
// "d/AB/x.jpg" out. Text that merely mentions the folder further on is unchanged, unless it starts
// like a full path.
QString MissionContents::FolderMove::moved(const QString& s) const {
  if (from.isEmpty()) return s;
  const QString prefix = from + '/';
  if (s.startsWith(prefix)) return to + '/' + s.mid(prefix.size());
  const int at = s.indexOf('/' + prefix);
  if (at > 0 && (s.startsWith('/') || s.startsWith(QLatin1String("file:"))))
    return documentsDir + '/' + to + '/' + s.mid(at + 1 + prefix.size());
  return s;
}

bool MissionContents::FolderMove::rewrite(Json& value) const {
  return rewriteTexts(value, [this](const QString& s) { return moved(s); });
}

void MissionContents::moveFolderPaths(SqliteDb& db, const FolderMove& move) {
  // One transaction spans all the tables, so that the paths do not end up half in the old folder
  // and half in the new one.
  SqliteTransaction tx(db);
  for (const QString& table : dossierTables(db)) {
    const QString quoted = SqliteDb::quoteIdentifier(table);
    // The rowid is selected first and lands in values[0]: the inner loop therefore starts at 1,
    // and the UPDATE finds its row even in a table without an id column.
    for (const SqlRow& row : db.select("SELECT rowid, * FROM " + quoted)) {
      for (size_t i = 1; i < row.values.size(); ++i) {
        if (row.values[i].typeId() != QMetaType::QString) continue;
        // Wrapping the cell as a JSON string lets rewriteTexts treat a plain path and a column of
        // JSON text alike.
        Json text = json::str(row.values[i].toString());
        if (!move.rewrite(text)) continue;
        db.execute("UPDATE " + quoted + " SET " + SqliteDb::quoteIdentifier(row.names[i]) + " = ? WHERE rowid = ?",
                   {json::qstr(text.get<std::string>()), row.values[0]});
      }
    }
  }
  tx.commit();
}

// Walks the value in depth and replaces each string that moved changes; object keys are left
// alone. A string that moved leaves as it is but that starts with "[" or "{" is tried as JSON and
// rewritten inside, so a list of photos stored as text is reached too. It is dumped again only
// when something in it changed, which keeps the original spelling of untouched text.
bool MissionContents::rewriteTexts(Json& v, const std::function<QString(const QString&)>& moved) {
  bool changed = false;
  if (v.is_string()) {
    const QString s = json::qstr(v.get<std::string>());
    const QString m = moved(s);
    if (m != s) {
      v = json::str(m);
      changed = true;
    } else if (s.startsWith('[') || s.startsWith('{')) {
      Json parsed = json::tryParse(s);
      if (!parsed.is_discarded() && rewriteTexts(parsed, moved)) {
        v = json::str(json::dump(parsed));
        changed = true;
      }
    }
  } else if (v.is_array() || v.is_object()) {
    // The recursive call stands before the "||": the other way round, the first change would stop
    // the remaining elements from being visited.
    for (Json& e : v) changed = rewriteTexts(e, moved) || changed;
  }
  return changed;
}

bool MissionContents::isDossierDatabaseFile(const QString& name) {
  // Only the last segment counts, and the journals count with the database: "x/dossier.db-wal" is
  // one, "dossier.db.pdf" is not.
  const QString file = name.section('/', -1);
  return file == QLatin1String("dossier.db") || (file.startsWith(QLatin1String("dossier.db")) && isJournal(file));
}

QStringList MissionContents::dossierFiles(const QString& dossierDir) {
  QStringList files;
  if (!QFileInfo(dossierDir).isDir()) return files;
  const QDir base(dossierDir);
  // Links are left out because they could lead to files outside the mission folder.
  QDirIterator it(dossierDir, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = base.relativeFilePath(path);
    if (QFileInfo(path).isSymLink() || isJournal(relative)) continue;
    // The whole relative path is compared, so this leaves out only the database at the top of the
    // folder; its rows are handled apart from the files.
    if (relative == QLatin1String("dossier.db")) continue;
    files << relative;
  }
  // Sorted so that the list does not depend on the order in which the file system returns entries.
  files.sort();
  return files;
}

// The certifications come first, then the insurance; a PDF named by several of them is listed
// once.
QStringList MissionContents::profilePdfs(const Json& profileRow) {
  QStringList out;
  const Json certifications = decoded(profileRow, "certifications_json");
  if (certifications.is_array())
    for (const Json& c : certifications)
      if (const QString path = profilePdf(c); !path.isEmpty() && !out.contains(path)) out << path;
  if (const QString path = profilePdf(decoded(profileRow, "assurance_json")); !path.isEmpty() && !out.contains(path))
    out << path;
  return out;
}

QString MissionContents::reportFile(const QString& documentsDir, const QString& missionFolder, const QString& stored) {
  if (stored.isEmpty()) return stored;
  if (stored.startsWith('/') || stored.startsWith(QLatin1String("file:"))) {
    // A full path written on another computer (or before Documents moved) names the file
    // of the same mission folder here.
    if (!DocumentsPaths::isDossierFile(missionFolder)) return stored;
    const QString marker = '/' + missionFolder + '/';
    const int at = stored.indexOf(marker);
    // With missionFolder "d/A" and documentsDir "/docs", "/old/d/A/r.pdf" becomes
    // "/docs/d/A/r.pdf". A path that does not pass through the mission folder, or whose remainder
    // is refused, is returned as stored, so the result can lie outside the folder; sentReportFile
    // checks for that.
    const std::optional<QString> inside = at < 0 ? std::nullopt : receivedReportFile(stored.mid(at + marker.size()), {});
    return inside && !inside->isEmpty() ? QDir::cleanPath(documentsDir + '/' + missionFolder + '/' + *inside) : stored;
  }
  if (!DocumentsPaths::isSafeRelative(stored) || !DocumentsPaths::isDossierFile(missionFolder)) return {};
  // A relative path may or may not already carry the mission folder: "r.pdf" and "d/A/r.pdf" both
  // give "/docs/d/A/r.pdf".
  return QDir::cleanPath(documentsDir + '/' +
                         (stored.startsWith(missionFolder + '/') ? stored : missionFolder + '/' + stored));
}

QString MissionContents::sentReportFile(const QString& documentsDir, const QString& missionFolder,
                                        const QString& stored) {
  const QString file = reportFile(documentsDir, missionFolder, stored);
  if (file.isEmpty() || !DocumentsPaths::isDossierFile(missionFolder)) return {};
  // Both paths are made absolute and cleaned before they are compared, so ".." segments are
  // resolved first. The final slash keeps a neighbour such as "d/AB" from passing for "d/A".
  const QString folder = QDir::cleanPath(QFileInfo(documentsDir).absoluteFilePath() + '/' + missionFolder) + '/';
  const QString path = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
  const QString relative = path.startsWith(folder) ? path.mid(folder.size()) : QString();
  // A file outside the folder has an empty relative path here, and a refused one is turned into an
  // empty string: both mean there is nothing to send.
  return receivedReportFile(relative, {}).value_or(QString());
}

// Returns the reason, in French, why the file cannot go along, or an empty string. The record is
// rewritten in either case: its file_uri becomes the path inside the mission folder, or empty when
// the file lies outside.
QString MissionContents::sendReportRecord(const QString& documentsDir, const QString& missionFolder, Json& record) {
  if (!record.is_object() || !record.contains("file_uri") || !record.at("file_uri").is_string()) return {};
  const QString stored = json::qstr(record.at("file_uri").get<std::string>());
  const QString sent = sentReportFile(documentsDir, missionFolder, stored);
  record["file_uri"] = json::str(sent);
  if (stored.isEmpty()) return {};
  // Looks for the file where the stored path leads, before judging the folder, so a missing file
  // is reported as missing even when its path also lies outside.
  if (!QFileInfo(reportFile(documentsDir, missionFolder, stored)).isFile())
    return QStringLiteral("fichier introuvable");
  return sent.isEmpty() ? QStringLiteral("fichier hors du dossier de la mission") : QString();
}

// Three outcomes: an empty string for a record without a file, nothing for a refused path,
// otherwise the path inside the mission folder. With senderFolder "d/A", "d/A/r.pdf" and
// "/x/d/A/r.pdf" both give "r.pdf", a bare "r.pdf" stays as it is, and "/x/d/B/r.pdf" is refused.
// Without a usable sender folder every full path is refused.
std::optional<QString> MissionContents::receivedReportFile(const QString& stored, const QString& senderFolder) {
  if (stored.isEmpty()) return QString();
  QString relative = stored;
  const bool full = stored.startsWith('/') || stored.startsWith(QLatin1String("file:"));
  if (!senderFolder.isEmpty() && DocumentsPaths::isDossierFile(senderFolder)) {
    const QString prefix = senderFolder + '/';
    const int at = stored.indexOf('/' + prefix);
    if (stored.startsWith(prefix))
      relative = stored.mid(prefix.size());
    else if (full && at >= 0)
      relative = stored.mid(at + 1 + prefix.size());
    else if (full)
      return std::nullopt;
  } else if (full) {
    return std::nullopt;
  }
  // A record that named the dossier's database would take it away when deleted.
  if (!DocumentsPaths::isSafeRelative(relative) || relative.endsWith('/') || isDossierDatabaseFile(relative))
    return std::nullopt;
  return relative;
}

// Replaces each file_uri by its path inside the mission folder and throws at the first one
// refused. The records before it are already rewritten by then, so after an exception the caller
// must not store this Json.
void MissionContents::takeReportFiles(Json& records, const QString& senderFolder, const char* refused) {
  if (!records.is_array()) return;
  for (Json& record : records) {
    if (!record.is_object() || !record.contains("file_uri") || !record.at("file_uri").is_string()) continue;
    const QString stored = json::qstr(record.at("file_uri").get<std::string>());
    const std::optional<QString> file = receivedReportFile(stored, senderFolder);
    if (!file) {
      const QString label = record.contains("label") && record.at("label").is_string()
                                ? json::qstr(record.at("label").get<std::string>())
                                : QString();
      throw std::runtime_error(QStringLiteral("%1 : le rapport « %2 » désigne un fichier hors du dossier de la "
                                              "mission (%3). Rien n'a été enregistré.")
                                   .arg(QString::fromUtf8(refused), label, stored.left(200))
                                   .toStdString());
    }
    record["file_uri"] = json::str(*file);
  }
}

namespace {

// The sizes are compared first to avoid reading files that must differ; the contents then go by in
// blocks of 1 MiB. A file that cannot be opened counts as different, so heldBeyond lists it
// instead of passing over it.
bool sameBytes(const QString& a, const QString& b) {
  QFile fa(a), fb(b);
  if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) return false;
  while (!fa.atEnd())
    if (fa.read(1 << 20) != fb.read(1 << 20)) return false;
  return true;
}

}  // namespace

QString MissionContents::countedRows(const QString& table, int count) {
  return table + (count == 1 ? QStringLiteral(" : 1 ligne") : QStringLiteral(" : %1 lignes").arg(count));
}

// Counts, table by table, the rows of older that newer lacks or holds in an earlier state. Rows
// that only newer has are not reported, so swapping the arguments asks another question.
QStringList MissionContents::rowsBeyond(SqliteDb& older, SqliteDb& newer) {
  QStringList out;
  const QStringList newerTables = dossierTables(newer);
  for (const QString& table : dossierTables(older)) {
    const QString quoted = SqliteDb::quoteIdentifier(table);
    const std::vector<SqlRow> rows = older.select("SELECT * FROM " + quoted);
    if (rows.empty()) continue;
    // Without the table in newer, all its rows count as beyond.
    if (!newerTables.contains(table)) {
      out << countedRows(table, int(rows.size()));
      continue;
    }
    const QStringList columns = newer.columnNames(table);
    // With both columns a row is judged by id and updated_at alone; otherwise its whole content
    // must appear in newer.
    const bool stamped = columns.contains(QStringLiteral("id")) && columns.contains(QStringLiteral("updated_at"));
    QHash<QString, QString> stamps;
    QSet<QString> newerRows;
    for (const SqlRow& row : newer.select("SELECT * FROM " + quoted)) {
      if (stamped) stamps.insert(textOf(row, QStringLiteral("id")), textOf(row, QStringLiteral("updated_at")));
      newerRows.insert(json::dump(rowToJson(row)));
    }
    int beyond = 0;
    for (const SqlRow& row : rows) {
      if (stamped && row.contains(QStringLiteral("updated_at"))) {
        const auto at = stamps.constFind(textOf(row, QStringLiteral("id")));
        // The stamps are compared as text, so they must be written in a form that sorts by time.
        // An id with stamp "5" here and "4" there counts as beyond; with equal stamps it does not,
        // even if other columns differ.
        if (at == stamps.constEnd() || *at < textOf(row, QStringLiteral("updated_at"))) ++beyond;
      } else if (!newerRows.contains(json::dump(rowToJson(row)))) {
        ++beyond;
      }
    }
    if (beyond > 0) out << countedRows(table, beyond);
  }
  return out;
}

// fileThere gives the full path of the counterpart of a relative file name, or an empty string
// when there is none. The result mixes file names with the row counts of rowsBeyond; an empty list
// means that nothing here is missing there.
QStringList MissionContents::heldBeyond(const QString& dir, const std::function<QString(const QString&)>& fileThere,
                                        SqliteDb* dossierThere) {
  QStringList out;
  for (const QString& file : dossierFiles(dir))
    if (const QString there = fileThere(file); there.isEmpty() || !sameBytes(dir + '/' + file, there)) out << file;
  const QString db = dir + '/' + QString::fromLatin1(DossierDb::kFileName);
  if (!QFileInfo(db).isFile()) return out;
  SqliteDb here(db, SqliteDb::OpenMode::ReadOnly);
  // A database here with no counterpart there is reported as a single entry, without counting its
  // rows.
  if (!dossierThere) {
    out << QStringLiteral("relevé");
    return out;
  }
  return out + rowsBeyond(here, *dossierThere);
}


QStringList MissionContents::keptBeforeTransfer(const QString& documentsDir, const QString& missionFolder) {
  if (!DocumentsPaths::isSafeRelative(missionFolder)) return {};
  const QFileInfo folder(DocumentsPaths::resolveUnder(documentsDir, missionFolder));
  const QString prefix = folder.fileName() + QString::fromLatin1(kKeptBeforeTransfer);
  QStringList out;
  for (const QString& name :
       QDir(folder.absolutePath()).entryList({prefix + '*'}, QDir::Dirs | QDir::NoSymLinks, QDir::Name))
    if (name.startsWith(prefix)) out << QDir(documentsDir).relativeFilePath(folder.absolutePath() + '/' + name);
  return out;
}

bool MissionContents::holdsNothingBeyond(const QString& olderDir, const QString& newerDir) {
  try {
    const QString newerDb = newerDir + '/' + QString::fromLatin1(DossierDb::kFileName);
    std::unique_ptr<SqliteDb> newer;
    // When the newer folder has no database the pointer stays null, and heldBeyond then reports
    // the one of the older folder.
    if (QFileInfo(newerDb).isFile()) newer = std::make_unique<SqliteDb>(newerDb, SqliteDb::OpenMode::ReadOnly);
    return heldBeyond(olderDir, [&newerDir](const QString& file) { return newerDir + '/' + file; }, newer.get())
        .isEmpty();
  } catch (const std::exception&) {
    // A database that cannot be opened or read counts as holding something, so a failure is not
    // mistaken for leave to drop the older copy.
    return false;
  }
}
