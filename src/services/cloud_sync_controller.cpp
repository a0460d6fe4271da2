/*
 * Keeps the local database in step with other devices by exchanging whole-database snapshots
 * through a cloud. Two backends share one callback contract, and the controller chains their
 * calls: a check compares the newest foreign snapshot with the last sync time, a push uploads a
 * local snapshot and prunes this device's older ones, a merge downloads the foreign one for the
 * caller to merge. The busy_ flag spans a whole chain, so its last callback has to clear it. Once
 * prepareMerge() has handed over a file, the flag stays set until the caller reports back through
 * onMergeDone() or onMergeLeft(). init() restores the settings and times these decisions rest on.
 */
#include "services/cloud_sync_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QUuid>

#include <utility>

#include <algorithm>

#include "data/db/database_bootstrap.h"
#include "data/db/sqlite_db.h"
#include "platform/platform.h"
#include "platform/preference_store.h"
#include "services/backup_job.h"
#include "services/google_drive.h"
#include "shared/clock.h"
#include "shared/data_hold.h"
#include "shared/documents_paths.h"

namespace {

// Keys under which init() finds the values again at the next start: renaming one makes the stored
// value unread, so its default comes back (disabled, drive, a new device id, no last sync).
const char* const kSyncEnabledKey = "sync_enabled";
const char* const kSyncDestinationKey = "sync_destination";
const char* const kSyncDeviceIdKey = "sync_device_id";
const char* const kSyncLastKey = "sync_last_ts";
const char* const kSyncNotSentKey = "sync_not_sent";
const char* const kNotConnected = "Google Drive non connecté";
const char* const kNoICloud = "iCloud n'est pas disponible sur cet ordinateur.";
const char* const kNoSnapshot = "la copie de la base n'a pas pu être faite";

// Answers on the next event-loop turn; dropped when the context is gone.
void syncLater(const QObject* context, std::function<void()> f) {
  // The cast is needed because invokeMethod takes a non-const object. Without a context the
  // application object carries the call, so it is still delivered.
  QObject* target = context ? const_cast<QObject*>(context) : QCoreApplication::instance();
  QMetaObject::invokeMethod(target, std::move(f), Qt::QueuedConnection);
}

}  // namespace

// ---- the clouds ----

void DriveSyncCloud::list(const QObject* context, std::function<void(QList<SyncSnapshot>)> done) {
  QPointer<const QObject> guard(context);
  // The token may come after the context is gone, so the guard is tested first, and done is then
  // not called at all. A missing token answers with an empty list, since this callback has no
  // place for an error.
  tokens_([guard, done](std::optional<QString> token) {
    if (!guard) return;
    if (!token || token->isEmpty()) return done({});
    listDriveFiles(*token, guard, [done](QList<DriveFile> files) {
      QList<SyncSnapshot> out;
      for (const DriveFile& f : files) {
        if (!f.name.startsWith("sync_")) continue;
        // An unreadable date is kept as nullopt, which newestForeign() counts as the epoch and so
        // does not pick. The Drive id becomes the locator, because Drive allows several files of
        // the same name.
        const QDateTime date = timestamps::parseIso(f.createdTime);
        out << SyncSnapshot{f.name, date.isValid() ? std::optional<QDateTime>(date) : std::nullopt, f.id};
      }
      done(out);
    });
  });
}

void DriveSyncCloud::upload(const QString& file, const QString& name, const QObject* context,
                            std::function<void(QString, QString)> done) {
  QPointer<const QObject> guard(context);
  tokens_([guard, file, name, done](std::optional<QString> token) {
    if (!guard) return;
    if (!token || token->isEmpty()) return done({}, QString::fromUtf8(kNotConnected));
    uploadFileToDrive(*token, file, name, guard, [done](std::optional<QString> id, QString error) {
      // The presence of an id decides the outcome: with one, any error text is dropped; without
      // one, the locator is empty and the error is passed on.
      done(id.value_or(QString()), id ? QString() : error);
    });
  });
}

void DriveSyncCloud::download(const SyncSnapshot& snapshot, const QString& destination, const QObject* context,
                              std::function<void(QString)> done) {
  QPointer<const QObject> guard(context);
  tokens_([guard, snapshot, destination, done](std::optional<QString> token) {
    if (!guard) return;
    if (!token || token->isEmpty()) return done(QString::fromUtf8(kNotConnected));
    downloadDriveFileTo(*token, snapshot.locator, destination, guard,
                        [done](bool, QString error) { done(error); });
  });
}

