#include "features/shared/dossier_opening.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include "data/db/drift_db.h"
#include "data/dossier/descriptif_repository.h"
#include "data/dossier/dossier_db.h"
#include "features/termites/termites_providers.h"
#include "platform/background_pool.h"
#include "services/mission_dossier_folder.h"
#include "services/providers.h"
#include "shared/documents_paths.h"
#include "platform/error_text.h"

namespace {

const Provider<DossierOpening> dossierOpeningProvider{
    "dossierOpening", [](ProviderScope& scope) { return std::make_shared<DossierOpening>(scope); }};

DossierOpening::Opened openBeside(const QString& documents, const QString& relative, QThread* window) {
  DossierOpening::Opened opened;
  try {
    opened.dossier = DossierDb::open(documents, relative, [&](const std::shared_ptr<DossierDb>& dossier) {
      opened.descriptif = std::make_shared<DescriptifRepository>(dossier);
      opened.descriptif->reconcile();
    });
    // Its change events are the window's.
    opened.dossier->db().moveToThread(window);
  } catch (const std::exception&) {
    opened = {};
    opened.error = errorText(std::current_exception());
  }
  return opened;
}

}  // namespace

DossierOpening& DossierOpening::of(ProviderScope& scope) { return *scope.read(dossierOpeningProvider); }

DossierOpening::DossierOpening(ProviderScope& scope) : scope_(scope) {}

void DossierOpening::begin(const QString& missionId, Folder folder) {
  if (missionId.isEmpty() || underWay(missionId) || scope_.has(dossierDbProvider, missionId)) return;
  const QString documents = DocumentsPaths::root();
  QString relative;
  try {
    SqliteDb& mainDb = scope_.read(driftDbProvider)->db();
    if (folder == Folder::RecordIfNone) {
      relative = MissionDossierFolder::resolve(mainDb, missionId, documents);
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
  const QFuture<Opened> future =
      QtConcurrent::run(backgroundPool(), openBeside, documents, relative, QCoreApplication::instance()->thread());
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
  if (!opened.dossier) return;
  // A read since opened it itself: that one stays.
  if (!scope_.provide(dossierDbProvider, missionId, opened.dossier)) return;
  scope_.provide(descriptifRepoProvider, missionId, opened.descriptif);
}
