/*
 * Runs the page that makes backups, sends them to Google Drive or shares them, and restores them
 * whole or selectively. Long work goes through guarded(), which sets busy_ and hands the action a
 * done callback; an action that doesn't call it leaves the screen busy. A Drive backup passes
 * through makeArchive, recordUpload and sendUpload, while upload_ holds the transfer until it is
 * finished or given up. A full restore goes through fullRestoreFile, storeEditsThenRestore and
 * runFullRestore, which checks the archive, closes the database, installs the data and then asks
 * the user to quit. Most answers come later through the event loop, hence the QPointer to the
 * screen and the generation number kept by reload().
 */
#include "features/sauvegarde/backup_screen.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "services/providers.h"
#include "shared/navigation/router.h"
#include "features/sauvegarde/backup_compare_screen.h"
#include "platform/file_picker.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "platform/secure_store.h"
#include "platform/widget_work.h"
#include "services/backup_reminder.h"
#include "services/backup_job.h"
#include "services/backup_restore.h"
#include "services/backup_service.h"
#include "services/google_drive_auth.h"
#include "services/sync_controller.h"
#include "shared/bottom_sheet.h"
#include "shared/clickable_card.h"
#include "shared/clock.h"
#include "shared/confirm_dialog.h"
#include "shared/data_hold.h"
#include "shared/edit_session.h"
#include "shared/documents_paths.h"
#include "shared/elided_label.h"
#include "platform/error_text.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/progress_spinner.h"
#include "shared/section_header.h"
#include "shared/segmented_selector.h"
#include "shared/sheet_header.h"
#include "shared/snack_bar.h"
#include "shared/text_format.h"
#include "shared/theme.h"
#include "shared/toggle_switch.h"
#include "shared/zip_writer.h"

namespace {

// Plain UTF-8 literals: build() and refresh() turn them into text with QString::fromUtf8, which
// keeps the accents and the dash.
const char* const kDriveConnectedText = "Google Drive connecté — vos sauvegardes vont dans le dossier TARVELINKO.";
const char* const kDriveDisconnectedText = "Connectez Google Drive pour sauvegarder vos données dans le cloud.";

// The layer darkens the screen under the card of a job under way.
const AppStyleRules progressRules([](const AppTheme& t) {
  // The two object names must stay the same as those build() gives the layer and its card, or the
  // rules match nothing. An alpha of 110 out of 255 lets about 57 % of the page show through.
  return QStringLiteral(
             "QWidget#progressLayer { background: %1; }\n"
             "QWidget#backupProgressCard { background: %2; border-radius: 12px; }\n")
      .arg(cssColor(QColor(0, 0, 0, 110)), t.cardColor.name());
});

// Returned without a parent: the layout that takes the label gives it one, and with it an owner.
QLabel* backupMutedText(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setProperty("muted", true);
  return label;
}

// The variant is a dynamic property, read when the style polishes the button. Changing it on a
// button already polished needs an unpolish and a polish, as refresh() does for the account
// button.
QPushButton* backupButton(const QString& text, const char* variant) {
  auto* b = new QPushButton(text);
  b->setProperty("variant", variant);
  return b;
}

// The operations used by the constructor that takes none; the other constructor accepts
// replacements. check and fullRestore report failure by throwing, while closeDatabase reports
// through its callback, where an empty text means success. closeDatabase keeps a reference to the
// scope, which therefore has to outlive these operations.
BackupScreen::RestoreOps defaultBackupRestoreOps(ProviderScope& scope) {
  BackupScreen::RestoreOps ops;
  ops.check = [](const QString& file, const BackupScreen::RestoreOps::Progress& p) {
    return BackupService(DocumentsPaths::root()).stageBackup(file, p);
  };
  // This version answers before it returns, but runFullRestore() also accepts an answer that comes
  // later, within its time limit.
  ops.closeDatabase = [&scope](std::function<void(QString)> done) {
    try {
      scope.read(driftDbProvider)->close();
      done({});
    } catch (...) {
      done(errorText(std::current_exception()));
    }
  };
  ops.fullRestore = [](const QString& file, std::shared_ptr<BackupRestore> checked,
                       const BackupScreen::RestoreOps::Progress& p) {
    BackupService service(DocumentsPaths::root());
    // With a tree already checked, that same tree is put in place and the archive isn't read a
    // second time; without one, the restore starts from the file itself.
    return checked ? service.installStaged(std::move(checked), p) : service.fullRestore(file, p);
  };
  ops.quit = [] { QCoreApplication::quit(); };
  return ops;
}

// A dot in the colour of a synchronisation state.
QPixmap syncStateDot(SyncState state) {
  const AppTheme& theme = appTheme();
  // The outline colour stays for the states not tested below: disabled, checking and syncing.
  QColor colour = theme.scheme.outline;
  if (state == SyncState::idle) colour = theme.semantic.success;
  else if (state == SyncState::conflict || state == SyncState::error || state == SyncState::notSent)
    colour = theme.semantic.danger;
  else if (state == SyncState::available) colour = QColor(0xF5, 0x9E, 0x0B);
  QPixmap dot(10, 10);
  dot.fill(Qt::transparent);
  QPainter p(&dot);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // The circle spans 0.5 to 9.5 in a pixmap of 10, so its smoothed edge isn't cut off at the
  // border.
  p.drawEllipse(QRectF(0.5, 0.5, 9, 9));
  return dot;
}

}  // namespace

// ---- the synchronisation card ----

