#pragma once

#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "shared/async_value.h"
#include "services/backup_service.h"
#include "services/drive_status.h"
#include "shared/page_scaffold.h"
#include "services/google_drive.h"

class BackupJob;
class BackupRestore;
class ProviderScope;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class InfoBanner;
class ProgressSpinner;
class SyncController;
class SyncCard;

// "Sauvegarde & Restauration": the cloud-drive account, the synchronisation
// settings, full backups to the drive or handed to the user, the cloud and local
// backup lists, and the two ways of restoring.
class BackupScreen : public PageScaffold {
  Q_OBJECT
 public:
  // What a full restore does to the application, replaceable in tests.
  struct RestoreOps {
    using Progress = std::function<void(const QString& label, double fraction)>;
    // Reads and checks a backup into a staging folder without changing anything; throws a
    // French message. What it gives is handed to fullRestore, which puts it in place
    // without reading the backup again.
    std::function<std::shared_ptr<BackupRestore>(const QString& file, const Progress&)> check;
    // Closes the main-database connection; done gets an error text or nothing.
    std::function<void(std::function<void(QString error)> done)> closeDatabase;
    // The safety archive of the replaced data and the photos left out.
    std::function<BackupService::Restored(const QString& file, std::shared_ptr<BackupRestore> checked,
                                          const Progress&)>
        fullRestore;
    std::function<void()> quit;
    int closeLimitMs = 6000;
  };

  BackupScreen(ProviderScope& scope, QWidget* parent = nullptr);
  BackupScreen(ProviderScope& scope, RestoreOps ops, QWidget* parent = nullptr);

  // An archive for the comparison from a backup file: a ".zip" is copied to
  // "restore_<stamp>.zip" in tempDir; anything else is taken for a bare database,
  // copied to "restore_src_<stamp>.db", packed into "restore_<stamp>.zip" under
  // "tarvelinko.db" and the copy deleted. Throws a French message.
  static QString prepareRestoreZip(const QString& file, const QString& fileName, const QString& tempDir,
                                   qint64 stamp);
  // Where a cloud backup is downloaded before its restore: hidden in the backups folder.
  static QString cloudRestoreFile(const DriveFile& file);
  // The detail line of a row: "ancienne sauvegarde · 05/03/2026 à 10:15 · 1.5 Mo".
  static QString detailLine(const QString& name, const QDateTime& date, std::optional<qint64> bytes);

  bool busy() const { return busy_; }
  bool connected() const;
  const QList<DriveFile>& cloudBackups() const { return cloud_; }
  const QList<QFileInfo>& localBackups() const { return local_; }
  QString progressLabel() const { return progressLabel_; }
  std::optional<double> progressFraction() const { return progressFraction_; }

  // The actions, as the buttons run them.
  void signIn();
  void signOut();
  void backupToDrive();
  // An upload cut short: sent again from where the drive stopped, or given up (its
  // archive deleted).
  void retryUpload();
  void abandonUpload();
  void shareBackup(QWidget* anchor = nullptr);
  void restoreCloud(const DriveFile& file);
  // onRestored runs once a full restore has put the file's data in place, and only then: the
  // file stays when the user turns back or the restore fails.
  void restoreChoice(const QString& file, std::function<void()> onRestored = {});
  void fullRestoreFile(const QString& file, std::function<void()> onRestored = {});
  void reload();

 Q_SIGNALS:
  void listsLoaded();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  void watchDriveStatus();
  void refresh();
  void rebuildLists();
  QWidget* row(const QString& name, const QString& detail, std::function<void()> restore,
               std::function<void()> remove);
  void guarded(std::function<void(std::function<void(QString)>)> action);
  void withToken(std::function<void(std::optional<QString>)> done);
  void setProgress(const QString& label, std::optional<double> fraction);
  void clearProgress();
  // The comparison of a backup file, from a copy of it made beside the window.
  void compareFile(const QString& file);
  void openComparison(const QString& archive, std::function<void()> after);
  // The pages' edits stored first, or the user asked before they are dropped.
  void storeEditsThenRestore(const QString& file, std::function<void()> onRestored);
  void runFullRestore(const QString& file, std::function<void()> onRestored);
  // Makes a full archive off the window's thread, the progress layer following it with
  // its "Annuler" button; then(archive) runs here once it is made, done(error) when not.
  void makeArchive(std::function<void(QString)> done, std::function<void(const QString&)> then);
  void sendUpload(std::function<void(QString)> done);
  // The upload under way is kept in the keyring so that a later run takes it up.
  void loadPendingUpload();
  void recordUpload();
  static void forgetPendingUpload();

  ProviderScope& scope_;
  RestoreOps ops_;
  std::shared_ptr<AsyncValue<DriveStatus>> drive_;
  std::shared_ptr<SyncController> sync_;
  QList<DriveFile> cloud_;
  QList<QFileInfo> local_;
  bool busy_ = false;
  QString progressLabel_;
  std::optional<double> progressFraction_;
  int loadGeneration_ = 0;

  InfoBanner* banner_ = nullptr;
  QPushButton* account_ = nullptr;
  QPushButton* toDrive_ = nullptr;
  QPushButton* share_ = nullptr;
  QPushButton* fullRestore_ = nullptr;
  QPushButton* selective_ = nullptr;
  QVBoxLayout* cloudList_ = nullptr;
  QVBoxLayout* localList_ = nullptr;
  QWidget* layer_ = nullptr;
  QLabel* layerLabel_ = nullptr;
  QLabel* layerPercent_ = nullptr;
  QProgressBar* layerBar_ = nullptr;
  ProgressSpinner* layerSpinner_ = nullptr;
  QPushButton* layerCancel_ = nullptr;
  std::shared_ptr<BackupJob> job_;  // the archive being made, when there is one
  std::shared_ptr<DriveUpload> upload_;  // the archive going to the drive, kept until sent or given up
  QWidget* retryCard_ = nullptr;
  QLabel* retryText_ = nullptr;
  QPushButton* retry_ = nullptr;
  QPushButton* giveUp_ = nullptr;
};

// The synchronisation settings: the switch, the destination and the status row.
class SyncCard : public QWidget {
  Q_OBJECT
 public:
  explicit SyncCard(std::shared_ptr<SyncController> controller, QWidget* parent = nullptr);
  static QString statusText(const SyncController& controller);
  QString status() const;
  QPushButton* checkButton() const { return check_; }

 private:
  void refresh();
  std::shared_ptr<SyncController> controller_;
  QWidget* toggle_ = nullptr;
  QWidget* enabledPart_ = nullptr;
  QLabel* dot_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* check_ = nullptr;
};
