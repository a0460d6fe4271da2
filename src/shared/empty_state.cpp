/*
 * Stacks an icon disc, a title, a message and an optional action in one column, with equal
 * stretches above and below that keep the group vertically centred.
 */
#include "shared/empty_state.h"

#include <QLabel>
#include <QVBoxLayout>

#include "shared/theme.h"
#include "shared/icon_circle.h"
#include "shared/text_label.h"

EmptyState::EmptyState(const QString& icon, const QString& title, const QString& message, QWidget* action,
                       QWidget* parent)
    : QWidget(parent), title_(new TextLabel(title)), message_(new TextLabel(message)), action_(action) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  column->addStretch(1);
  column->addWidget(new IconCircle(icon, [](const AppTheme& t) { return t.scheme.primary; }, 40, 0.08), 0,
                    Qt::AlignHCenter);
  column->addSpacing(12);
  title_->setProperty("emptyState", "title");
  title_->setAlignment(Qt::AlignCenter);
  title_->setWordWrap(true);
  column->addWidget(title_);
  column->addSpacing(4);
  message_->setProperty("emptyState", "message");
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  column->addWidget(message_);
  // Without an action the gap above it is skipped too, so the text stays centred.
  if (action_) {
    column->addSpacing(16);
    // Adding the action makes this widget its parent, so it is deleted along with it.
    column->addWidget(action_, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
}

// The labels hold the only copy of the texts.
QString EmptyState::title() const { return title_->text(); }
QString EmptyState::message() const { return message_->text(); }
