/*
 * Turns mouse presses and keys into a click or a long press. A left press starts a single-shot
 * timer; a release counts as a click only while that timer is still running, and its expiry
 * reports the long press instead. Keys emit the signals directly, without the timer.
 */
#include "shared/clickable_card.h"

#include <QKeyEvent>
#include <QMouseEvent>

ClickableCard::ClickableCard(QWidget* parent) : QFrame(parent) {
  setProperty("card", true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  hold_.setSingleShot(true);
  hold_.setInterval(500);
  connect(&hold_, &QTimer::timeout, this, [this] {
    held_ = true;
    Q_EMIT longPressed();
  });
}

void ClickableCard::mousePressEvent(QMouseEvent* event) {
  held_ = false;
  if (event->button() == Qt::RightButton) {
    held_ = true;
    Q_EMIT longPressed();
  } else if (event->button() == Qt::LeftButton) {
    hold_.start();
  }
  event->accept();
}

void ClickableCard::mouseReleaseEvent(QMouseEvent* event) {
  // Read before stop(), which would make it false. After a timeout it is already false, so the
  // release of a long press does not click.
  const bool wasHolding = hold_.isActive();
  hold_.stop();
  if (event->button() == Qt::LeftButton && wasHolding && !held_ && rect().contains(event->position().toPoint()))
    Q_EMIT clicked();
  event->accept();
}

void ClickableCard::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    Q_EMIT clicked();
    return;
  }
  if (event->key() == Qt::Key_Menu || event->key() == Qt::Key_Delete) {
    Q_EMIT longPressed();
    return;
  }
  QFrame::keyPressEvent(event);
}
