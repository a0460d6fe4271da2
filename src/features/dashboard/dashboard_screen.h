#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/async_value.h"
#include "app/drive_status.h"
#include "data/db/live_query.h"
#include "data/db/row_list.h"
#include "data/db/tables/biens_table.h"
#include "data/db/tables/clients_table.h"
#include "data/db/tables/missions_table.h"
#include "services/backup_reminder.h"

class DriveBadge;
class ProviderScope;
class QVBoxLayout;
class Router;

// The home page, first section of the shell: greeting and cloud-drive badge,
// backup reminder, first-steps guidance, the last open mission, four counters,
// today's missions, the field tools and a footer.
class DashboardScreen : public QWidget {
  Q_OBJECT
 public:
  using Missions = LiveQuery<RowList<Mission>>;
  using Clients = LiveQuery<QHash<QString, Client>>;
  using Biens = LiveQuery<QHash<QString, Bien>>;

  // The live lists the page shows; one not there yet reads as empty.
  struct Sources {
    std::shared_ptr<Missions> missions;
    std::shared_ptr<Clients> clients;
    std::shared_ptr<Biens> biens;
  };

  // One field tool: its tile and the registered screen it opens ("" for the
  // road-coating survey, which first asks for a mission).
  struct Tool {
    QString label;
    QString icon;
    QString screen;
  };
  static const QList<Tool>& tools();

  // Settings, version and cloud drive come from the scope.
  DashboardScreen(Sources sources, ProviderScope& scope, Router& router, QWidget* parent = nullptr);

  const std::optional<BackupReminderState>& reminder() const { return reminder_; }
  DriveStatus driveStatus() const;
  DriveBadge* driveBadge() const { return badge_; }

 private:
  void rebuild();
  void scheduleRebuild();
  void watchDriveStatus();
  void onBadgeTapped();
  void reconnectDrive();
  void openTool(const Tool& tool);
  void openBackup();

  QWidget* header();
  QWidget* backupCard();
  QWidget* onboardingCard();
  QWidget* lastMissionCard();
  QWidget* counters();
  QWidget* todaySection();
  QWidget* toolsSection();
  QWidget* footer();

  RowList<Mission> missions() const;
  QHash<QString, Client> clients() const;
  QHash<QString, Bien> biens() const;

  Sources sources_;
  ProviderScope& scope_;
  Router& router_;
  std::shared_ptr<AsyncValue<DriveStatus>> drive_;
  QVBoxLayout* content_;
  DriveBadge* badge_ = nullptr;
  std::optional<BackupReminderState> reminder_;
  bool onboardingHidden_ = false;
  bool backupCardHidden_ = false;
  bool rebuildQueued_ = false;
};
