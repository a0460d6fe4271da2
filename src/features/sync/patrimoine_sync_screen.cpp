#include "features/sync/patrimoine_sync_screen.h"

#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include "services/providers.h"
#include "shared/navigation/screen_registry.h"
#include "features/clients/import_file.h"
#include "features/sync/patrimoine_sync_service.h"
#include "platform/file_picker.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "shared/alert_dialog.h"
#include "shared/clock.h"
#include "platform/error_text.h"
#include "shared/info_banner.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"

namespace {
const char kExportLabel[] = "Exporter le patrimoine";
const char kImportLabel[] = "Importer un fichier .json";
}  // namespace

PatrimoineSyncScreen::PatrimoineSyncScreen(std::shared_ptr<DriftDb> db, QWidget* parent)
    : PageScaffold(QString::fromUtf8(kTitle), parent), db_(std::move(db)) {
  setObjectName("patrimoineSyncScreen");
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 16, 16, 24);
  col->setSpacing(12);
  col->addWidget(new InfoBanner(QStringLiteral(
      "Partagez vos clients et logements entre vos appareils. La fusion reconnaît les fiches identiques (SIRET, ou "
      "nom + adresse) : pas de doublon, et une fiche plus récente n'est jamais écrasée.")));
  col->addWidget(new SectionHeader(QStringLiteral("Exporter")));
  export_ = new QPushButton(QString::fromUtf8(kExportLabel));
  export_->setObjectName("exportPatrimoine");
  export_->setProperty("variant", "filled");
  col->addWidget(export_, 0, Qt::AlignLeft);
  col->addWidget(new SectionHeader(QStringLiteral("Importer & fusionner")));
  import_ = new QPushButton(QString::fromUtf8(kImportLabel));
  import_->setObjectName("importPatrimoine");
  col->addWidget(import_, 0, Qt::AlignLeft);
  col->addStretch(1);
  setBody(body, true);
  connect(export_, &QPushButton::clicked, this, &PatrimoineSyncScreen::exportRegister);
  connect(import_, &QPushButton::clicked, this, &PatrimoineSyncScreen::importFile);
}

void PatrimoineSyncScreen::setBusy(bool busy, QPushButton* running) {
  export_->setEnabled(!busy);
  import_->setEnabled(!busy);
  if (running == export_) export_->setText(busy ? QStringLiteral("En cours…") : QString::fromUtf8(kExportLabel));
}

void PatrimoineSyncScreen::exportRegister() {
  setBusy(true, export_);
  try {
    const QString text = PatrimoineSyncService(db_).buildSnapshotJson();
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("patrimoine_") + timestamps::fileStampNow() +
                                                         QStringLiteral(".json"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
      throw std::runtime_error((QStringLiteral("Export impossible : ") + fileErrorText(file)).toStdString());
    QPointer<PatrimoineSyncScreen> self(this);
    Platform::fileSharer().share(this, {path, QStringLiteral("application/json"), QStringLiteral("Patrimoine Tarvelinko")},
                                 [self] {
                                   if (self) self->setBusy(false, self->export_);
                                 });
  } catch (...) {
    setBusy(false, export_);
    SnackBar::showMessage(this, QStringLiteral("Export impossible : ") + errorText(std::current_exception()));
  }
}

void PatrimoineSyncScreen::importFile() {
  setBusy(true, import_);
  QPointer<PatrimoineSyncScreen> self(this);
  Platform::filePicker().pickFile(this, QStringLiteral("Patrimoine"), {QStringLiteral("json")},
                                  [self](std::optional<QString> path) {
                                    if (!self) return;
                                    if (!path) {
                                      self->setBusy(false, self->import_);
                                      return;
                                    }
                                    try {
                                      const MergeResult result =
                                          PatrimoineSyncService(self->db_).mergeSnapshotJson(
                                              QString::fromUtf8(ImportFile::readBytes(*path)));
                                      self->setBusy(false, self->import_);
                                      showAlert(self, QStringLiteral("Fusion terminée"), result.summary());
                                    } catch (...) {
                                      self->setBusy(false, self->import_);
                                      SnackBar::showMessage(self, QStringLiteral("Import impossible : ") +
                                                                      errorText(std::current_exception()));
                                    }
                                  });
}

static const ScreenRegistration patrimoineSyncRegistration(
    "PatrimoineSyncScreen",
    [](const ScreenContext& c, const RouteArgs&) { return new PatrimoineSyncScreen(c.scope.read(driftDbProvider), c.parent); });