void DriveSyncCloud::remove(const SyncSnapshot& snapshot, const QObject* context, std::function<void()> done) {
  QPointer<const QObject> guard(context);
  tokens_([guard, snapshot, done](std::optional<QString> token) {
    if (!guard) return;
    // Answers even without a token, because pruneOwn() counts the answers and would otherwise not
    // reach its end.
    if (!token || token->isEmpty()) return done();
    // Whether the deletion worked is not passed on: a snapshot that stays on the drive is listed
    // again, and tried again, at the next prune.
    deleteDriveFile(*token, snapshot.locator, guard, [done](bool) { done(); });
  });
}

// The iCloud answers go through the event loop, so callers see the same order as with Drive: done
// runs after the call has returned. An empty list means nothing foreign to merge, while an upload
// ends with an error and so in the notSent state.
void ICloudSyncCloud::list(const QObject* context, std::function<void(QList<SyncSnapshot>)> done) {
  syncLater(context, [done] { done({}); });
}

void ICloudSyncCloud::upload(const QString&, const QString&, const QObject* context,
                             std::function<void(QString, QString)> done) {
  syncLater(context, [done] { done({}, QString::fromUtf8(kNoICloud)); });
}

void ICloudSyncCloud::download(const SyncSnapshot&, const QString&, const QObject* context,
                               std::function<void(QString)> done) {
  syncLater(context, [done] { done(QString::fromUtf8(kNoICloud)); });
}

void ICloudSyncCloud::remove(const SyncSnapshot&, const QObject* context, std::function<void()> done) {
  syncLater(context, done);
}

// ---- the controller ----

CloudSyncController::Deps CloudSyncController::defaultDeps(TokenSource tokens) {
  Deps deps;
  // Both backends are created once and kept by the lambda. The choice is made at each call, so a
  // changed destination takes effect without rebuilding the controller.
  auto drive = std::make_shared<DriveSyncCloud>(std::move(tokens));
  auto icloud = std::make_shared<ICloudSyncCloud>();
  deps.cloud = [drive, icloud](SyncDestination d) -> std::shared_ptr<SyncCloud> {
    if (d == SyncDestination::icloud) return icloud;
    return drive;
  };
  deps.localChangedAt = []() -> std::optional<QDateTime> {
    // The last change by the stamps its rows carry: the file's own time also moves when
    // SQLite checkpoints its log at exit, or when a copy or an upgrade rewrites it.
    const QString path = DatabaseBootstrap(DocumentsPaths::root()).dbPath();
    if (!QFileInfo::exists(path)) return std::nullopt;
    try {
      SqliteDb db(path, SqliteDb::OpenMode::ReadOnly);
      QStringList latest;
      // The tables are read from the schema, so a new table with one of the two stamp columns
      // counts without any change here. Two tables, one with both columns and one with updated_at,
      // give three SELECTs joined by UNION ALL, and the outer MAX keeps the latest stamp.
      for (const SqlRow& row :
           db.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))) {
        const QString table = row.values[0].toString();
        const QStringList columns = db.columnNames(table);
        for (const QString& column : {QStringLiteral("updated_at"), QStringLiteral("deleted_at")})
          if (columns.contains(column))
            latest << QStringLiteral("SELECT MAX(%1) AS t FROM %2").arg(column, SqliteDb::quoteIdentifier(table));
      }
      if (latest.isEmpty()) return std::nullopt;
      // Empty tables yield NULL, which MAX skips; if all are empty the text is empty and no date
      // comes out. Stamps stored as text are compared as strings, so their order follows time only
      // while they share one format.
      const QDateTime at =
          timestamps::parseIso(db.scalar("SELECT MAX(t) FROM (" + latest.join(" UNION ALL ") + ")").toString());
      return at.isValid() ? std::optional<QDateTime>(at) : std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  deps.makeSnapshot = [](const QObject* context, std::function<void(std::optional<QString>)> done) {
    BackupJob::Handlers handlers;
    // An empty archive path stands for a failed copy and is turned into nullopt, which is what
    // runPush() and prepareMerge() test.
    handlers.done = [done](const BackupJob::Result& made) {
      done(made.archive.isEmpty() ? std::nullopt : std::optional<QString>(made.archive));
    };
    BackupJob::start(BackupJob::Kind::databaseOnly, DocumentsPaths::root(), context, std::move(handlers));
  };
  deps.tempDir = QDir::tempPath();
  return deps;
}

