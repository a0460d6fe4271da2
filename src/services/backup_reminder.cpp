/*
 * Decides from two stored timestamps, last backup and last snooze, whether a reminder is due, and
 * sends a database-only archive to Drive at most about once a day. The automatic path is a chain
 * of callbacks: age check, token read or refresh, archive job, upload, then recording the backup.
 * Snoozing and recording both write their preference before emitting the shared change signal, so
 * listeners that read the state again see the new value.
 */
#include "services/backup_reminder.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "platform/platform.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "services/backup_job.h"
#include "services/drive_check.h"
#include "services/google_drive.h"
#include "services/google_drive_auth.h"
#include "shared/clock.h"
#include "shared/documents_paths.h"

namespace {

constexpr int64_t kDayMs = 86'400'000;

AutoBackupToDrive& autoBackupOverride() {
  static AutoBackupToDrive impl;
  return impl;
}

// Counts elapsed 24-hour periods, not calendar dates: 23 hours gives 0 and "aujourd'hui" even past
// midnight, 47 hours gives 1 and "hier". A timestamp ahead of the clock also falls under
// "aujourd'hui".
QString labelFor(std::optional<int64_t> last, int64_t now) {
  if (!last) return QStringLiteral("Jamais");
  const int64_t days = (now - *last) / kDayMs;
  if (days <= 0) return QStringLiteral("aujourd'hui");
  if (days == 1) return QStringLiteral("hier");
  return QStringLiteral("il y a %1 jours").arg(days);
}

}  // namespace

BackupReminderEvents& BackupReminderEvents::instance() {
  static BackupReminderEvents events;
  return events;
}

std::optional<int64_t> getLastBackupTimestamp() {
  return Platform::preferences().getInt(kLastBackupKey);
}

BackupReminderState getReminderState() {
  const int64_t now = Clock::nowMillis();
  const std::optional<int64_t> last = getLastBackupTimestamp();
  const int64_t skip = Platform::preferences().getInt(kLastSkipKey).value_or(0);
  BackupReminderState state;
  state.lastTimestamp = last;
  state.label = labelFor(last, now);
  if (last) state.daysSince = (now - *last) / kDayMs;
  // The label and age are already filled in, so a snoozed state still carries them. With no snooze
  // stored, skip is 0 and this test fails under any present-day clock.
  if (skip + kDayMs > now) return state;  // snoozed
  state.shouldRemind = !last || *state.daysSince >= 7;
  return state;
}

void snoozeReminder() {
  Platform::preferences().setInt(kLastSkipKey, Clock::nowMillis());
  Q_EMIT BackupReminderEvents::instance().changed();
}

void markBackupDone() {
  Platform::preferences().setInt(kLastBackupKey, Clock::nowMillis());
  Platform::preferences().remove(kLastSkipKey);
  Q_EMIT BackupReminderEvents::instance().changed();
}

void maybeAutoBackupToDrive(GoogleDriveAuth& auth, const QObject* context, std::function<void(bool)> done) {
  // A replacement takes over before the age check and the context guard, so calling done is then
  // left to it.
  if (autoBackupOverride()) return autoBackupOverride()(auth, context, std::move(done));
  QPointer<const QObject> guard(context);
  // A null guard alone cannot tell a context that was destroyed from one never given; without a
  // context, done is still called.
  const bool hasContext = context != nullptr;
  auto answer = [guard, hasContext, done](bool uploaded) {
    if ((!hasContext || guard) && done) done(uploaded);
  };
  const std::optional<int64_t> last = getLastBackupTimestamp();
  if (last && Clock::nowMillis() - *last < kDayMs) return answer(false);
  // Without a stored token the account is refreshed once; the upload itself is silent.
  // The archive is made off the window's thread; a quit meanwhile stops it cleanly
  // and records nothing, so the next start tries again.
  auto upload = [answer, context](const QString& token) {
    BackupJob::Handlers handlers;
    handlers.done = [answer, context, token](const BackupJob::Result& made) {
      // An empty archive covers both an error and a cancelled job.
      if (made.archive.isEmpty()) return answer(false);
      const QString archive = made.archive;
      uploadFileToDrive(token, archive, QFileInfo(archive).fileName(), context,
                        [answer, archive](std::optional<QString> id, QString) {
                          // The local archive is only a carrier for the upload, so it goes whether
                          // or not that succeeded.
                          QFile::remove(archive);
                          if (!id) return answer(false);
                          // Recorded before answering, so done already sees the new timestamp; a
                          // failed upload leaves the old one.
                          markBackupDone();
                          answer(true);
                        });
    };
    BackupJob::start(BackupJob::Kind::databaseOnly, DocumentsPaths::root(), context, std::move(handlers));
  };
  Platform::secureStore().read(kGoogleAccessTokenKey, [&auth, context, answer, upload](std::optional<QString> token,
                                                                                       QString) {
    if (token && !token->isEmpty()) return upload(*token);
    auth.refreshAccessToken(context, [answer, upload](std::optional<QString> fresh) {
      if (!fresh || fresh->isEmpty()) return answer(false);
      upload(*fresh);
    });
  });
}

void setAutoBackupToDrive(AutoBackupToDrive backup) { autoBackupOverride() = std::move(backup); }