SyncCard::SyncCard(std::shared_ptr<SyncController> controller, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)) {
  setObjectName("syncCard");
  setProperty("card", true);
  // A QWidget subclass doesn't paint its style sheet background by itself; without this attribute
  // the card would have no background.
  setAttribute(Qt::WA_StyledBackground, true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(8);

  auto* titleRow = new QHBoxLayout();
  auto* title = new QLabel(QStringLiteral("Synchronisation multi-appareils"));
  title->setProperty("textStyle", "titleMedium");
  title->setWordWrap(true);
  auto* toggle = new ToggleSwitch();
  toggle->setObjectName("syncSwitch");
  toggle_ = toggle;
  titleRow->addWidget(title, 1);
  titleRow->addWidget(toggle);
  column->addLayout(titleRow);
  column->addWidget(backupMutedText(QStringLiteral(
      "Synchronise vos dossiers entre vos appareils via votre cloud privé, sans serveur. Un backup local est fait "
      "avant chaque fusion.")));

  // What makes sense once synchronisation is on sits in one widget, so refresh() can show or hide
  // it with a single call.
  enabledPart_ = new QWidget();
  auto* enabledColumn = new QVBoxLayout(enabledPart_);
  enabledColumn->setContentsMargins(0, 4, 0, 0);
  enabledColumn->setSpacing(8);
  auto* destination = new SegmentedSelector(ChipOptions{ChipOption(QStringLiteral("Google Drive"))});
  destination->setObjectName("syncDestination");
  destination->setValue(QStringLiteral("Google Drive"));
  // The chosen text isn't looked at, as the selector has one option. A second option would need
  // its own case here.
  connect(destination, &SegmentedSelector::chosen, this,
          [this](const QString&) { controller_->setDestination(SyncDestination::drive); });
  auto* destinationRow = new QHBoxLayout();
  destinationRow->addWidget(destination);
  destinationRow->addStretch(1);
  enabledColumn->addLayout(destinationRow);
  auto* statusRow = new QHBoxLayout();
  dot_ = new QLabel();
  dot_->setFixedSize(10, 10);
  status_ = new QLabel();
  status_->setObjectName("syncStatus");
  status_->setWordWrap(true);
  check_ = backupButton(QStringLiteral("Vérifier"), "text");
  check_->setObjectName("syncCheck");
  // The same click serves both captions refresh() gives this button, the check and the retry after
  // something wasn't sent.
  connect(check_, &QPushButton::clicked, this, [this] { controller_->autoSync(); });
  statusRow->addWidget(dot_);
  statusRow->addWidget(status_, 1);
  statusRow->addWidget(check_);
  enabledColumn->addLayout(statusRow);
  column->addWidget(enabledPart_);

  connect(toggle, &ToggleSwitch::toggled, this, [this](bool on) {
    // The test keeps a switch that already agrees with the controller from setting it again.
    if (on != controller_->enabled()) controller_->setEnabled(on);
  });
  connect(controller_.get(), &SyncController::changed, this, &SyncCard::refresh);
  // The dot is a pixmap painted in the theme's colours, so it has to be painted again when the
  // theme changes.
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &SyncCard::refresh);
  refresh();
}

QString SyncCard::statusText(const SyncController& c) {
  switch (c.state()) {
    case SyncState::disabled: return {};
    case SyncState::idle:
      // The date is added when there has been a synchronisation; before the first one the short
      // text below is used.
      if (c.lastSync()) return QStringLiteral("À jour — dernière synchro ") + c.lastSync()->toString("dd/MM HH:mm");
      return QStringLiteral("À jour");
    case SyncState::checking: return QStringLiteral("Vérification…");
    case SyncState::available: return QStringLiteral("Modifications disponibles depuis un autre appareil");
    case SyncState::conflict: return QStringLiteral("Conflit à résoudre — appuyez sur le bandeau rouge");
    case SyncState::syncing: return QStringLiteral("Synchronisation…");
    case SyncState::error:
    // These two states have no fixed wording: the controller's own message says what went wrong.
    case SyncState::notSent: return c.message();
  }
  // Every state named above returns, so this serves a value outside them. The switch has no
  // default label, which lets the compiler warn when a new state isn't handled.
  return {};
}

QString SyncCard::status() const { return status_->text(); }

void SyncCard::refresh() {
  // toggle_ is declared as a more general type; the cast holds because the constructor stores a
  // ToggleSwitch in it and nothing here replaces it.
  auto* toggle = static_cast<ToggleSwitch*>(toggle_);
  // Setting the switch from the controller must not come back as a user's toggle, which would call
  // setEnabled() from within a refresh.
  const QSignalBlocker block(toggle);
  toggle->setChecked(controller_->enabled());
  enabledPart_->setVisible(controller_->enabled());
  status_->setText(statusText(*controller_));
  dot_->setPixmap(syncStateDot(controller_->state()));
  check_->setText(controller_->state() == SyncState::notSent ? QStringLiteral("Réessayer") : QStringLiteral("Vérifier"));
}

// ---- the screen ----

BackupScreen::BackupScreen(ProviderScope& scope, QWidget* parent)
    : BackupScreen(scope, defaultBackupRestoreOps(scope), parent) {}

// The order matters: sync_ is read before build(), which hands it to the card, and the widgets
// exist before watchDriveStatus(), whose refresh() writes to them. reload() and
// loadPendingUpload() come last, as their answers touch both the widgets and the lists.
BackupScreen::BackupScreen(ProviderScope& scope, RestoreOps ops, QWidget* parent)
    : PageScaffold(QStringLiteral("Sauvegarde & Restauration"), parent), scope_(scope), ops_(std::move(ops)) {
  setObjectName("backupScreen");
  sync_ = scope_.read(syncControllerProvider);
  build();
  // The scope announces changes by key. When the Drive status changes there, the value object held
  // in drive_ may no longer be the current one, so it is read and watched again.
  connect(&scope_, &ProviderScope::changed, this, [this](const QString& key) {
    if (key == driveStatusProvider.name) watchDriveStatus();
  });
  watchDriveStatus();
  reload();
  loadPendingUpload();
}

// A status still loading or in error counts as not connected, and value() is read only once both
// are ruled out. The Drive button thus stays disabled until the status is known.
bool BackupScreen::connected() const {
  return drive_ && !drive_->isLoading() && !drive_->hasError() && drive_->value() == DriveStatus::connected;
}

void BackupScreen::watchDriveStatus() {
  // Drops the link to the earlier value first. Otherwise that value could still refresh the
  // screen, and reading the same one twice would double each refresh.
  if (drive_) disconnect(drive_.get(), nullptr, this, nullptr);
  drive_ = scope_.read(driveStatusProvider);
  connect(drive_.get(), &AsyncValueBase::changed, this, [this] {
    refresh();
    rebuildLists();
  });
  // Brings the banner and buttons in line with the value as it stands now, since the connection
  // above reports later changes only.
  refresh();
}

