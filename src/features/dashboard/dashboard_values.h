#pragma once

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

#include "data/db/row_map.h"
#include "services/drive_status.h"
#include "data/db/tables/biens_table.h"
#include "data/db/tables/clients_table.h"
#include "data/db/tables/missions_table.h"
#include "services/backup_reminder.h"
#include "services/drive_check.h"

// The texts and choices of the home page, as plain functions of their inputs and
// of "now" (local time), so that each can be checked alone.
namespace dashboard {

// The appointment date of a mission, when its text reads as a date (a time may follow).
std::optional<QDate> rdvDate(const std::optional<QString>& dateRdv);

// "1235 €": no decimals.
QString revenueLabel(double revenue);

// Missions whose appointment text starts with today's date, untimed first, then by time as text.
std::vector<Mission> todayMissions(const std::vector<Mission>& missions, const QDateTime& now);
// The time box of a mission of today: its time, or "--:--".
QString todayTime(const Mission& mission);
// The reference, or "Brouillon".
QString todayTitle(const Mission& mission);
// "12 rue des Lilas, Lyon" of the mission's first property found, else the client's name, else "".
QString todaySubtitle(const Mission& mission, const RowMap<Bien>& biens,
                      const RowMap<Client>& clients);

// "MIS-2024-001 · Durand Paul", "Mission sans référence" when it has none.
QString lastMissionSubtitle(const Mission& mission, const RowMap<Client>& clients);

struct Onboarding {
  QString body;
  QString button;
  QString target;  // where the button goes
  bool operator==(const Onboarding&) const = default;
};
// Shown while there are fewer than 3 missions and the user has not closed it.
bool showOnboarding(int missionCount, bool hiddenOnPage, bool dismissedInSettings);
Onboarding onboarding(int clientCount, int missionCount);

// The backup card: shown when the reminder says so and the user has not closed it. Its
// accent is one of these: overdue (or never made), then due.
inline const QColor kBackupOverdue{0xDC2626};
inline const QColor kBackupDue{0xF59E0B};
struct BackupCardLook {
  QColor accent;
  QColor iconColor;
  QString title;
  QString body;
  bool operator==(const BackupCardLook&) const = default;
};
std::optional<BackupCardLook> backupCard(const std::optional<BackupReminderState>& reminder, bool hiddenOnPage);

// The cloud-drive badge of the header.
struct DriveBadgeLook {
  QString label;
  QColor background;
  QString icon;
  bool operator==(const DriveBadgeLook&) const = default;
};
DriveBadgeLook driveBadge(DriveStatus status);

// What a tap on the badge does.
enum class DriveBadgeAction { nothing, recheck, reconnect };
DriveBadgeAction driveBadgeAction(DriveStatus status);
// Before reconnecting: the text of the warning to confirm first ("Erreur 403 : Rate limit"),
// or nothing when the drive refused the token itself or gave no status.
std::optional<QString> driveFailureText(const std::optional<DriveCheck>& detail);

}  // namespace dashboard
