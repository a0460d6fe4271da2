#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

// Whether the dashboard should remind the user to back up, and since when.
struct BackupReminderState {
  bool shouldRemind = false;
  std::optional<int64_t> daysSince;      // whole days since the last backup
  std::optional<int64_t> lastTimestamp;  // milliseconds since the epoch
  QString label;                         // "Jamais", "aujourd'hui", "hier", "il y a 3 jours"
  bool operator==(const BackupReminderState&) const = default;
};

// Says when a backup is recorded or the reminder snoozed, wherever it happens, so that
// every screen showing the reminder follows it.
class BackupReminderEvents : public QObject {
  Q_OBJECT
 public:
  static BackupReminderEvents& instance();

 Q_SIGNALS:
  void changed();
};

// Preference keys (integers, milliseconds since the epoch).
inline constexpr const char* kLastBackupKey = "backup:last_timestamp";
inline constexpr const char* kLastSkipKey = "backup:last_skip_timestamp";

// Reminds after 7 days without a backup, never within a day of a snooze.
BackupReminderState getReminderState();
// Snoozes the reminder for a day.
void snoozeReminder();
// Records a completed backup now and forgets the snooze.
void markBackupDone();
std::optional<int64_t> getLastBackupTimestamp();
