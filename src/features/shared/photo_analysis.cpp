#include "features/shared/photo_analysis.h"

#include <QString>

#include "shared/alert_dialog.h"

namespace {
PhotoAnalysisRunner& runner() {
  static PhotoAnalysisRunner r;
  return r;
}
}  // namespace

void runPhotoAnalysis(QWidget* context) {
  if (runner()) {
    runner()(context);
    return;
  }
  showAlert(context, QString::fromUtf8(kIaNonConfigureeTitle), QString::fromUtf8(kIaNonConfigureeMessage));
}

void setPhotoAnalysisRunner(PhotoAnalysisRunner r) { runner() = std::move(r); }
