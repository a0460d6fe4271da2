/*
 * Paints both kinds of button the same way: paintEvent() gathers what the face depends on into a
 * Look and hands it to the picture, with a callback that draws the control through the style.
 */
#include "shared/pictured_button.h"

#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QStylePainter>

bool PicturedButton::event(QEvent* event) {
  // Forgotten before the base class handles the event, so that a repaint it causes cannot use the
  // former face.
  if (WidgetPicture::changesFace(event)) picture_.forget();
  return QPushButton::event(event);
}

void PicturedButton::paintEvent(QPaintEvent*) {
  QStyleOptionButton option;
  initStyleOption(&option);
  // Icons have no equality operator, so the cache key stands for the icon when looks are compared.
  const WidgetPicture::Look look{size(),        devicePixelRatioF(),       int(option.state), int(option.features),
                                 option.text,   option.icon.cacheKey(),    option.iconSize};
  picture_.paint(this, look, [&option](QStylePainter& painter) { painter.drawControl(QStyle::CE_PushButton, option); },
                 under_);
}

bool PicturedToolButton::event(QEvent* event) {
  if (WidgetPicture::changesFace(event)) picture_.forget();
  return QToolButton::event(event);
}

void PicturedToolButton::paintEvent(QPaintEvent*) {
  QStyleOptionToolButton option;
  initStyleOption(&option);
  const WidgetPicture::Look look{size(),        devicePixelRatioF(),       int(option.state), int(option.features),
                                 option.text,   option.icon.cacheKey(),    option.iconSize};
  picture_.paint(
      this, look, [&option](QStylePainter& painter) { painter.drawComplexControl(QStyle::CC_ToolButton, option); },
      under_);
}