// Makes the fixed widgets once. Later changes go through refresh() for banner, texts and buttons,
// rebuildLists() for the two lists and setProgress() for the layer, so the members set here must
// all exist before any of those runs.
void BackupScreen::build() {
  auto* body = new QWidget(scrolledBodyParent());
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 16, 16, 24);
  column->setSpacing(12);

  banner_ = new InfoBanner(QString::fromUtf8(kDriveDisconnectedText), BannerKind::warning);
  banner_->setObjectName("driveBanner");
  column->addWidget(banner_);
  column->addWidget(new SyncCard(sync_));

  account_ = backupButton(QString(), "filled");
  account_->setObjectName("accountButton");
  // One button with two roles: the connection is looked up at the click, not when the button is
  // made.
  connect(account_, &QPushButton::clicked, this, [this] { connected() ? signOut() : signIn(); });
  column->addWidget(account_);

  column->addWidget(new SectionHeader(QStringLiteral("Sauvegarde Google Drive")));
  toDrive_ = backupButton(QStringLiteral("Sauvegarder sur Google Drive"), "filled");
  toDrive_->setObjectName("driveBackupButton");
  connect(toDrive_, &QPushButton::clicked, this, &BackupScreen::backupToDrive);
  column->addWidget(toDrive_);
  // An upload cut short: its archive waits here until it is sent or given up.
  retryCard_ = new QWidget();
  retryCard_->setObjectName("uploadRetryCard");
  retryCard_->setProperty("card", true);
  retryCard_->setAttribute(Qt::WA_StyledBackground, true);
  auto* retryColumn = new QVBoxLayout(retryCard_);
  retryColumn->setContentsMargins(16, 12, 16, 12);
  retryText_ = backupMutedText(QString());
  retryText_->setObjectName("uploadRetryText");
  retryColumn->addWidget(retryText_);
  auto* retryButtons = new QHBoxLayout();
  retry_ = backupButton(QStringLiteral("Réessayer"), "filled");
  retry_->setObjectName("retryUploadButton");
  connect(retry_, &QPushButton::clicked, this, &BackupScreen::retryUpload);
  giveUp_ = backupButton(QStringLiteral("Abandonner"), "text");
  giveUp_->setObjectName("abandonUploadButton");
  connect(giveUp_, &QPushButton::clicked, this, &BackupScreen::abandonUpload);
  retryButtons->addStretch(1);
  retryButtons->addWidget(giveUp_);
  retryButtons->addWidget(retry_);
  retryColumn->addLayout(retryButtons);
  // Hidden until refresh() finds an unfinished upload and the screen isn't busy.
  retryCard_->hide();
  column->addWidget(retryCard_);

  column->addWidget(new SectionHeader(QStringLiteral("Export Manuel (Local)")));
  share_ = backupButton(QStringLiteral("Partage local / Fichiers"), "outlined");
  share_->setObjectName("shareButton");
  connect(share_, &QPushButton::clicked, this, [this] { shareBackup(share_); });
  column->addWidget(share_);

  column->addWidget(new SectionHeader(QStringLiteral("Sauvegardes Google Drive")));
  cloudList_ = new QVBoxLayout();
  cloudList_->setSpacing(6);
  column->addLayout(cloudList_);

  column->addWidget(new SectionHeader(QStringLiteral("Sauvegardes locales")));
  localList_ = new QVBoxLayout();
  localList_->setSpacing(6);
  column->addLayout(localList_);

  column->addWidget(new SectionHeader(QStringLiteral("Restaurer depuis un fichier")));
  column->addWidget(backupMutedText(QStringLiteral(
      "Récupération après perte de données : importez une sauvegarde (.zip ou ancienne .db) et remplacez tout. La "
      "fusion sélective reste possible pour combiner deux jeux de données.")));
  fullRestore_ = backupButton(QStringLiteral("Restauration complète (.zip ou .db)"), "danger");
  fullRestore_->setObjectName("fullRestoreButton");
  connect(fullRestore_, &QPushButton::clicked, this, [this] {
    Platform::filePicker().pickFile(this, QStringLiteral("Sauvegarde"), {"zip", "db"},
                                    [self = QPointer<BackupScreen>(this)](std::optional<QString> path) {
                                      // The picker answers later, when the screen may be gone; an
                                      // answer without a path starts nothing.
                                      if (self && path) self->fullRestoreFile(*path);
                                    });
  });
  selective_ = backupButton(QStringLiteral("Fusion sélective depuis un .zip"), "outlined");
  selective_->setObjectName("selectiveButton");
  connect(selective_, &QPushButton::clicked, this, [this] {
    Platform::filePicker().pickFile(this, QStringLiteral("Sauvegarde"), {"zip"},
                                    [self = QPointer<BackupScreen>(this)](std::optional<QString> path) {
                                      // The comparison reads the file the user picked, in place,
                                      // so there is no copy to delete afterwards and the second
                                      // argument is empty.
                                      if (self && path) self->openComparison(*path, {});
                                    });
  });
  column->addWidget(fullRestore_);
  column->addWidget(selective_);
  column->addStretch(1);
  setBody(body, true);

  // The progress layer, over the whole screen.
  layer_ = new QWidget(this);
  layer_->setObjectName("progressLayer");
  layer_->setAttribute(Qt::WA_StyledBackground, true);
  auto* layerColumn = new QVBoxLayout(layer_);
  auto* card = new QWidget();
  card->setObjectName("backupProgressCard");
  card->setAttribute(Qt::WA_StyledBackground, true);
  card->setFixedWidth(300);
  auto* cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(20, 20, 20, 20);
  cardColumn->setSpacing(10);
  layerBar_ = new QProgressBar();
  // Steps of a tenth of a percent, so the bar moves smoothly on a long job while the label beside
  // it shows whole percents.
  layerBar_->setRange(0, 1000);
  layerBar_->setTextVisible(false);
  layerPercent_ = new QLabel();
  layerPercent_->setObjectName("progressPercent");
  layerPercent_->setAlignment(Qt::AlignCenter);
  layerSpinner_ = new ProgressSpinner(32, [](const AppTheme& t) { return t.scheme.primary; });
  layerSpinner_->setObjectName("progressSpinner");
  layerLabel_ = new QLabel();
  layerLabel_->setObjectName("progressLabel");
  layerLabel_->setAlignment(Qt::AlignCenter);
  layerLabel_->setWordWrap(true);
  cardColumn->addWidget(layerBar_);
  cardColumn->addWidget(layerPercent_);
  cardColumn->addWidget(layerSpinner_, 0, Qt::AlignHCenter);
  cardColumn->addWidget(layerLabel_);
  layerCancel_ = new QPushButton(QStringLiteral("Annuler"));
  layerCancel_->setObjectName("progressCancel");
  layerCancel_->setProperty("variant", "outlined");
  layerCancel_->hide();
  connect(layerCancel_, &QPushButton::clicked, this, [this] {
    // Cancelling is a request: the layer stays up until the job reports its end to makeArchive()'s
    // handler. The button is disabled meanwhile so the request is sent once, and makeArchive()
    // enables it again for the next job. Without a job, the click does nothing.
    if (!job_) return;
    job_->cancel();
    layerCancel_->setEnabled(false);
    setProgress(QStringLiteral("Annulation…"), progressFraction_);
  });
  cardColumn->addWidget(layerCancel_, 0, Qt::AlignHCenter);
  layerColumn->addWidget(card, 0, Qt::AlignCenter);
  layer_->hide();
}

void BackupScreen::resizeEvent(QResizeEvent* event) {
  PageScaffold::resizeEvent(event);
  // The layer is a direct child of the screen and in no layout, so its size has to follow the
  // screen's by hand. Being outside the scrolled body, it doesn't scroll away either.
  layer_->setGeometry(rect());
}

