#include "features/shared/dossier_opening.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include "data/db/drift_db.h"
#include "data/dossier/descriptif_repository.h"
#include "data/dossier/dossier_db.h"
#include "features/missions/missions_repository.h"
#include "features/termites/termites_providers.h"
#include "platform/background_pool.h"
#include "services/mission_dossier_folder.h"
#include "services/providers.h"
#include "shared/clock.h"
#include "shared/documents_paths.h"
#include "platform/error_text.h"

namespace {

const Provider<DossierOpening> dossierOpeningProvider{
    "dossierOpening", [](ProviderScope& scope) { return std::make_shared<DossierOpening>(scope); }};

// A visit started at `startedAt`, written on a connection of its own in one transaction:
// the timer started unless it runs, the folder recorded unless there is one. Returns the folder.
QString writeVisit(const QString& mainPath, const QString& missionId, const QString& startedAt,
                   TableChanges& written) {
  DriftDb own(mainPath);
  SqliteDb& db = own.db();
  QObject::connect(&db, &SqliteDb::changed, [&written](const TableChanges& changes) { written.merge(changes); });
  QString relative;
  {
    SqliteTransaction transaction(db);
    MissionsRepository missions(own);
    const auto mission = missions.byId(missionId);
    if (mission && !mission->timerStart) missions.timerStart(missionId, startedAt);
    relative = MissionDossierFolder::resolve(db, missionId);
    transaction.commit();
  }
  db.flushChanges();
  return relative;
}

// visit: the main database's file and the instant, when the visit's start is written here first.
DossierOpening::Opened openBeside(const QString& documents, QString relative, QThread* window,
                                  const DossierOpening::Visit& visit, const QString& missionId) {
  DossierOpening::Opened opened;
  opened.visitAsked = !visit.mainPath.isEmpty();
  opened.startedAt = visit.startedAt;
  try {
    if (opened.visitAsked) {
      relative = writeVisit(visit.mainPath, missionId, visit.startedAt, opened.written);
      opened.visitWritten = true;
    }
    opened.dossier = DossierDb::open(documents, relative, [&](const std::shared_ptr<DossierDb>& dossier) {
      opened.descriptif = std::make_shared<DescriptifRepository>(dossier);
      opened.descriptif->reconcile();
      // Its change events are the window's. Moved before a restore on the window's thread
      // can see it among the open dossiers and close it.
      dossier->db().moveToThread(window);
    });
  } catch (const std::exception&) {
    opened.dossier.reset();
    opened.descriptif.reset();
    opened.error = errorText(std::current_exception());
  }
  return opened;
}

}  // namespace

DossierOpening& DossierOpening::of(ProviderScope& scope) { return *scope.read(dossierOpeningProvider); }

DossierOpening::DossierOpening(ProviderScope& scope) : scope_(scope) {}

void DossierOpening::begin(const QString& missionId, Folder folder) {
  if (missionId.isEmpty() || underWay(missionId) || scope_.has(dossierDbProvider, missionId)) return;
  QString relative;
  try {
    SqliteDb& mainDb = scope_.read(driftDbProvider)->db();
    if (folder == Folder::RecordIfNone) {
      relative = MissionDossierFolder::resolve(mainDb, missionId);
    } else {
      // A mission whose folder is not recorded yet gets it on its first read: merely shown,
      // the mission is not written.
      const auto row = mainDb.selectOne(
          "SELECT dossier_path FROM missions WHERE id = ? AND dossier_path IS NOT NULL AND dossier_path != ''",
          {missionId});
      if (!row) return;
      relative = row->value("dossier_path").toString();
    }
  } catch (const std::exception&) {
    return;
  }
  start(missionId, relative, Visit{});
}

void DossierOpening::beginVisit(const QString& missionId) {
  if (missionId.isEmpty()) return;
  const std::shared_ptr<DriftDb> main = scope_.read(driftDbProvider);
  const QString path = main->path();
  if (!underWay(missionId) && !scope_.has(dossierDbProvider, missionId) && !path.isEmpty() &&
      !path.startsWith(QLatin1Char(':')) && QFileInfo::exists(path))
    return start(missionId, {}, {path, timestamps::isoUtcNow()});
  auto& missions = *scope_.read(missionsRepositoryProvider);
  const auto mission = missions.byId(missionId);
  if (mission && !mission->timerStart) missions.timerStart(missionId);
  begin(missionId, Folder::RecordIfNone);
}

void DossierOpening::start(const QString& missionId, const QString& relative, const Visit& visit) {
  const QFuture<Opened> future = QtConcurrent::run(backgroundPool(), openBeside, DocumentsPaths::root(), relative,
                                                   QCoreApplication::instance()->thread(), visit, missionId);
  const quint64 serial = ++serial_;
  opening_.insert(missionId, {future, serial});
  auto* watcher = new QFutureWatcher<Opened>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, missionId, serial] {
    watcher->deleteLater();
    // Taken already by a read that could not wait.
    if (!opening_.contains(missionId) || opening_.value(missionId).serial != serial) return;
    opening_.remove(missionId);
    handOver(missionId, watcher->result());
    Q_EMIT finished(missionId);
  });
  watcher->setFuture(future);
}

bool DossierOpening::finishNow(const QString& missionId) {
  const auto it = opening_.constFind(missionId);
  if (it == opening_.cend()) return false;
  QFuture<Opened> future = it->future;
  opening_.erase(it);
  future.waitForFinished();
  handOver(missionId, future.result());
  // The pages waiting hear of it at the next turn.
  QMetaObject::invokeMethod(this, [this, missionId] { Q_EMIT finished(missionId); }, Qt::QueuedConnection);
  return true;
}

void DossierOpening::handOver(const QString& missionId, const Opened& opened) {
  if (opened.visitAsked) {
    try {
      if (opened.visitWritten) {
        // What follows the window's connection reads the mission again.
        scope_.read(driftDbProvider)->db().noteWrittenElsewhere(opened.written);
      } else {
        // Not written beside (the file busy, the connection refused): the timer is started
        // here, at the tap's instant; the folder is recorded by the first read of the dossier.
        auto& missions = *scope_.read(missionsRepositoryProvider);
        const auto mission = missions.byId(missionId);
        if (mission && !mission->timerStart) missions.timerStart(missionId, opened.startedAt);
      }
    } catch (const std::exception&) {
      // the mission's page and the dossier's read show the error where they read
    }
  }
  if (!opened.dossier) return;
  // A read since opened it itself: that one stays.
  if (!scope_.provide(dossierDbProvider, missionId, opened.dossier)) return;
  scope_.provide(descriptifRepoProvider, missionId, opened.descriptif);
}
