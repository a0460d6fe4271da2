/*
 * Builds a one-row strip from a gate configuration: an icon, a message, a button for a web address
 * when there is one, and a close button. Texts and address are settled in the constructor; later
 * theme changes only redraw the icons. Closing just emits a signal, on which TarvelinkoApp hides
 * and deletes the strip.
 */
#include "app/update_banner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "shared/theme.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "shared/material_icons.h"

namespace {

// The selectors must match the object names set in the constructor; %2 colours the icon, the text
// and the button alike.
const AppStyleRules bannerRules([](const AppTheme& t) {
  return QStringLiteral(
             "QWidget#updateBanner { background: %1; }\n"
             "QLabel#updateBannerIcon, QLabel#updateBannerText { color: %2; font-size: 13px; font-weight: 600;"
             " background: transparent; }\n"
             "QPushButton#updateBannerAction { color: %2; }\n")
      .arg(t.scheme.primaryContainer.name(), t.scheme.onPrimaryContainer.name());
});

}  // namespace

UpdateBanner::UpdateBanner(const AppGateConfig& config, QWidget* parent) : QWidget(parent), config_(config) {
  setObjectName("updateBanner");
  // Without this attribute a QWidget subclass does not paint the background its style sheet gives
  // it.
  setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 8, 8);
  row->setSpacing(0);

  icon_ = new QLabel(this);
  icon_->setObjectName("updateBannerIcon");
  row->addWidget(icon_);
  row->addSpacing(8);

  // A configured message replaces the whole sentence, even when it is empty. Otherwise version
  // 1.3.0 gives "Mise à jour 1.3.0 disponible."
  text_ = new QLabel(config.message.value_or(QStringLiteral("Mise à jour ") + config.latestVersion.value_or(QString()) +
                                             QStringLiteral(" disponible.")),
                     this);
  text_->setObjectName("updateBannerText");
  text_->setWordWrap(true);
  row->addWidget(text_, 1);

  // The download address, else the action address; only web addresses are offered.
  const std::optional<QString> target = config.url ? config.url : config.actionUrl;
  // When this fails action_ stays null, so users of actionButton must test it.
  if (isOpenableGateUrl(target)) {
    action_ = new QPushButton(config.actionLabel.value_or(QStringLiteral("Télécharger")), this);
    action_->setObjectName("updateBannerAction");
    action_->setProperty("variant", "text");
    action_->setCursor(Qt::PointingHandCursor);
    const QUrl url(*target);
    connect(action_, &QPushButton::clicked, this, [url] { Platform::urlLauncher().open(url); });
    row->addWidget(action_);
  }

  close_ = new QToolButton(this);
  close_->setToolTip(QStringLiteral("Fermer"));
  close_->setAccessibleName(QStringLiteral("Fermer"));
  close_->setIconSize(QSize(18, 18));
  close_->setCursor(Qt::PointingHandCursor);
  connect(close_, &QToolButton::clicked, this, [this] { Q_EMIT dismissed(); });
  row->addWidget(close_);
  // Comes last because it needs both icon_ and close_.
  paintIcons();
}

QString UpdateBanner::text() const { return text_->text(); }

void UpdateBanner::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) paintIcons();
  QWidget::changeEvent(event);
}

// Pixmaps do not follow the style sheet, so they are made again in the current theme's colour.
void UpdateBanner::paintIcons() {
  const AppColorScheme& s = appTheme().scheme;
  icon_->setPixmap(MaterialIcons::pixmap("update", 18, s.onPrimaryContainer));
  close_->setIcon(MaterialIcons::icon("close", 18, s.onPrimaryContainer));
}
