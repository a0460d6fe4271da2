/*
 * Assembles a page as a column: a bar 64 px high with close button, title and actions, then a body
 * layout that takes the remaining height. Subclasses fill the body and add actions, while
 * dismissal is left to the overlay base class. Widgets are made without a parent and get theirs
 * when the layouts take them.
 */
#include "shared/full_screen_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/theme.h"
#include "shared/material_icons.h"

FullScreenPage::FullScreenPage(QWidget* context, const QString& title)
    : WindowOverlay(context), title_(new QLabel(title)), close_(new QToolButton), actions_(new QHBoxLayout),
      body_(new QVBoxLayout) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* bar = new QWidget;
  bar->setObjectName("appBar");
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setFixedHeight(64);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(8);
  close_->setToolTip("Fermer");
  close_->setAccessibleName("Fermer");
  close_->setIconSize(QSize(24, 24));
  // The icon is drawn in a fixed colour, so it has to be made again when the theme changes.
  auto applyTheme = [this] { close_->setIcon(MaterialIcons::icon("close", 24, appTheme().scheme.onSurface)); };
  applyTheme();
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, applyTheme);
  connect(close_, &QToolButton::clicked, this, [this] { dismiss(); });
  title_->setObjectName("appBarTitle");
  row->addWidget(close_);
  // The stretch gives the title all spare width, which pushes the actions to the right edge.
  row->addWidget(title_, 1);
  row->addLayout(actions_);
  column->addWidget(bar);

  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(0);
  column->addLayout(body_, 1);
}

QString FullScreenPage::title() const { return title_->text(); }

void FullScreenPage::addAction(QWidget* action) { actions_->addWidget(action); }

void FullScreenPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Covers the whole rectangle, and reads the colour at each paint so a repaint follows the theme.
  p.fillRect(rect(), appTheme().scaffoldBackground);
}
