#include "features/shared/gate_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/theme.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "shared/material_icons.h"

GateScreen::GateScreen(const AppGateConfig& config, QWidget* parent) : QWidget(parent), config_(config) {
  setProperty("surface", "page");
  setAttribute(Qt::WA_StyledBackground);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(32, 32, 32, 32);
  outer->addStretch(1);

  auto* column = new QWidget(this);
  column->setMaximumWidth(520);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  const bool update = config.status == AppStatus::Update;
  const AppTheme& theme = appTheme();
  auto* icon = new QLabel(column);
  icon->setObjectName("gateIcon");
  icon->setPixmap(MaterialIcons::pixmap(update ? "system_update" : "block", 64,
                                        update ? theme.scheme.primary : theme.scheme.error));
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);
  layout->addSpacing(16);

  auto* title = new QLabel(config.title.value_or(QString()), column);
  title->setObjectName("gateTitle");
  title->setProperty("textStyle", "headlineSmall");
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  layout->addWidget(title);
  layout->addSpacing(8);

  auto* message = new QLabel(config.message.value_or(QString()), column);
  message->setObjectName("gateMessage");
  message->setAlignment(Qt::AlignCenter);
  message->setWordWrap(true);
  layout->addWidget(message);

  if (isOpenableGateUrl(config.actionUrl)) {
    layout->addSpacing(24);
    auto* button = new QPushButton(config.actionLabel.value_or(QStringLiteral("Ouvrir")), column);
    button->setObjectName("gateAction");
    button->setProperty("variant", "filled");
    button->setCursor(Qt::PointingHandCursor);
    const QUrl target(*config.actionUrl);
    connect(button, &QPushButton::clicked, this, [target] { Platform::urlLauncher().open(target); });
    layout->addWidget(button, 0, Qt::AlignHCenter);
  }
  auto* centred = new QHBoxLayout();
  centred->addStretch(1);
  centred->addWidget(column, 4);
  centred->addStretch(1);
  outer->addLayout(centred);
  outer->addStretch(1);
}