// Derives banner, texts and enabled states from connected(), busy_ and upload_ alone, so it may be
// called at any time and repeated without harm. Code that changes one of these three has to call
// it afterwards.
void BackupScreen::refresh() {
  const bool on = connected();
  banner_->setText(QString::fromUtf8(on ? kDriveConnectedText : kDriveDisconnectedText));
  // InfoBanner keeps its kind: a new one takes the old one's place.
  if (banner_->kind() != (on ? BannerKind::success : BannerKind::warning)) {
    auto* replacement = new InfoBanner(banner_->text(), on ? BannerKind::success : BannerKind::warning);
    replacement->setObjectName("driveBanner");
    // replaceWidget() hands back the layout item of the old banner, which the caller owns and
    // deletes. The old widget isn't deleted with it and goes on the next line.
    delete banner_->parentWidget()->layout()->replaceWidget(banner_, replacement);
    banner_->deleteLater();
    banner_ = replacement;
  }
  account_->setText(on ? QStringLiteral("Déconnexion") : QStringLiteral("Se connecter à Google"));
  account_->setProperty("variant", on ? "outlined" : "filled");
  // A changed dynamic property doesn't restyle a widget by itself; without these two calls the
  // button would keep the look of its former variant.
  account_->style()->unpolish(account_);
  account_->style()->polish(account_);
  account_->setEnabled(!busy_);
  toDrive_->setText(busy_ ? QStringLiteral("En cours…") : QStringLiteral("Sauvegarder sur Google Drive"));
  toDrive_->setEnabled(on && !busy_);
  share_->setEnabled(!busy_);
  // While a job runs the card is hidden, as the progress layer shows how the sending goes. After a
  // failure it comes back with the two choices.
  retryCard_->setVisible(upload_ && !busy_);
  if (upload_) {
    retryText_->setText(QStringLiteral("L'envoi de « %1 » s'est interrompu. L'archive est gardée : « Réessayer » "
                                       "reprend l'envoi où il s'est arrêté.")
                            .arg(QFileInfo(upload_->filePath()).fileName()));
  }
  retry_->setEnabled(!busy_);
  giveUp_->setEnabled(!busy_);
}

void BackupScreen::reload() {
  // Numbers this load so that late answers of an earlier one are dropped. If load 4 is still
  // waiting for Drive when load 5 starts, the answer to 4 no longer matches loadGeneration_ and
  // can't overwrite the newer list.
  const int generation = ++loadGeneration_;
  // Local backups: newest first.
  const QDir folder(DocumentsPaths::root() + "/backups");
  local_.clear();
  if (folder.exists()) {
    // Hidden files aren't asked for. On Unix systems this leaves out names starting with a dot,
    // among them the downloads named by cloudRestoreFile().
    for (const QFileInfo& f : folder.entryInfoList(QDir::Files, QDir::Time)) {
      const QString lower = f.fileName().toLower();
      if (lower.endsWith(".db") || lower.endsWith(".zip")) local_ << f;
    }
  }
  Platform::secureStore().read(kGoogleAccessTokenKey, [self = QPointer<BackupScreen>(this), generation](
                                                          std::optional<QString> token, QString) {
    if (!self || generation != self->loadGeneration_) return;
    // No stored token means there is nothing to ask Drive: the cloud list is emptied and the load
    // counts as finished. listsLoaded is emitted here or after Drive's answer, but not for an
    // answer dropped as out of date.
    if (!token || token->isEmpty()) {
      self->cloud_.clear();
      self->rebuildLists();
      Q_EMIT self->listsLoaded();
      return;
    }
    listDriveBackups(*token, self, [self, generation](QList<DriveFile> files) {
      if (!self || generation != self->loadGeneration_) return;
      self->cloud_ = files;
      self->rebuildLists();
      Q_EMIT self->listsLoaded();
    });
  });
  // Shows the local files at once, next to the cloud list known so far, without waiting for the
  // network.
  rebuildLists();
}

// Joins the parts that are known: a mark for old .db backups, the date, then the size if there is
// one. The size is divided by 1024 twice and given one decimal, so 5,767,168 bytes count as 5.5.
QString BackupScreen::detailLine(const QString& name, const QDateTime& date, std::optional<qint64> bytes) {
  QStringList parts;
  if (name.toLower().endsWith(".db")) parts << QStringLiteral("ancienne sauvegarde");
  parts << date.toString(QStringLiteral("dd/MM/yyyy 'à' HH:mm"));
  if (bytes) parts << text_format::french(double(*bytes) / 1024 / 1024, 1) + QStringLiteral(" Mo");
  return parts.join(QStringLiteral(" · "));
}

// Empties a list layout down to its last item. The widgets are hidden and deleted later, not at
// once, because the call may come from a click on a row's own delete button, which is still being
// handled. takeAt() gives up the layout item, which is deleted here.
static void clearBackupList(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
}

// Builds one line for either list. An empty remove callback means the row gets no delete button,
// which is how the Drive rows are made. The card has no parent until its list layout takes it.
QWidget* BackupScreen::row(const QString& name, const QString& detail, std::function<void()> restore,
                           std::function<void()> remove) {
  auto* card = new QWidget();
  card->setProperty("card", true);
  card->setProperty("backupName", name);
  card->setAttribute(Qt::WA_StyledBackground, true);
  auto* line = new QHBoxLayout(card);
  line->setContentsMargins(12, 8, 8, 8);
  line->setSpacing(10);
  auto* icon = new QLabel();
  const bool oldDb = name.toLower().endsWith(".db");
  icon->setPixmap(MaterialIcons::pixmap(oldDb ? "storage" : "folder_zip", 24, appTheme().scheme.primary));
  line->addWidget(icon);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  texts->addWidget(new ElidedLabel(name, 1));
  auto* detailLabel = backupMutedText(detail);
  detailLabel->setObjectName("backupDetail");
  texts->addWidget(detailLabel);
  line->addLayout(texts, 1);
  auto* restoreButton = backupButton(QStringLiteral("Restaurer"), "text");
  restoreButton->setObjectName("restoreRowButton");
  connect(restoreButton, &QPushButton::clicked, this, [this, restore] {
    // refresh() doesn't disable the buttons of the rows, so the busy state is tested at the click.
    if (!busy_) restore();
  });
  line->addWidget(restoreButton);
  if (remove) {
    auto* del = new QToolButton();
    del->setObjectName("deleteRowButton");
    del->setToolTip(QStringLiteral("Supprimer"));
    del->setIcon(MaterialIcons::icon("delete_outline", 20, appTheme().semantic.danger));
    connect(del, &QToolButton::clicked, this, remove);
    line->addWidget(del);
  }
  return card;
}

// Makes both lists anew from cloud_ and local_, without reading the disk or the network; reload()
// is what refills those two. The detail lines and icons are made here too.
void BackupScreen::rebuildLists() {
  clearBackupList(cloudList_);
  clearBackupList(localList_);
  if (cloud_.isEmpty()) {
    // An empty cloud list has two meanings, told apart by the connection: no backup on Drive, or
    // nobody signed in.
    cloudList_->addWidget(backupMutedText(connected() ? QStringLiteral("Aucune sauvegarde sur Drive pour l'instant.")
                                                : QStringLiteral("Connectez-vous pour voir vos sauvegardes.")));
  }
  for (const DriveFile& f : cloud_) {
    QDateTime created = timestamps::parseIso(f.createdTime);
    // A creation time that can't be read is replaced by the present time, so the line still has a
    // date.
    created = created.isValid() ? created.toLocalTime() : Clock::nowDateTime();
    bool integer = false;
    // Drive gives the size as text. If it isn't a whole number the size is left out of the line,
    // not shown as 0.
    const qint64 size = f.size.toLongLong(&integer);
    cloudList_->addWidget(row(f.name, detailLine(f.name, created, integer ? std::optional<qint64>(size) : std::nullopt),
                              [this, f] { restoreCloud(f); }, {}));
  }
  if (local_.isEmpty()) localList_->addWidget(backupMutedText(QStringLiteral("Aucune sauvegarde locale.")));
  for (const QFileInfo& f : local_) {
    // The path is copied into the callbacks, since reload() clears local_ and the entry f refers
    // to would be gone.
    const QString path = f.absoluteFilePath();
    localList_->addWidget(row(f.fileName(), detailLine(f.fileName(), f.lastModified(), f.size()),
                              [this, path] { restoreChoice(path); },
                              [this, path] {
                                // If this file is the archive of an unfinished upload, deleting it
                                // alone would leave upload_ and its stored record pointing at
                                // nothing; abandonUpload() removes all three.
                                if (upload_ && upload_->filePath() == path) return abandonUpload();
                                QFile::remove(path);
                                reload();
                              }));
  }
}

