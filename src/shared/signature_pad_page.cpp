#include "shared/signature_pad_page.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/theme.h"
#include "shared/material_icons.h"
#include "shared/signature_pad.h"
#include "shared/snack_bar.h"

void showSignaturePad(QWidget* context, std::function<void(std::optional<QString>)> done, const QString& title) {
  auto* page = new SignaturePadPage(context, title, std::move(done));
  page->present();
}

SignaturePadPage::SignaturePadPage(QWidget* context, const QString& title,
                                   std::function<void(std::optional<QString>)> done)
    : FullScreenPage(context, title), pad_(new SignaturePad), done_(std::move(done)) {
  setObjectName("signaturePadPage");
  auto* clear = new QPushButton("Effacer");
  clear->setProperty("variant", "text");
  connect(clear, &QPushButton::clicked, pad_, &SignaturePad::clear);
  addAction(clear);

  auto* area = new QVBoxLayout;
  area->setContentsMargins(12, 12, 12, 12);
  area->addWidget(pad_);
  body()->addLayout(area, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(12, 12, 12, 12);
  buttons->setSpacing(12);
  auto* cancel = new QPushButton("Annuler");
  auto* validate = new QPushButton("Valider la signature");
  validate->setProperty("variant", "filled");
  auto applyTheme = [validate] { validate->setIcon(MaterialIcons::icon("check", 20, appTheme().scheme.onPrimary)); };
  applyTheme();
  connect(&AppThemeController::instance(), &AppThemeController::changed, validate, applyTheme);
  buttons->addWidget(cancel, 1);
  buttons->addWidget(validate, 1);
  body()->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
  connect(validate, &QPushButton::clicked, this, &SignaturePadPage::confirm);
}

void SignaturePadPage::confirm() {
  if (pad_->isEmpty()) {
    SnackBar::showMessage(this, "Signez d'abord dans le cadre.");
    return;
  }
  const QString uri = pad_->toDataUri();
  if (uri.isEmpty()) return;
  finish(uri);
}

void SignaturePadPage::finish(std::optional<QString> result) {
  if (finished_) return;
  finished_ = true;
  closeOverlay();
  if (done_) done_(std::move(result));
}
