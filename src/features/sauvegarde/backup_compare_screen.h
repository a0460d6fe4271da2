#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "shared/page_scaffold.h"
#include "services/backup_compare_service.h"

class ProviderScope;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class DriftDb;

// "Restauration comparative": what a backup archive holds that differs from the
// data here, category by category, and the restore of the ticked entities only.
// Closes with true after a restore.
class BackupCompareScreen : public PageScaffold {
  Q_OBJECT
 public:
  BackupCompareScreen(ProviderScope& scope, QString archivePath, QWidget* parent = nullptr);
  // The backup's copy of the database is another whole data set: it goes with the screen.
  ~BackupCompareScreen() override;

  // Roles of the rows of the entity lists ("entityList"): the entity's id, its description.
  static constexpr int kEntityIdRole = Qt::UserRole + 1;
  static constexpr int kSubtitleRole = Qt::UserRole + 2;

  const RestoreSelection& selection() const { return selection_; }
  QPushButton* restoreButton() const { return restore_; }
  // How many entity descriptions the lists have made, for tests: those of the rows
  // asked for (painted, hovered), none of the others.
  int rowTextsMade() const { return rowTextsMade_; }

 private:
  struct Compared;
  void load();
  void loaded(std::shared_ptr<Compared> compared, const QString& error);
  void showComparison();
  QWidget* categoryCard(const QString& objectName, const QString& title, const CategoryDiff& diff,
                        QSet<QString> RestoreSelection::*ids);
  void refreshButton();
  // The counted work of the comparison, then of the restore: the archive's files checked,
  // then the entities written.
  void showProgress(const QString& phase, int done, int total);
  // For the worker: each phase or percent shown here once.
  BackupCompareService::Progress progressShownHere();
  void askRestore();
  void runRestore();
  void restored(const std::optional<RestoreOutcome>& outcome, const QString& error);

  std::shared_ptr<DriftDb> db_;
  QString documentsDir_;
  QString archivePath_;
  // Shared with the restore's worker, which reads it while the screen shows it.
  std::shared_ptr<const BackupComparison> comparison_;
  // Which comparison of the run this screen's is: only the latest one's copy is its own.
  int loadNumber_ = 0;
  RestoreSelection selection_;
  int rowTextsMade_ = 0;
  bool loading_ = true;
  bool busy_ = false;
  QPushButton* restore_ = nullptr;
  QWidget* progress_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
};
