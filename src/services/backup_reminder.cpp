#include "services/backup_reminder.h"

#include "platform/platform.h"
#include "platform/preference_store.h"
#include "shared/clock.h"

namespace {

constexpr int64_t kDayMs = 86'400'000;

QString labelFor(std::optional<int64_t> last, int64_t now) {
  if (!last) return QStringLiteral("Jamais");
  const int64_t days = (now - *last) / kDayMs;
  if (days <= 0) return QStringLiteral("aujourd'hui");
  if (days == 1) return QStringLiteral("hier");
  return QStringLiteral("il y a %1 jours").arg(days);
}

}  // namespace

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
  if (skip + kDayMs > now) return state;  // snoozed
  state.shouldRemind = !last || *state.daysSince >= 7;
  return state;
}

void snoozeReminder() { Platform::preferences().setInt(kLastSkipKey, Clock::nowMillis()); }

void markBackupDone() {
  Platform::preferences().setInt(kLastBackupKey, Clock::nowMillis());
  Platform::preferences().remove(kLastSkipKey);
}
