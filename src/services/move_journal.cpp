/*
 * Keeps folder renames under Documents in step with a database commit, which cannot cover them
 * itself. move() writes the list of moves to a file in the staging folder before it renames. The
 * destructor undoes the moves from memory unless keep() was called, so keep() belongs after the
 * commit. After a restart settle() reads the file, asks committed() whether the rows arrived, and
 * undoes the moves if not.
 */
#include "services/move_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include "data/db/sqlite_db.h"
#include "platform/error_text.h"
#include "services/backup_service.h"
#include "services/mission_contents.h"
#include "shared/documents_paths.h"
#include "shared/json.h"

namespace {

// The journal is read back from disk: only these tables are ever asked.
bool isJournalTable(const QString& table) {
  static const QStringList tables = {QStringLiteral("missions"), QStringLiteral("clients"), QStringLiteral("biens"),
                                     QStringLiteral("diagnostiqueur")};
  return tables.contains(table);
}

// Refuses a path that settle() would reject on reading the journal back, since one such entry
// keeps the whole journal from being settled.
QString relativeTo(const QString& documentsDir, const QString& absolute) {
  const QString relative = QDir(documentsDir).relativeFilePath(absolute);
  if (!DocumentsPaths::isSafeRelative(relative))
    throw std::runtime_error(("Mise en place impossible hors du dossier Documents : " + absolute).toStdString());
  return relative;
}

// QDir::rename does not replace an existing target, so whatever holds the place must be moved away
// first.
bool renameInto(const QString& from, const QString& to) {
  return QDir().mkpath(QFileInfo(to).absolutePath()) && QDir().rename(from, to);
}

}  // namespace

MoveJournal::MoveJournal(QString documentsDir, QString stagingDir, std::vector<Row> committedBy)
    : documentsDir_(std::move(documentsDir)), stagingDir_(std::move(stagingDir)), rows_(std::move(committedBy)) {}

MoveJournal::~MoveJournal() {
  if (kept_) return;
  // Last first, because a later move may fill the place an earlier one emptied.
  for (auto it = moves_.rbegin(); it != moves_.rend(); ++it)
    renameInto(DocumentsPaths::resolveUnder(documentsDir_, it->second),
               DocumentsPaths::resolveUnder(documentsDir_, it->first));
}

void MoveJournal::move(const QString& from, const QString& to) {
  // Noted before the rename: a kill between the two leaves an entry that settle() passes over, as
  // its source is still there.
  moves_.emplace_back(relativeTo(documentsDir_, from), relativeTo(documentsDir_, to));
  write();
  if (!renameInto(from, to)) {
    // Without this the destructor would move back something that never moved, as `to` may hold an
    // older folder.
    moves_.pop_back();
    throw std::runtime_error(("Mise en place impossible : " + to).toStdString());
  }
}

void MoveJournal::write() const {
  Json rows = Json::array();
  for (const Row& r : rows_)
    rows.push_back({{"table", r.table.toStdString()}, {"id", r.id.toStdString()}, {"updated_at", r.updatedAt.toStdString()}});
  Json moves = Json::array();
  for (const auto& [from, to] : moves_) moves.push_back({{"from", from.toStdString()}, {"to", to.toStdString()}});
  const QByteArray bytes = json::dump(Json{{"rows", std::move(rows)}, {"moves", std::move(moves)}}).toUtf8();
  const QString path = stagingDir_ + '/' + QString::fromLatin1(kFileName);
  // QSaveFile replaces the file only on commit, so a cut leaves the previous list or the new one,
  // never half of one.
  QSaveFile file(path);
  if (!QDir().mkpath(stagingDir_) || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
      !file.commit())
    throw std::runtime_error(("Écriture impossible : " + path + " (" + fileErrorText(file) + ")").toStdString());
}

// One absent row or differing stamp means not committed; an empty list of rows counts as
// committed.
bool MoveJournal::committed(SqliteDb& main, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    if (!isJournalTable(r.table)) return false;
    // A table name cannot be bound as a parameter, hence the check against the fixed list before
    // it joins the SQL text.
    const QVariant stamp = main.scalar("SELECT updated_at FROM " + r.table + " WHERE id = ?", {r.id});
    if (!stamp.isValid() || (!r.updatedAt.isEmpty() && stamp.toString() != r.updatedAt)) return false;
  }
  return true;
}

bool MoveJournal::settle(const QString& documentsDir, const QString& stagingDir, SqliteDb& main) {
  QFile file(stagingDir + '/' + QString::fromLatin1(kFileName));
  if (file.exists()) {
    if (!file.open(QIODevice::ReadOnly)) return false;
    const Json journal = json::tryParse(file.readAll());
    file.close();
    // Returning false keeps the staging folder, which may hold the only copy of what was set
    // aside.
    if (!journal.is_object() || !journal.value("rows", Json()).is_array() || !journal.value("moves", Json()).is_array())
      return false;
    std::vector<Row> rows;
    for (const Json& r : journal.at("rows"))
      rows.push_back({json::text(r, "table"), json::text(r, "id"), json::text(r, "updated_at")});
    std::vector<std::pair<QString, QString>> moves;
    for (const Json& m : journal.at("moves")) {
      const QString from = json::text(m, "from"), to = json::text(m, "to");
      // Every path is checked before the first rename, so a bad entry leaves all the moves as they
      // are.
      if (!DocumentsPaths::isSafeRelative(from) || !DocumentsPaths::isSafeRelative(to)) return false;
      moves.emplace_back(from, to);
    }
    if (!committed(main, rows)) {
      bool whole = true;
      // Example: move 0 took D to S/old, move 1 took S/new to D. Move 1 is undone first: a mission
      // records D, but move 0 started from D, so givesBack holds and D returns to S/new. Move 0
      // then brings S/old back to D.
      for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
        const QString from = DocumentsPaths::resolveUnder(documentsDir, it->first);
        const QString to = DocumentsPaths::resolveUnder(documentsDir, it->second);
        if (!QFileInfo::exists(to) || QFileInfo::exists(from)) continue;  // never made, or already back
        // A folder a mission records goes only to give back the one set aside before it.
        const bool givesBack = std::any_of(moves.begin(), it.base() - 1, [&](const auto& m) { return m.first == it->second; });
        const bool recorded =
            main.scalar("SELECT 1 FROM missions WHERE dossier_path = ? LIMIT 1", {it->second}).isValid();
        // A move that cannot be undone does not stop the others; the next settle() skips those
        // already back and tries the rest.
        if ((recorded && !givesBack) || !renameInto(to, from)) whole = false;
      }
      if (!whole) return false;
    }
  }
  // After a commit this also deletes what was set aside inside the staging folder.
  return QDir(stagingDir).removeRecursively();
}

void MoveJournal::settleAll(const QString& documentsDir, const QString& stagingRoot, SqliteDb& main) {
  for (const QString& name : QDir(stagingRoot).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
    // What an earlier version set aside there stays.
    if (name != QLatin1String("remplaces")) settle(documentsDir, stagingRoot + '/' + name, main);
  // rmdir removes only an empty folder, so the root stays while a folder that settle() kept is in
  // it.
  QDir().rmdir(stagingRoot);
}

void cleanInterruptedMoves(const QString& documentsDir, SqliteDb& main) {
  // A move under way looks the same here as an abandoned one and would be undone.
  for (const char* root :
       {MissionContents::kImportStaging, MissionContents::kCompareStaging, MissionContents::kTransferStaging})
    MoveJournal::settleAll(documentsDir, DocumentsPaths::resolveUnder(documentsDir, QString::fromLatin1(root)), main);
  BackupService::removeLeftovers(documentsDir);
}