// Runs one action at a time: a call made while another is under way is dropped without a message.
// The action receives done, to be called with an empty text on success or with an error to show.
// An action that leads to another guarded one must call done first, or the second is dropped.
void BackupScreen::guarded(std::function<void(std::function<void(QString)>)> action) {
  if (busy_) return;
  busy_ = true;
  refresh();
  QPointer<BackupScreen> self(this);
  auto finished = std::make_shared<bool>(false);
  auto done = [self, finished](QString error) {
    // finished is shared by the copies of done, so the first call counts and later ones do
    // nothing. An action that calls done and then throws thus doesn't report twice. Once the
    // screen is gone, nothing is left to update.
    if (*finished || !self) return;
    *finished = true;
    if (!error.isEmpty()) SnackBar::showMessage(self, QStringLiteral("Erreur : ") + error, 4000);
    self->busy_ = false;
    self->refresh();
  };
  try {
    action(done);
  } catch (...) {
    // Covers what is thrown while the action starts. Its later callbacks run outside this try and
    // have to report their own failures through done.
    done(errorText(std::current_exception()));
  }
}

// Used before sending and downloading. The answer may come later and may hold no token, so callers
// test for both a missing and an empty one.
void BackupScreen::withToken(std::function<void(std::optional<QString>)> done) {
  auto auth = scope_.read(driveAuthProvider);
  driveAccessToken(Platform::secureStore(), auth, std::move(done));
}

void BackupScreen::signIn() {
  guarded([this](auto done) {
    auto auth = scope_.read(driveAuthProvider);
    auth->login(this, [this, auth, done](std::optional<QString> token) {
      if (!token) {
        // The sign-in's own reason is shown if it has one, and the general text otherwise.
        const QString why = auth->lastError();
        return done(why.isEmpty() ? QStringLiteral("Connexion Google échouée") : why);
      }
      // The status read before the login is out of date; the screen follows the new one through
      // the scope's change signal. reload() then fetches the Drive list with the token now stored.
      scope_.invalidate(driveStatusProvider);
      SnackBar::showMessage(this, QStringLiteral("Google Drive connecté ✔"), 4000);
      reload();
      done({});
    });
  });
}

void BackupScreen::signOut() {
  guarded([this](auto done) {
    scope_.read(driveAuthProvider)->logout(this, [this, done] {
      scope_.invalidate(driveStatusProvider);
      reload();
      done({});
    });
  });
}

void BackupScreen::backupToDrive() {
  guarded([this](auto done) {
    // An upload cut short goes on before any other archive is made.
    if (upload_) return sendUpload(done);
    makeArchive(done, [self = QPointer<BackupScreen>(this), done](const QString& archive) {
      // The upload is kept and recorded before anything is sent, so even a sending cut short at
      // its very start can be taken up by a later run.
      self->upload_ = std::make_shared<DriveUpload>(archive, QFileInfo(archive).fileName());
      self->recordUpload();
      self->sendUpload(done);
    });
  });
}

void BackupScreen::loadPendingUpload() {
  Platform::secureStore().read(kDrivePendingUploadKey, [self = QPointer<BackupScreen>(this)](
                                                           std::optional<QString> text, QString) {
    // An upload begun while the keyring was being read takes precedence over the stored one.
    if (!self || self->upload_ || !text) return;
    const std::optional<DriveUploadRecord> record = driveUploadRecordFrom(*text);
    std::unique_ptr<DriveUpload> upload = record ? DriveUpload::fromRecord(*record) : nullptr;
    // A record that can't be read or no longer gives an upload is removed, so it isn't tried again
    // at each opening of the screen.
    if (!upload) return forgetPendingUpload();
    self->upload_ = std::move(upload);
    self->refresh();
  });
}

// Called when the upload is made, and again when the drive opens its session, so that the stored
// record follows the upload's present state.
void BackupScreen::recordUpload() {
  // Without a keyring the upload still goes; only a later run cannot take it up.
  if (upload_) Platform::secureStore().write(kDrivePendingUploadKey, driveUploadRecordText(upload_->record()), [](QString) {});
}

// Needs no member of the screen, so callbacks that hold no this can call it.
void BackupScreen::forgetPendingUpload() { Platform::secureStore().remove(kDrivePendingUploadKey, [](QString) {}); }

void BackupScreen::retryUpload() {
  if (!upload_) return;
  guarded([this](auto done) { sendUpload(done); });
}

// Refused while a job runs, as sendUpload() may be reading the archive. The file goes first,
// because its path is known only through upload_, which is reset next; the record follows so that
// a later run doesn't offer it again.
void BackupScreen::abandonUpload() {
  if (!upload_ || busy_) return;
  QFile::remove(upload_->filePath());
  upload_.reset();
  forgetPendingUpload();
  refresh();
  reload();
}

void BackupScreen::sendUpload(std::function<void(QString)> done) {
  // This copy keeps the upload alive until its callbacks are done, even after upload_ is reset,
  // and lets them check that it is still the current one.
  const std::shared_ptr<DriveUpload> upload = upload_;
  const QPointer<BackupScreen> self(this);
  const QString phase = QStringLiteral("Envoi vers Google Drive…");
  setProgress(phase, 0.0);
  // A failure keeps the archive and the drive's session: "Réessayer" goes on from there.
  auto failed = [self, upload, done](const QString& error) {
    // The links must go after each attempt: a retry connects the same object again, and each
    // signal would otherwise arrive twice. It also releases the connected functions, which
    // themselves hold the upload and would keep it alive.
    QObject::disconnect(upload.get(), nullptr, self, nullptr);
    self->clearProgress();
    self->reload();
    done(error);
  };
  withToken([self, upload, phase, done, failed](std::optional<QString> token) {
    if (!self || self->upload_ != upload) return;
    if (!token || token->isEmpty()) return failed(QStringLiteral("Non connecté"));
    connect(upload.get(), &DriveUpload::progress, self, [self, phase](qint64 sent, qint64 total) {
      // A total of zero counts as no progress, which avoids a division by zero.
      self->setProgress(phase, total > 0 ? double(sent) / double(total) : 0.0);
    });
    // Stores the record again once the session exists, so a later run can continue in it.
    connect(upload.get(), &DriveUpload::sessionOpened, self, &BackupScreen::recordUpload);
    connect(upload.get(), &DriveUpload::failed, self, failed);
    connect(upload.get(), &DriveUpload::finished, self, [self, upload, done](const QString&) {
      QObject::disconnect(upload.get(), nullptr, self, nullptr);
      // The archive was needed for the sending alone, so it is deleted, and upload_ and the record
      // go with it. The test on upload_ spares a different upload put there meanwhile.
      QFile::remove(upload->filePath());
      if (self->upload_ == upload) self->upload_.reset();
      forgetPendingUpload();
      self->clearProgress();
      // Reached once the archive has arrived, not when it is merely made; a failed sending doesn't
      // count as a backup.
      markBackupDone();
      self->reload();
      SnackBar::showMessage(self, QStringLiteral("Sauvegarde envoyée sur Drive ✔"), 4000);
      done({});
    });
    upload->start(*token);
  });
}

