#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shared/async_value.h"
#include "services/drive_status.h"
#include "data/db/live_query.h"
#include "features/dashboard/dashboard_figures.h"
#include "services/backup_reminder.h"

class DriveBadge;
class ProviderScope;
class QHBoxLayout;
class QLayout;
class QVBoxLayout;
class Router;

// The home page, first section of the shell: greeting and cloud-drive badge,
// backup reminder, first-steps guidance, the last open mission, four counters,
// today's missions, the field tools and a footer. A write that leaves the figures
// as shown (another mission's notes...) changes nothing.
class DashboardScreen : public QWidget {
  Q_OBJECT
 public:
  // What the page shows of the main database, kept current; none reads as empty.
  using Figures = LiveQuery<DashboardFigures>;

  // One field tool: its tile and the registered screen it opens ("" for the
  // road-coating survey, which first asks for a mission).
  struct Tool {
    QString label;
    QString icon;
    QString screen;
  };
  static const QList<Tool>& tools();

  // Settings, version and cloud drive come from the scope.
  DashboardScreen(std::shared_ptr<Figures> figures, ProviderScope& scope, Router& router, QWidget* parent = nullptr);

  const std::optional<BackupReminderState>& reminder() const { return reminder_; }
  DriveStatus driveStatus() const;
  DriveBadge* driveBadge() const { return badge_; }

 protected:
  // Hidden under another page, the figures wait for the page to show again.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuild();
  void scheduleRebuild();
  void watchDriveStatus();
  void onBadgeTapped();
  void reconnectDrive();
  void openTool(const Tool& tool);
  void openBackup();

  QWidget* header(QWidget* parent);
  QLayout* backupCard(QWidget* parent);
  QLayout* onboardingCard(QWidget* parent);
  QLayout* lastMissionCard(QWidget* parent);
  QLayout* counters(QWidget* parent);
  // The four counters' pills, in order.
  QList<QWidget*> counterPills(const DashboardFigures& f, QWidget* parent);
  // When only the counts changed: the pills whose value changed are made again in
  // their place, and true; false when more than that changed.
  bool showCounts(const DashboardFigures& before, const DashboardFigures& now);
  QWidget* todaySection(QWidget* parent);
  QWidget* toolsSection(QWidget* parent);
  QWidget* footer(QWidget* parent);

  const DashboardFigures& figures() const;

  std::shared_ptr<Figures> figures_;
  ProviderScope& scope_;
  Router& router_;
  std::shared_ptr<AsyncValue<DriveStatus>> drive_;
  QVBoxLayout* content_;
  DriveBadge* badge_ = nullptr;
  std::optional<BackupReminderState> reminder_;
  bool onboardingHidden_ = false;
  bool backupCardHidden_ = false;
  bool rebuildQueued_ = false;
  std::optional<DashboardFigures> shownFigures_;  // what the page shows
  QHBoxLayout* countersRow_ = nullptr;
};
