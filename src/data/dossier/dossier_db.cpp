#include "data/dossier/dossier_db.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>
#include <stdexcept>

#include "data/dossier/dossier_migrations.h"
#include "shared/data_hold.h"
#include "shared/documents_paths.h"

namespace {

// Every dossier open in this process, for AllClosed.
struct OpenDossiers {
  std::mutex mutex;
  std::vector<std::weak_ptr<DossierDb>> list;
};

OpenDossiers& openDossiers() {
  static OpenDossiers open;
  return open;
}

}  // namespace

const std::vector<QString>& DossierDb::companionSuffixes() {
  static const std::vector<QString> suffixes{QStringLiteral("-wal"), QStringLiteral("-shm"),
                                             QStringLiteral("-journal")};
  return suffixes;
}

void DossierDb::prepare(SqliteDb& db) {
  // A keystroke's autosave commits on the window's thread: in the log, a commit is
  // one append and one flush instead of a rollback journal, the file and two
  // flushes. Each commit still reaches the disk before it returns (FULL): what was
  // typed survives a crash of the application and a power cut alike.
  // Best effort: a file another connection holds stays in its own mode.
  try {
    db.setJournalMode(QStringLiteral("WAL"));
  } catch (const SqliteError&) {
  }
  db.exec(QStringLiteral("PRAGMA synchronous = FULL"));
}

std::shared_ptr<DossierDb> DossierDb::open(const QString& documentsDir, const QString& relativePath,
                                           const std::function<void(const std::shared_ptr<DossierDb>&)>& prepared) {
  return openOne(documentsDir, relativePath, prepared, true);
}

std::shared_ptr<DossierDb> DossierDb::openAside(const QString& documentsDir, const QString& relativePath) {
  return openOne(documentsDir, relativePath, {}, false);
}

std::shared_ptr<DossierDb> DossierDb::openOne(const QString& documentsDir, const QString& relativePath,
                                              const std::function<void(const std::shared_ptr<DossierDb>&)>& prepared,
                                              bool listed) {
  // A restore closes every open dossier first: it waits until this one is open and prepared.
  OpenDossiers& open = openDossiers();
  const std::lock_guard lock(open.mutex);
  const QString dir = DocumentsPaths::resolveUnder(documentsDir, relativePath);
  // While a restore holds the data, a dossier opened for the first time writes nothing
  // into Documents: a folder or file not there is not made, and the file in place keeps
  // its journal mode (the log would be two more files).
  const bool held = DataHold::refusesCommits();
  if (held && !QFileInfo(dir + '/' + kFileName).isFile()) DataHold::refuseFileWrites();
  if (!held && !QDir().mkpath(dir))
    throw std::runtime_error(("Création du dossier impossible : " + dir).toStdString());
  auto db = std::make_unique<SqliteDb>(dir + '/' + kFileName,
                                       held ? SqliteDb::OpenMode::ReadWrite : SqliteDb::OpenMode::ReadWriteCreate);
  // Nor is a file of an older version brought to this one: it is not opened, untouched.
  if (held && db->userVersion() < DossierMigrations::kVersion) DataHold::refuseFileWrites();
  DossierMigrations::migrate(*db);
  if (held)
    db->exec(QStringLiteral("PRAGMA synchronous = FULL"));
  else
    prepare(*db);
  // A screen of one room, zone, sample, appliance or finding follows only the writes of its own rows.
  for (const char* table : {"pieces_mesures", "zpso_amiante", "prelevement_amiante", "gaz_appareils", "termites_constats"})
    db->trackKey(QString::fromLatin1(table), QStringLiteral("id"));
  std::shared_ptr<DossierDb> dossier(new DossierDb(std::move(db), dir));
  if (prepared) prepared(dossier);
  std::erase_if(open.list, [](const std::weak_ptr<DossierDb>& d) { return d.expired(); });
  if (listed) open.list.push_back(dossier);
  return dossier;
}

DossierDb::~DossierDb() { close(); }

bool DossierDb::mentions(const QString& text) {
  const auto tables =
      db_->select("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
  for (const SqlRow& table : tables) {
    const QString name = table.values[0].toString();
    QStringList cells;
    for (const QString& column : db_->columnNames(name))
      cells << "instr(CAST(" + SqliteDb::quoteIdentifier(column) + " AS TEXT), ?1) > 0";
    if (cells.isEmpty()) continue;
    const QString sql = "SELECT 1 FROM " + SqliteDb::quoteIdentifier(name) + " WHERE " + cells.join(" OR ") + " LIMIT 1";
    if (db_->selectOne(sql, {text})) return true;
  }
  return false;
}

void DossierDb::close() {
  if (!db_->isOpen()) return;
  // At rest the file is one file again, so that a copy of it alone holds everything
  // (the log is written back first). Another connection still open keeps the log;
  // its last close writes it back.
  try {
    db_->setJournalMode(QStringLiteral("DELETE"));
  } catch (const SqliteError&) {
  }
  db_->close();
}

DossierDb::AllClosed::AllClosed(const QString& under) {
  OpenDossiers& open = openDossiers();
  const std::lock_guard lock(open.mutex);
  const QString folder = QDir::cleanPath(under);
  const auto inFolder = [&](const DossierDb& dossier) {
    const QString dir = QDir::cleanPath(dossier.dir());
    return under.isEmpty() || dir == folder || dir.startsWith(folder + '/');
  };
  for (const std::weak_ptr<DossierDb>& weak : open.list)
    if (const std::shared_ptr<DossierDb> dossier = weak.lock(); dossier && dossier->isOpen() && inFolder(*dossier)) {
      dossier->close();
      closed_.push_back(dossier);
    }
}

DossierDb::AllClosed::~AllClosed() {
  // Part of the restore: the files in place are brought to this version's schema.
  const DataHold::Restoring restoring;
  for (const std::weak_ptr<DossierDb>& weak : closed_) {
    const std::shared_ptr<DossierDb> dossier = weak.lock();
    if (!dossier || dossier->isOpen()) continue;
    try {
      SqliteDb& db = *dossier->db_;
      db.reopen();
      DossierMigrations::migrate(db);
      prepare(db);
    } catch (const std::exception&) {
      dossier->db_->close();
    }
  }
}