// Makes an archive, then hands it to the system's sharing. The screen stays busy until the sharer
// calls back, and the backup is marked as done at that point.
void BackupScreen::shareBackup(QWidget* anchor) {
  QPointer<QWidget> shownFrom(anchor);
  guarded([this, shownFrom](auto done) {
    makeArchive(done, [self = QPointer<BackupScreen>(this), shownFrom, done](const QString& archive) {
      // The new archive lies among the local backups, so the list is read again before the sharing
      // starts.
      self->reload();
      // The anchor may be gone by the time the archive is made; the screen then takes its place.
      Platform::fileSharer().share(shownFrom ? shownFrom.data() : self.data(),
                                   ShareRequest{archive, QStringLiteral("application/zip"), {}}, [done] {
                                     markBackupDone();
                                     done({});
                                   });
    });
  });
}

// Shows the layer with a bar and a percentage when the fraction is known, or with a spinner when
// it is not. Label and fraction are also kept in members, since other steps carry the last
// fraction on under a new label.
void BackupScreen::setProgress(const QString& label, std::optional<double> fraction) {
  progressLabel_ = label;
  progressFraction_ = fraction;
  layerLabel_->setText(label);
  layerBar_->setVisible(fraction.has_value());
  layerPercent_->setVisible(fraction.has_value());
  layerSpinner_->setVisible(!fraction.has_value());
  if (fraction) {
    // A fraction of 0.4256 sets the bar to 426 of 1000 and the text to 43 %. The clamp keeps the
    // bar within its range.
    layerBar_->setValue(int(std::lround(std::clamp(*fraction, 0.0, 1.0) * 1000)));
    layerPercent_->setText(QString::number(std::lround(*fraction * 100)) + QStringLiteral(" %"));
  }
  // The layer is placed and raised when it first appears; later progress steps change its contents
  // only.
  if (layer_->isVisible()) return;
  layer_->setGeometry(rect());
  layer_->raise();
  layer_->show();
}

// Also lets go of the job and hides its cancel button, so that the next use of the layer, such as
// a download, doesn't offer to cancel a job already over.
void BackupScreen::clearProgress() {
  progressLabel_.clear();
  progressFraction_.reset();
  job_.reset();
  layerCancel_->hide();
  layer_->hide();
}

// Makes a full archive and calls then with its path on success. In the other cases it calls done
// itself, with an empty text after a cancellation and the error after a failure, so then has to
// see to done on its own.
void BackupScreen::makeArchive(std::function<void(QString)> done, std::function<void(const QString&)> then) {
  setProgress(QStringLiteral("Création de la sauvegarde…"), 0.0);
  layerCancel_->setEnabled(true);
  layerCancel_->show();
  const QPointer<BackupScreen> self(this);
  // The handlers need the job to compare it with job_, but it exists only once start() returns.
  // They therefore share this cell, which is filled afterwards.
  auto job = std::make_shared<std::shared_ptr<BackupJob>>();
  BackupJob::Handlers handlers;
  handlers.progress = [self](double fraction) {
    if (self) self->setProgress(QStringLiteral("Création de la sauvegarde…"), fraction);
  };
  handlers.done = [self, job, done, then](const BackupJob::Result& made) {
    // The layer is cleared only if this job is still the screen's current one.
    if (self->job_ == *job) self->clearProgress();
    // Tested before the error, so that a cancellation is told as such and not as a failure.
    if (made.cancelled) {
      SnackBar::showMessage(self, QStringLiteral("Sauvegarde annulée"), 4000);
      return done({});
    }
    if (!made.error.isEmpty()) return done(made.error);
    then(made.archive);
  };
  *job = BackupJob::start(BackupJob::Kind::full, DocumentsPaths::root(), this, std::move(handlers));
  job_ = *job;
}

void BackupScreen::restoreCloud(const DriveFile& file) {
  // A download that came whole before waits beside the data: the user comes back to it.
  const QString kept = cloudRestoreFile(file);
  const auto removeKept = [kept] { QFile::remove(kept); };
  bool sized = false;
  const qint64 size = file.size.toLongLong(&sized);
  // The kept file is used when its length equals the one Drive states. With 1000 bytes stated and
  // 600 on disk, the download below goes ahead; it also does when the size is missing or zero.
  if (sized && size > 0 && QFileInfo(kept).isFile() && QFileInfo(kept).size() == size)
    return restoreChoice(kept, removeKept);
  guarded([this, file, removeKept](auto done) {
    withToken([self = QPointer<BackupScreen>(this), file, done, removeKept](std::optional<QString> token) {
      if (!self) return;
      if (!token || token->isEmpty()) return done(QStringLiteral("Non connecté"));
      self->setProgress(QStringLiteral("Téléchargement de la sauvegarde…"), 0.0);
      const QString destination = cloudRestoreFile(file);
      downloadDriveFileTo(
          *token, file.id, destination, self,
          [self, destination, done, removeKept](bool ok, QString error) {
            self->clearProgress();
            if (!ok) return done(error.isEmpty() ? QStringLiteral("Téléchargement échoué") : error);
            // Ends the busy state before the choice is offered, since both ways of restoring start
            // a guarded action, which would be dropped otherwise.
            done({});
            self->restoreChoice(destination, removeKept);
          },
          [self](qint64 received, qint64 total) {
            // Without a known total the layer changes from the bar to the spinner.
            self->setProgress(QStringLiteral("Téléchargement de la sauvegarde…"),
                              total > 0 ? std::optional<double>(double(received) / double(total)) : std::nullopt);
          },
          -1, true);
    });
  });
}