CloudSyncController::CloudSyncController(Deps deps, QObject* parent)
    : SyncController(parent), deps_(std::move(deps)) {}

void CloudSyncController::init() {
  try {
    PreferenceStore& prefs = Platform::preferences();
    enabled_ = prefs.getBool(kSyncEnabledKey).value_or(false);
    // Only the exact text "icloud" selects iCloud; an absent or unknown value falls back to Drive.
    destination_ = prefs.getString(kSyncDestinationKey) == QStringLiteral("icloud") ? SyncDestination::icloud
                                                                                      : SyncDestination::drive;
    deviceId_ = prefs.getString(kSyncDeviceIdKey).value_or(QString());
    if (deviceId_.isEmpty()) {
      // The first eight characters of a UUID are its first hexadecimal group, so no dash gets in.
      // The id is stored at once so that the next start finds the same one.
      deviceId_ = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
      prefs.setString(kSyncDeviceIdKey, deviceId_);
    }
    const QDateTime last = timestamps::parseIso(prefs.getString(kSyncLastKey).value_or(QString()));
    lastSync_ = last.isValid() ? std::optional<QDateTime>(last) : std::nullopt;
    notSent_ = prefs.getString(kSyncNotSentKey).value_or(QString());
    state_ = enabled_ ? SyncState::idle : SyncState::disabled;
  } catch (const std::exception&) {
    state_ = SyncState::disabled;
  }
  Q_EMIT changed();
}

// The entry points return silently when this is false, except prepareMerge(), which still answers
// with nullopt. onMergeDone() does not ask it, because busy_ is still set from the merge.
bool CloudSyncController::mayStart() const { return enabled_ && !busy_ && !DataHold::held(); }

void CloudSyncController::set(SyncState state, const QString& message) {
  state_ = state;
  message_ = message;
  Q_EMIT changed();
}

// A device that has never synchronised compares as 1970, so any later date counts as new.
QDateTime CloudSyncController::lastSyncOrEpoch() const {
  return lastSync_.value_or(QDateTime::fromMSecsSinceEpoch(0));
}

void CloudSyncController::saveLastSync() {
  const QDateTime now = Clock::nowDateTime();
  lastSync_ = now;
  Platform::preferences().setString(kSyncLastKey, timestamps::isoLocal(Clock::fromDateTime(now)));
}

// The comparison is strict and starts at the epoch, so an undated snapshot cannot win and a
// returned one has a date; runCheck() dereferences it without a test. With foreign snapshots at
// 10:00 and 11:00 and an own one at 12:00, the 11:00 one is returned.
std::optional<SyncSnapshot> CloudSyncController::newestForeign(const QList<SyncSnapshot>& list) const {
  QDateTime best = QDateTime::fromMSecsSinceEpoch(0);
  std::optional<SyncSnapshot> found;
  for (const SyncSnapshot& s : list) {
    if (s.name == snapshotName()) continue;
    const QDateTime date = s.date.value_or(QDateTime::fromMSecsSinceEpoch(0));
    if (date > best) {
      best = date;
      found = s;
    }
  }
  return found;
}

void CloudSyncController::setNotSent(const QString& cause) {
  notSent_ = cause;
  // Kept across restarts: the time a merge recorded would otherwise read as sent.
  if (cause.isEmpty()) Platform::preferences().remove(kSyncNotSentKey);
  else Platform::preferences().setString(kSyncNotSentKey, cause);
}

// A recorded send failure takes precedence over "À jour", whichever path leads here.
void CloudSyncController::setInStep() {
  if (notSent_.isEmpty()) set(SyncState::idle, QStringLiteral("À jour"));
  else set(SyncState::notSent, QStringLiteral("Modifications de cet appareil non envoyées : ") + notSent_);
}

void CloudSyncController::autoSync() {
  if (!mayStart()) return;
  busy_ = true;
  runCheck(
      [this] {
        // A foreign change must be merged first; nothing newer leaves the check running
        // while this device's changes go, then checks again.
        if (state_ != SyncState::checking) {
          busy_ = false;
          return;
        }
        // The second check settles the displayed state. If the push failed, notSent_ is still set,
        // so with nothing newer from elsewhere it ends on notSent and not on idle.
        runPush([this] { runCheck([this] { busy_ = false; }); });
      },
      true);
}

void CloudSyncController::checkRemote() {
  if (!mayStart()) return;
  busy_ = true;
  runCheck([this] { busy_ = false; });
}

