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

UpdateBanner::UpdateBanner(const AppGateConfig& config, QWidget* parent) : QWidget(parent), config_(config) {
  setObjectName("updateBanner");
  setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 8, 8);
  row->setSpacing(0);

  icon_ = new QLabel(this);
  row->addWidget(icon_);
  row->addSpacing(8);

  text_ = new QLabel(config.message.value_or(QStringLiteral("Mise à jour ") + config.latestVersion.value_or(QString()) +
                                             QStringLiteral(" disponible.")),
                     this);
  text_->setWordWrap(true);
  row->addWidget(text_, 1);

  // The download address, else the action address; only web addresses are offered.
  const std::optional<QString> target = config.url ? config.url : config.actionUrl;
  if (isOpenableGateUrl(target)) {
    action_ = new QPushButton(config.actionLabel.value_or(QStringLiteral("Télécharger")), this);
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
  restyle();
}

QString UpdateBanner::text() const { return text_->text(); }

void UpdateBanner::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) restyle();
  QWidget::changeEvent(event);
}

void UpdateBanner::restyle() {
  const AppColorScheme& s = appTheme().scheme;
  const QString fg = s.onPrimaryContainer.name();
  const QString css = QStringLiteral(
                          "#updateBanner { background: %1; }"
                          "#updateBanner QLabel { color: %2; font-size: 13px; font-weight: 600; background: transparent; }"
                          "#updateBanner QPushButton[variant=\"text\"] { color: %2; }")
                          .arg(s.primaryContainer.name(), fg);
  if (styleSheet() != css) setStyleSheet(css);
  icon_->setPixmap(MaterialIcons::pixmap("update", 18, s.onPrimaryContainer));
  close_->setIcon(MaterialIcons::icon("close", 18, s.onPrimaryContainer));
}
