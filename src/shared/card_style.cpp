#include "shared/card_style.h"

#include <QFrame>
#include <QPainter>
#include <QPainterPath>

#include "shared/theme.h"

namespace {

bool isCard(const QWidget* widget) {
  return qobject_cast<const QFrame*>(widget) && widget->property("card").toBool();
}

constexpr qreal kArcBox = 2 * CardStyle::kRadius - 1;  // the box of a corner's arc, inside the line

// The part of the outline the sheet fills a rounded rule's background with (half a line
// inside the 1 px border) that lies in one corner's square: the arc the sheet's outline
// takes there, from the same point in the same direction, closed by the square's inner
// sides, which fall between pixels. Its pixels are those of the whole outline there.
QPainterPath cornerOutline(QPointF from, const QRectF& arcBox, int startAngle, QPointF inner) {
  QPainterPath path;
  path.moveTo(from);
  path.arcTo(arcBox, startAngle, -90);
  path.lineTo(inner);
  path.closeSubpath();
  return path;
}

// A quarter of the 1 px line round a corner, drawn as the sheet draws it: half of it with
// each of the two sides that meet there.
void cornerArc(QPainter* painter, QPointF boxCorner, int start, int span) {
  painter->drawArc(QRectF(boxCorner, QSizeF(kArcBox, kArcBox)), start * 16, span * 16);
}

}  // namespace

CardStyle::CardStyle(QStyle* base) : QProxyStyle(base) {}

// A card has no sheet rule that draws it: its background is the style's to paint.
void CardStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  if (isCard(widget)) widget->setAttribute(Qt::WA_StyledBackground);
}

void CardStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
  if (element == PE_Widget && isCard(widget)) {
    const AppTheme& theme = appTheme();
    drawCard(painter, option->rect, theme.cardColor, theme.cardLine);
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// The card's face is its frame; no other frame is drawn round it.
void CardStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
  if (element == CE_ShapedFrame && isCard(widget)) return;
  QProxyStyle::drawControl(element, option, painter, widget);
}

// Inside the 1 px line, as when the sheet drew it.
QRect CardStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
  if ((element == SE_ShapedFrameContents || element == SE_FrameContents) && isCard(widget))
    return option->rect.adjusted(1, 1, -1, -1);
  return QProxyStyle::subElementRect(element, option, widget);
}

void CardStyle::drawCard(QPainter* painter, const QRect& rect, const QColor& background, const QColor& line) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const int x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  const qreal left = x, top = y, right = x + w, bottom = y + h;
  // The sheet drops the rounding of a card too small for it.
  const bool rounded = w >= 2 * kRadius && h >= 2 * kRadius;
  const int r = rounded ? kRadius : 0;
  // A paint often shows a strip of the card only: what falls wholly outside it is not
  // drawn (each corner's shapes stay within a pixel of its square), and rectangles are
  // cut to it, since a fill pays for each line of a rectangle the clip then drops.
  const QRect kept = painter->hasClipping() ? painter->clipBoundingRect().toAlignedRect() : QRect();
  const auto shown = [&](int cornerX, int cornerY) {
    return rounded && (kept.isNull() || kept.intersects(QRect(cornerX - 1, cornerY - 1, kRadius + 2, kRadius + 2)));
  };
  const auto fill = [&](const QRect& area, const QColor& colour) {
    const QRect part = kept.isNull() ? area : area & kept;
    if (!part.isEmpty()) painter->fillRect(part, colour);
  };
  const bool topLeft = shown(x, y), topRight = shown(x + w - kRadius, y);
  const bool bottomLeft = shown(x, y + h - kRadius), bottomRight = shown(x + w - kRadius, y + h - kRadius);
  const qreal far = kArcBox + 0.5;  // from the right or bottom edge to the arc's box
  if (rounded) {
    // An antialiased shape costs for each line of pixels it spans, clipped or not: only
    // the corners are drawn as shapes; the rest of the card covers whole pixels, but for
    // its four sides, which the line covers below.
    if (topLeft)
      painter->fillPath(cornerOutline({left + 0.5, top + r}, {left + 0.5, top + 0.5, kArcBox, kArcBox}, 180,
                                      {left + r, top + r}),
                        background);
    if (topRight)
      painter->fillPath(cornerOutline({right - r, top + 0.5}, {right - far, top + 0.5, kArcBox, kArcBox}, 90,
                                      {right - r, top + r}),
                        background);
    if (bottomRight)
      painter->fillPath(cornerOutline({right - 0.5, bottom - r}, {right - far, bottom - far, kArcBox, kArcBox}, 0,
                                      {right - r, bottom - r}),
                        background);
    if (bottomLeft)
      painter->fillPath(cornerOutline({left + r, bottom - 0.5}, {left + 0.5, bottom - far, kArcBox, kArcBox}, 270,
                                      {left + r, bottom - r}),
                        background);
    fill(QRect(x + kRadius, y + 1, w - 2 * kRadius, kRadius - 1), background);
    fill(QRect(x + 1, y + kRadius, w - 2, h - 2 * kRadius), background);
    fill(QRect(x + kRadius, y + h - kRadius, w - 2 * kRadius, kRadius - 1), background);
  } else {
    fill(rect, background);
  }
  // The 1 px line, side by side in the sheet's order (bottom, right, left, top), each side
  // with its half of the corners it meets.
  painter->setPen(QPen(QBrush(line), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter->setBrush(Qt::NoBrush);
  fill(QRect(x + r, y + h - 1, w - 2 * r, 1), line);
  if (bottomLeft) cornerArc(painter, {left + 0.5, bottom - far}, -90, -45);
  if (bottomRight) cornerArc(painter, {right - far, bottom - far}, -90, 45);
  fill(QRect(x + w - 1, y + r, 1, h - 2 * r), line);
  if (topRight) cornerArc(painter, {right - far, top + 0.5}, 45, -45);
  if (bottomRight) cornerArc(painter, {right - far, bottom - far}, 315, 45);
  fill(QRect(x, y + r, 1, h - 2 * r), line);
  if (topLeft) cornerArc(painter, {left + 0.5, top + 0.5}, 135, 45);
  if (bottomLeft) cornerArc(painter, {left + 0.5, bottom - far}, 180, 45);
  fill(QRect(x + r, y, w - 2 * r, 1), line);
  if (topLeft) cornerArc(painter, {left + 0.5, top + 0.5}, 135, -45);
  if (topRight) cornerArc(painter, {right - far, top + 0.5}, 45, 45);
  painter->restore();
}