void CloudSyncController::pushSnapshot() {
  if (!mayStart()) return;
  busy_ = true;
  runPush([this] { busy_ = false; });
}

// Calls then on the disabled path and after the list has been judged, even when judging threw,
// since callers clear busy_ there.
void CloudSyncController::runCheck(std::function<void()> then, bool pushNext) {
  if (!enabled_) return then();
  set(SyncState::checking, message_);
  deps_.cloud(destination_)->list(this, [this, then, pushNext](QList<SyncSnapshot> list) {
    try {
      const std::optional<SyncSnapshot> best = newestForeign(list);
      // With a last sync at 10:00, a foreign snapshot of 09:00 changes nothing. One of 11:00 is a
      // conflict if a local row changed at 10:30, and merely available if the latest local change
      // was at 09:30.
      if (!best || *best->date <= lastSyncOrEpoch()) {
        // With pushNext the state stays at checking, which is how autoSync() recognises that it
        // may push.
        if (!pushNext) setInStep();
      } else {
        const std::optional<QDateTime> local = deps_.localChangedAt();
        if (local && *local > lastSyncOrEpoch())
          set(SyncState::conflict, QStringLiteral("Conflit : cet appareil et un autre ont été modifiés"));
        else
          set(SyncState::available, QStringLiteral("Modifications disponibles depuis un autre appareil"));
      }
    } catch (const std::exception&) {
      set(SyncState::error, QStringLiteral("Vérification impossible"));
    }
    then();
  });
}

// Without force or an earlier failure, only a local change later than the last sync is sent: with
// a sync at 10:00, a change at 09:50 is skipped and one at 10:05 goes. A skipped push leaves the
// state as it was.
void CloudSyncController::runPush(std::function<void()> then, bool force) {
  if (!enabled_) return then();
  const std::optional<QDateTime> local = deps_.localChangedAt();
  // A push that failed is sent again whatever the dates: the time recorded by a merge
  // does not mean the drive holds what this device kept.
  if (!force && notSent_.isEmpty() && (!local || *local <= lastSyncOrEpoch())) return then();
  // Tried again at the next synchronisation; until then nothing says "À jour".
  const auto failed = [this, then](const QString& cause) {
    setNotSent(cause.isEmpty() ? QStringLiteral("envoi refusé") : cause);
    setInStep();
    then();
  };
  deps_.makeSnapshot(this, [this, then, failed](std::optional<QString> made) {
    if (!made) return failed(QString::fromUtf8(kNoSnapshot));
    const QString archive = *made;
    deps_.cloud(destination_)->upload(archive, snapshotName(), this, [this, archive, then, failed](QString locator,
                                                                                                  QString error) {
      // The archive served only for this upload, so it is removed before the result is looked at
      // and neither outcome leaves it behind.
      QFile::remove(archive);
      if (!error.isEmpty()) return failed(error);
      // The failure record and the sync time move only after a successful upload; after a failed
      // one the same changes still count as unsent. The chain goes on through pruneOwn(), so it
      // stays busy until the pruning is over.
      setNotSent({});
      saveLastSync();
      pruneOwn(locator, then);
    });
  });
}

// Every push adds a file on the drive: the older snapshots of this device go.
void CloudSyncController::pruneOwn(const QString& keep, std::function<void()> then) {
  // One backend is held for the listing and the removals, so a destination changed in between
  // cannot send a locator to the other cloud.
  auto cloud = deps_.cloud(destination_);
  cloud->list(this, [this, cloud, keep, then](QList<SyncSnapshot> list) {
    // Snapshots of one device share a name, so the locator tells the new one apart. With no
    // locator to keep, nothing is removed, as the fresh upload could not be told from the old
    // ones.
    QList<SyncSnapshot> older;
    for (const SyncSnapshot& s : list)
      if (s.name == snapshotName() && s.locator != keep && !keep.isEmpty()) older << s;
    // The removals answer separately and share this countdown: with three older snapshots it goes
    // 3, 2, 1, 0 and the last answer calls then. An empty list has to return first, since no
    // answer would ever come.
    auto remaining = std::make_shared<int>(int(older.size()));
    if (older.isEmpty()) return then();
    for (const SyncSnapshot& s : older)
      cloud->remove(s, this, [remaining, then] {
        if (--*remaining == 0) then();
      });
  });
}