QString BackupScreen::cloudRestoreFile(const DriveFile& file) {
  // On the disk of the data, where a cut download waits to go on: one name per drive file
  // and size, never made of the drive's own text. Another's leftovers go.
  const QString folder = DocumentsPaths::ensureDir(QStringLiteral("backups"));
  // The first 16 hexadecimal digits of the hash of id and size. A file whose size has changed on
  // Drive gets another name, so an old partial download isn't continued with new contents.
  const QByteArray key =
      QCryptographicHash::hash((file.id + '/' + file.size).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  const QString name = QStringLiteral(".drive_restore_%1%2")
                           .arg(QString::fromLatin1(key), file.name.toLower().endsWith(".db") ? ".db" : ".zip");
  // Names that begin with the wanted one are kept, which spares a partial download stored under it
  // with a suffix. QDir::Hidden is needed to find names starting with a dot. Asking for a name
  // thus also deletes the downloads of other files.
  for (const QString& other : QDir(folder).entryList({".drive_restore_*"}, QDir::Files | QDir::Hidden))
    if (!other.startsWith(name)) QFile::remove(folder + "/" + other);
  return folder + "/" + name;
}

// Lets the user pick between replacing everything and merging. onRestored goes to the full restore
// alone: a comparison works on a copy, and the file stays for another attempt.
void BackupScreen::restoreChoice(const QString& file, std::function<void()> onRestored) {
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 12);
  column->addWidget(new SheetHeader("restore", [](const AppTheme& t) { return t.scheme.primary; },
                                    QStringLiteral("Comment restaurer cette sauvegarde ?"), QString()));
  auto* full = BottomSheet::detailRow("restore_page", QStringLiteral("Restauration complète"),
                     QStringLiteral("Remplace TOUTES les données actuelles par la sauvegarde. Recommandé après une "
                                    "perte de données."));
  auto* selective = BottomSheet::detailRow("merge_type", QStringLiteral("Fusion sélective (comparative)"),
                          QStringLiteral("Choisissez précisément quoi importer. Vos données actuelles non cochées "
                                         "sont conservées."));
  full->setObjectName("fullRestoreEntry");
  selective->setObjectName("selectiveEntry");
  column->addWidget(full);
  column->addWidget(selective);
  BottomSheet* sheet = BottomSheet::open(this, content);
  connect(full, &ClickableCard::clicked, sheet, [sheet] { sheet->done(1); });
  connect(selective, &ClickableCard::clicked, sheet, [sheet] { sheet->done(2); });
  // 1 and 2 are the values given to done() above; any other result, such as a sheet closed without
  // a choice, starts nothing.
  connect(sheet, &BottomSheet::finished, this, [this, file, onRestored](int result) {
    if (result == 1) return fullRestoreFile(file, onRestored);
    if (result == 2) return compareFile(file);
  });
}

void BackupScreen::compareFile(const QString& file) {
  guarded([this, file](auto done) {
    // A full archive is gigabytes: it is copied beside the window.
    setProgress(QStringLiteral("Copie de la sauvegarde…"), std::nullopt);
    const QPointer<BackupScreen> self(this);
    // The temporary folder and the time stamp are read on the window's thread, before the worker
    // starts. The worker uses its own copies and doesn't touch the screen.
    QThreadPool::globalInstance()->start([self, file, done, temp = QDir::tempPath(), stamp = Clock::nowMillis()] {
      QString zip, error;
      try {
        zip = prepareRestoreZip(file, QFileInfo(file).fileName(), temp, stamp);
      } catch (...) {
        error = errorText(std::current_exception());
      }
      // Delivered to the application object, not the screen, so that the function still runs if
      // the screen was closed meanwhile and can delete the copy.
      QMetaObject::invokeMethod(
          qApp,
          [self, zip, error, done] {
            if (self) self->clearProgress();
            // Called before the comparison opens, as the copying is over and the screen should be
            // usable again when the user returns.
            done(error);
            if (!self || !error.isEmpty()) {
              if (!zip.isEmpty()) QFile::remove(zip);
              return;
            }
            // The copy lives as long as the comparison page and is removed when that page closes.
            self->openComparison(zip, [zip] { QFile::remove(zip); });
          },
          Qt::QueuedConnection);
    });
  });
}

void BackupScreen::openComparison(const QString& archive, std::function<void()> after) {
  Router* router = Router::of(this);
  if (!router) {
    // With no router no page opens, but the clean-up still has to run or the temporary copy would
    // stay behind.
    if (after) after();
    return;
  }
  router->pushPage(new BackupCompareScreen(scope_, archive), this, [this, after](const QVariant&) {
    // A selective restore may have left a safety archive among the local backups, so the lists are
    // read again.
    reload();
    if (after) after();
  });
}

// Gives the comparison a zip whatever was chosen: a .zip is copied as it is, any other file is
// packed as the database of a new archive. For stamp 1700000000000 the result is
// restore_1700000000000.zip in tempDir. Failures are thrown, and on success the caller owns the
// file and has to delete it.
QString BackupScreen::prepareRestoreZip(const QString& file, const QString& fileName, const QString& tempDir,
                                        qint64 stamp) {
  const QDir dir(tempDir);
  const QString zip = dir.filePath(QString("restore_%1.zip").arg(stamp));
  // QFile::copy doesn't overwrite, so a leftover of the same name would make the copy fail.
  QFile::remove(zip);
  if (fileName.toLower().endsWith(".zip")) {
    if (!QFile::copy(file, zip)) throw std::runtime_error("Copie de la sauvegarde impossible");
    return zip;
  }
  const QString bare = dir.filePath(QString("restore_src_%1.db").arg(stamp));
  QFile::remove(bare);
  if (!QFile::copy(file, bare)) throw std::runtime_error("Copie de la sauvegarde impossible");
  try {
    ZipWriter writer(zip);
    writer.addFile(QStringLiteral("tarvelinko.db"), bare, ZipWriter::Compression::Deflate);
    writer.commit();
  } catch (...) {
    // The intermediate copy is removed on failure as well as on success, then the error goes on to
    // the caller.
    QFile::remove(bare);
    throw;
  }
  QFile::remove(bare);
  return zip;
}

// First step of a full restore, the confirmation. Nothing is changed until the user accepts, and
// onRestored is passed along to run after success.
void BackupScreen::fullRestoreFile(const QString& file, std::function<void()> onRestored) {
  QDialog* dialog = dialogFrame(this, QStringLiteral("Restauration complète"), "fullRestoreDialog");
  auto* text = new QLabel(QStringLiteral("Toutes les données actuelles de l'application seront REMPLACÉES par cette "
                                         "sauvegarde. L'application redémarrera ensuite.\n\nContinuer ?"));
  text->setWordWrap(true);
  dialog->layout()->addWidget(text);
  addDialogButtons(dialog, QStringLiteral("Remplacer"), "danger");
  connect(dialog, &QDialog::finished, this, [this, file, onRestored](int result) {
    if (result == QDialog::Accepted) storeEditsThenRestore(file, onRestored);
  });
  dialog->open();
}

