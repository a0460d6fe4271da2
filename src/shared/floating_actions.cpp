#include "shared/floating_actions.h"

#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/theme.h"
#include "shared/material_icons.h"

namespace floating_actions {

QPushButton* pill(const QString& text, const QString& icon, ThemeColor background, ThemeColor foreground) {
  auto* b = new QPushButton(text);
  b->setIconSize(QSize(20, 20));
  b->setCursor(Qt::PointingHandCursor);
  auto style = [b, icon, background = std::move(background), foreground = std::move(foreground)] {
    const QColor bg = background.resolve();
    const QColor fg = foreground.resolve();
    b->setIcon(MaterialIcons::icon(icon, 20, fg));
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 22px;"
                                    " padding: 0 20px; min-height: 44px; max-height: 44px; font-weight: 600; }"
                                    "QPushButton:hover { background: %3; }")
                         .arg(bg.name(), fg.name(), bg.darker(112).name()));
  };
  style();
  QObject::connect(&AppThemeController::instance(), &AppThemeController::changed, b, style);
  return b;
}

QWidget* over(QWidget* content, const QList<QPushButton*>& buttons) {
  auto* body = new QWidget;
  auto* grid = new QGridLayout(body);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(content, 0, 0);
  auto* actions = new QWidget(body);
  auto* col = new QVBoxLayout(actions);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(10);
  for (QPushButton* b : buttons) col->addWidget(b, 0, Qt::AlignRight);
  grid->addWidget(actions, 0, 0, Qt::AlignRight | Qt::AlignBottom);
  return body;
}

}  // namespace floating_actions