void CloudSyncController::prepareMerge(const QObject* context, FileCallback done) {
  QPointer<const QObject> guard(context);
  // A null guard alone could mean either no context or a destroyed one. Only the second suppresses
  // the answer.
  const bool hasContext = context != nullptr;
  auto answer = [guard, hasContext, done](std::optional<QString> file) {
    if ((!hasContext || guard) && done) done(file);
  };
  if (!mayStart()) return syncLater(this, [answer] { answer(std::nullopt); });
  busy_ = true;
  // Kept so that onMergeLeft() can put back what was shown before the merge began.
  stateBeforeMerge_ = state_;
  messageBeforeMerge_ = message_;
  set(SyncState::syncing, message_);
  const std::optional<QDateTime> local = deps_.localChangedAt();
  // Has to be noted now: onMergeDone() moves the last sync time past these changes, after which
  // the dates no longer reveal them.
  ownChangesAtMerge_ = local && *local > lastSyncOrEpoch();
  auto fail = [this, answer](const QString& message) {
    busy_ = false;
    set(SyncState::error, message);
    answer(std::nullopt);
  };
  // The local safety copy stays in the backups folder.
  deps_.makeSnapshot(this, [this, answer, fail](std::optional<QString> made) {
    if (!made) return syncLater(this, [fail] { fail(QStringLiteral("Synchronisation impossible")); });
    auto cloud = deps_.cloud(destination_);
    cloud->list(this, [this, cloud, answer, fail](QList<SyncSnapshot> list) {
      const std::optional<SyncSnapshot> best = newestForeign(list);
      // With nothing foreign to merge, the chain ends here and the caller gets nullopt, just as on
      // a failure; the state tells the two apart.
      if (!best) {
        busy_ = false;
        setInStep();
        return answer(std::nullopt);
      }
      const QString destination = QDir(deps_.tempDir).filePath("sync_remote.zip");
      // A file left from an earlier merge would otherwise pass the size check below in place of
      // the new download.
      QFile::remove(destination);
      cloud->download(*best, destination, this, [this, destination, answer, fail](QString error) {
        if (!error.isEmpty()) return fail(QStringLiteral("Synchronisation impossible"));
        if (QFileInfo(destination).size() <= 0) return fail(QStringLiteral("Téléchargement incomplet"));
        // Still busy and syncing: the merge runs until onMergeDone.
        answer(destination);
      });
    });
  });
}

void CloudSyncController::onMergeDone() {
  // Moved first, so that the snapshot just merged no longer counts as newer at the next check.
  saveLastSync();
  // What this device kept of its own (its changes, a conflict left unticked) is not on the
  // other side yet: the two are not "à jour" until it is sent.
  const bool ownChanges = std::exchange(ownChangesAtMerge_, false);
  // While the data is held no push is started; the state only tells whether own changes remain to
  // be sent.
  if (DataHold::held()) {
    busy_ = false;
    set(ownChanges ? SyncState::available : SyncState::idle,
        ownChanges ? QStringLiteral("Modifications de cet appareil à envoyer") : QStringLiteral("À jour"));
    return;
  }
  set(SyncState::syncing, message_);
  busy_ = true;
  // Own changes force the push, because the sync time saved above is now later than their stamps.
  // setInStep() then leaves the syncing state, also when there was nothing to send.
  runPush([this] {
    busy_ = false;
    setInStep();
  }, ownChanges);
}

// The last sync time is left alone, so the snapshot that was not merged is offered again at the
// next check.
void CloudSyncController::onMergeLeft() {
  ownChangesAtMerge_ = false;
  busy_ = false;
  set(stateBeforeMerge_, messageBeforeMerge_);
}

// Switching off does not interrupt a request under way, but runCheck() and runPush() test enabled_
// when they start, so a longer chain ends at its next step.
void CloudSyncController::setEnabled(bool on) {
  enabled_ = on;
  Platform::preferences().setBool(kSyncEnabledKey, on);
  set(on ? SyncState::idle : SyncState::disabled, message_);
  if (on) autoSync();
}

// Only records the choice: no synchronisation starts here, and the last sync time is carried over
// to the new destination.
void CloudSyncController::setDestination(SyncDestination destination) {
  destination_ = destination;
  Platform::preferences().setString(kSyncDestinationKey,
                                    destination == SyncDestination::icloud ? "icloud" : "drive");
  Q_EMIT changed();
}

std::shared_ptr<SyncController> makeSyncController(SyncController::TokenSource tokens) {
  return std::make_shared<CloudSyncController>(CloudSyncController::defaultDeps(std::move(tokens)));
}
