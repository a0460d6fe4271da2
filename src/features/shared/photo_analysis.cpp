#include "features/shared/photo_analysis.h"

#include <QPointer>
#include <QString>

#include <limits>

#include "platform/image_picker.h"
#include "platform/platform.h"
#include "services/photo_analysis_service.h"
#include "shared/alert_dialog.h"
#include "shared/progress_dialog.h"
#include "shared/snack_bar.h"

namespace {

PhotoAnalysisRunner& runner() {
  static PhotoAnalysisRunner r;
  return r;
}

QString withoutExceptionPrefix(QString text) {
  const qsizetype at = text.indexOf("Exception: ");
  if (at >= 0) text.remove(at, 11);
  return text;
}

void analysePicked(QPointer<QWidget> screen, const AIConfig& config, const PickedImage& image) {
  auto* progress = new ProgressDialog(screen, "Analyse en cours…", "photoAnalysisProgress");
  progress->open();
  QPointer<ProgressDialog> progressGuard(progress);
  analyzeElecGazPhoto(config, {image.fileName, image.bytes}, screen,
                      [screen, progressGuard](const std::optional<ElecGazAnalysis>& analysis, const QString& error) {
                        if (!screen) return;
                        if (progressGuard) progressGuard->finish();
                        if (analysis)
                          showAlert(screen, "Analyse IA", formatAnalysisMessage(*analysis));
                        else
                          showAlert(screen, "Erreur IA", withoutExceptionPrefix(error));
                      });
}

void runDefaultPhotoAnalysis(QWidget* context) {
  const QPointer<QWidget> screen(context);
  loadVisionConfig([screen](AIConfig config) {
    if (!screen) return;
    if (config.apiKey.isEmpty()) {
      showAlert(screen, QString::fromUtf8(kIaNonConfigureeTitle), QString::fromUtf8(kIaNonConfigureeMessage));
      return;
    }
    if (!isPhotoActionProvider(config.provider)) {
      showAlert(screen, "Non supporté",
                "La détection nécessite Tarvelinko, OpenAI, Claude ou Gemini (vision). Configurez l'un d'eux dans "
                "Réglages > IA.");
      return;
    }
    // No camera on this computer: the photo comes from a file, kept at its own size.
    Platform::imagePicker().pickImage(
        screen, ImageSource::Gallery, std::numeric_limits<int>::max(), 80, PickedUse::LookedAt,
        [screen, config](std::optional<PickedImage> image, QString error) {
          if (!screen) return;
          if (!error.isEmpty()) {
            SnackBar::showMessage(screen, "Photo impossible : " + error);
            return;
          }
          if (image) analysePicked(screen, config, *image);
        });
  });
}

}  // namespace

void runPhotoAnalysis(QWidget* context) {
  if (runner()) {
    runner()(context);
    return;
  }
  runDefaultPhotoAnalysis(context);
}

void setPhotoAnalysisRunner(PhotoAnalysisRunner r) { runner() = std::move(r); }