void BackupScreen::storeEditsThenRestore(const QString& file, std::function<void()> onRestored) {
  // What the pages hold goes into the data now, so that the copy of the replaced data keeps
  // it; once the files are replaced, nothing of before may be written into them.
  QWidget* root = window();
  // Work still pending in the pages is finished first, so that what it produces is included in the
  // edits stored on the next line.
  WidgetWork::finishFor(root);
  if (EditSession::flushAll(root)) return runFullRestore(file, onRestored);
  QDialog* dialog = dialogFrame(this, QStringLiteral("Restaurer sans les modifications non enregistrées ?"),
                                "restoreUnsavedDialog");
  auto* text = new QLabel(QStringLiteral("Des modifications n'ont pas pu être enregistrées, ou un nouvel élément "
                                         "saisi n'a pas été ajouté. La restauration remplace toutes les données : "
                                         "elles seront perdues."));
  text->setWordWrap(true);
  dialog->layout()->addWidget(text);
  addDialogButtons(dialog, QStringLiteral("Restaurer quand même"), "danger");
  const QPointer<QWidget> guard(root);
  connect(dialog, &QDialog::finished, this, [this, guard, file, onRestored](int result) {
    if (result != QDialog::Accepted) return;
    // The edits given up are reverted before the restore, so that no page can later write them
    // into the restored data. The window is held by a guard because the dialog answers later.
    if (guard) EditSession::revertAll(guard);
    runFullRestore(file, onRestored);
  });
  dialog->open();
}

void BackupScreen::runFullRestore(const QString& file, std::function<void()> onRestored) {
  guarded([this, file, onRestored](auto done) {
    QPointer<BackupScreen> self(this);
    auto progress = [self](const QString& label, double fraction) {
      // A negative fraction stands for an unknown length and shows the spinner.
      if (self) self->setProgress(label, fraction < 0 ? std::nullopt : std::optional(fraction));
    };
    // Common end of a failure once the data is held: the hold is released even if the screen is
    // gone, then the layer is cleared and the error reported. It must not be used before
    // DataHold::hold().
    auto fail = [self, done](const QString& error) {
      DataHold::release();
      if (self) self->clearProgress();
      done(error);
    };
    // Another restore holds the data: this one would release it under that one.
    if (DataHold::held()) return done(DataHold::refusedText());
    // The archive is proven good before anything is closed; the tree checked is the one
    // put in place. Nothing is written meanwhile: a file written then would be left in the
    // restored tree with no row naming it.
    DataHold::hold();
    // The cell is shared by the callbacks below; the one that ends the matter moves the checked
    // tree out of it, whether to install or to drop it.
    auto checked = std::make_shared<std::shared_ptr<BackupRestore>>();
    try {
      *checked = ops_.check(file, progress);
    } catch (...) {
      // A check that throws has put no tree in the cell, so there is nothing to drop and giveUp
      // isn't needed.
      return fail(errorText(std::current_exception()));
    }
    auto giveUp = [checked, fail](const QString& error) {
      BackupService::dropStaged(std::move(*checked));
      fail(error);
    };
    // Keeps the bar where the check left it; if that showed a spinner, the bar starts at 1 %.
    setProgress(QStringLiteral("Fermeture de la base…"), progressFraction_.value_or(0.01));
    // A screen gone before the restore goes on gives the data back.
    auto goesOn = std::make_shared<bool>(false);
    connect(this, &QObject::destroyed, qApp, [goesOn, checked] {
      // Once the timer below has fired, the release is up to the restore itself. The handler is
      // bound to the application object and holds no member of the screen, which is being
      // destroyed when it runs.
      if (*goesOn) return;
      BackupService::dropStaged(std::move(*checked));
      DataHold::release();
    });
    // The short wait returns to the event loop, so the layer can show its new text before the
    // closing and the installation occupy the window's thread. As the timer belongs to the screen,
    // it doesn't fire once the screen is gone.
    QTimer::singleShot(60, this, [this, self, file, onRestored, done, progress, fail = giveUp, checked, goesOn] {
      *goesOn = true;
      auto settled = std::make_shared<bool>(false);
      auto* limit = new QTimer(this);
      limit->setSingleShot(true);
      // settled is shared with the callback of closeDatabase: whichever comes first decides. A
      // database closed after the limit no longer starts a restore that was already reported as
      // failed.
      connect(limit, &QTimer::timeout, this, [settled, fail, limit] {
        limit->deleteLater();
        if (*settled) return;
        *settled = true;
        fail(QStringLiteral("La base n'a pas pu être fermée à temps"));
      });
      limit->start(ops_.closeLimitMs);
      ops_.closeDatabase([this, self, settled, limit, file, onRestored, done, progress, fail, checked](QString error) {
        if (*settled || !self) return;
        *settled = true;
        limit->stop();
        limit->deleteLater();
        if (!error.isEmpty()) return fail(error);
        BackupService::Restored restored;
        try {
          // Runs on the window's thread, with the database closed. The checked tree is moved out
          // of the cell and handed over for good.
          restored = ops_.fullRestore(file, std::move(*checked), progress);
        } catch (...) {
          const QString error = errorText(std::current_exception());
          // What read meanwhile may hold a file the restore put away again: the data goes on
          // from the one in place.
          ops_.closeDatabase([](const QString&) {});
          return fail(error);
        }
        // Restored: nothing more is written until the application ends.
        clearProgress();
        // The callback for a kept download deletes it here. After a failure this line isn't
        // reached, so the file stays and needn't be downloaded again.
        if (onRestored) onRestored();
        done({});
        QDialog* dialog = dialogFrame(this, QStringLiteral("Restauration réussie"), "restoreDoneDialog");
        dialog->setModal(true);
        QString message = QStringLiteral("Vos données ont été restaurées. L'application va se fermer : "
                                         "rouvrez-la pour retrouver vos clients et dossiers.");
        // The path is relative to the documents folder, as the message joins it to that root to
        // name the directory. An empty one leaves the paragraph out.
        const QString& safety = restored.safetyArchive;
        if (!restored.skippedPhotos.isEmpty())
          message += QStringLiteral("\n\n") + BackupRestore::skippedPhotosText(restored.skippedPhotos);
        // The way back: the data as it was before, kept among the local backups.
        if (!safety.isEmpty())
          message += QStringLiteral("\n\nVos données d'avant la restauration sont conservées dans la sauvegarde "
                                    "« %1 » (dossier %2). Pour revenir en arrière, restaurez-la depuis la liste des "
                                    "sauvegardes locales de cet écran.")
                         .arg(QFileInfo(safety).fileName(),
                              QDir::toNativeSeparators(QFileInfo(DocumentsPaths::root() + '/' + safety).absolutePath()));
        auto* text = new QLabel(message);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        dialog->layout()->addWidget(text);
        QPushButton* quit = addDialogButtons(dialog, QStringLiteral("Fermer l'application"), "filled", QString());
        // Copied so that the dialog's buttons don't depend on the screen's members.
        auto quitOp = ops_.quit;
        connect(quit, &QPushButton::clicked, dialog, [quitOp] { quitOp(); });
        // Closing the dialog with Escape quits as well: the application must not go on with pages
        // that still show the replaced data.
        connect(dialog, &QDialog::rejected, dialog, [quitOp] { quitOp(); });
        dialog->open();
      });
    });
  });
}
