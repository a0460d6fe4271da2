/*
 * A tool button that hands its mission id to a registered opener function, so this code does not
 * depend on the page it opens. The opener sits in one static shared by all buttons, which
 * setOpener fills and openReports reads; while it is empty, a press only shows a message.
 */
#include "shared/impression_button.h"

#include "shared/theme.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"

namespace {
// Built at the first call, so setOpener can run at any point of the start-up.
ImpressionButton::Opener& opener() {
  static ImpressionButton::Opener o;
  return o;
}
}  // namespace

void ImpressionButton::setOpener(Opener o) { opener() = std::move(o); }

ImpressionButton::ImpressionButton(const QString& missionId, QWidget* parent)
    : QToolButton(parent), missionId_(missionId) {
  setObjectName("impressionButton");
  setToolTip("Impression — générer les rapports");
  setAccessibleName(toolTip());
  setIconSize(QSize(24, 24));
  // The icon is made with its colour, so a theme change needs a new one.
  auto applyTheme = [this] { setIcon(MaterialIcons::icon("print", 24, appTheme().scheme.onSurfaceVariant)); };
  applyTheme();
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, applyTheme);
  connect(this, &QToolButton::clicked, this, &ImpressionButton::open);
}

void ImpressionButton::open() { openReports(this, missionId_); }

void ImpressionButton::openReports(QWidget* from, const QString& missionId) {
  if (opener())
    opener()(from, missionId);
  else
    SnackBar::showMessage(from, "Les rapports ne sont pas encore disponibles.");
}
