#include "shared/card_style.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QPainter>
#include <QPainterPath>

#include "shared/theme.h"

namespace {

// A card's look is in dynamic properties, read at every paint, most of them absent:
// QObject::property() looks through every static property of the class before the
// dynamic ones, so an absent one is known from the frame's few dynamic names instead.
QVariant cardProperty(const QWidget* card, const char* name) {
  const QList<QByteArray> names = card->dynamicPropertyNames();
  for (const QByteArray& known : names)
    if (known == name) return card->property(name);
  return {};
}

bool isCard(const QWidget* widget) {
  return qobject_cast<const QFrame*>(widget) && cardProperty(widget, "card").toBool();
}

int edgeWidthOf(const QWidget* card) {
  const QVariant width = cardProperty(card, "cardEdgeWidth");
  return width.isValid() ? qMax(1, width.toInt()) : 1;
}

bool linedOf(const QWidget* card) {
  const QVariant lined = cardProperty(card, "cardLined");
  return !lined.isValid() || lined.toBool();
}

CardStyle::Face faceOf(const QWidget* card) {
  const AppTheme& theme = appTheme();
  CardStyle::Face face{theme.cardColor, theme.cardLine, theme.cardLine};
  const QVariant radius = cardProperty(card, "cardRadius");
  if (radius.isValid()) face.radius = radius.toInt();
  face.lined = linedOf(card);
  const QVariant fillOf = cardProperty(card, "cardFill");
  const QColor fill = fillOf.typeId() == QMetaType::QString ? CardStyle::Fill::of(fillOf.toString(), theme)
                                                            : fillOf.value<QColor>();
  if (fill.isValid()) face.background = fill;
  const QColor edge = cardProperty(card, "cardEdge").value<QColor>();
  if (edge.isValid()) {
    face.edge = edge;
    face.edgeWidth = edgeWidthOf(card);
  }
  return face;
}

// The part of the outline the sheet fills a rounded rule's background with (half a line
// inside the border) that lies in one corner's square: the arc the sheet's outline takes
// there, from the same point in the same direction, closed by the square's inner sides,
// which fall between pixels. Its pixels are those of the whole outline there.
QPainterPath cornerOutline(QPointF from, const QRectF& arcBox, int startAngle, QPointF inner) {
  QPainterPath path;
  path.moveTo(from);
  path.arcTo(arcBox, startAngle, -90);
  path.lineTo(inner);
  path.closeSubpath();
  return path;
}

// The sheet's whole outline of a rounded background, for a card whose lines let it show
// through: there the corners and sides alone would not have its pixels.
QPainterPath wholeOutline(const QRectF& rect, qreal edgeWidth, int radius) {
  const qreal left = rect.left(), top = rect.top(), right = rect.right(), bottom = rect.bottom();
  const qreal r = radius, arcBox = 2 * radius - 1;
  QPainterPath path;
  path.moveTo(left + r, top + 0.5);
  path.lineTo(right - r, top + 0.5);
  path.arcTo(right - 0.5 - arcBox, top + 0.5, arcBox, arcBox, 90, -90);
  path.lineTo(right - 0.5, bottom - r);
  path.arcTo(right - 0.5 - arcBox, bottom - 0.5 - arcBox, arcBox, arcBox, 0, -90);
  path.lineTo(left + r, bottom - 0.5);
  path.arcTo(left + edgeWidth / 2, bottom - 2 * r + 0.5, 2 * r - edgeWidth, arcBox, 270, -90);
  path.lineTo(left + edgeWidth / 2, top + r);
  path.arcTo(left + edgeWidth / 2, top + 0.5, 2 * r - edgeWidth, arcBox, 180, -90);
  path.closeSubpath();
  return path;
}

// A quarter of a line round a corner, drawn as the sheet draws it: half of it with each
// of the two sides that meet there, with the pen of the side.
void cornerArc(QPainter* painter, QPointF boxCorner, qreal box, int start, int span) {
  painter->drawArc(QRectF(boxCorner, QSizeF(box, box)), start * 16, span * 16);
}

// The colour as a style sheet reads it from its name: 8 bits a channel.
QColor sheetColour(const QColor& colour) { return colour.isValid() ? QColor::fromRgba(colour.rgba()) : colour; }

QPen sidePen(const QColor& colour, int width) {
  return QPen(QBrush(colour), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// The frame measures its sides again, and is painted again.
void remeasure(QFrame* frame) {
  QEvent changed(QEvent::StyleChange);
  QCoreApplication::sendEvent(frame, &changed);
  frame->update();
}

}  // namespace

CardStyle::CardStyle(QStyle* base) : QProxyStyle(base) {}

QColor CardStyle::Fill::of(const QString& name, const AppTheme& theme) {
  for (const Fill* fill = last_; fill; fill = fill->next_)
    if (name == QLatin1String(fill->name_)) return sheetColour(fill->make_(theme));
  return {};
}

void CardStyle::setFill(QFrame* frame, const QString& fillName) {
  frame->setProperty("card", true);
  frame->setProperty("cardFill", fillName);
  if (frame->testAttribute(Qt::WA_WState_Polished)) frame->update();
}

void CardStyle::setAccent(QFrame* frame, const QColor& edgeColour, int edgeWidth, const QColor& fillColour) {
  const QColor edge = sheetColour(edgeColour), fill = sheetColour(fillColour);
  if (frame->property("card").toBool() && frame->property("cardEdge").value<QColor>() == edge &&
      edgeWidthOf(frame) == qMax(1, edgeWidth) && frame->property("cardFill").value<QColor>() == fill)
    return;
  const bool moved = edgeWidthOf(frame) != qMax(1, edgeWidth);
  const bool edgeOnly = frame->property("card").toBool() && frame->property("cardFill").value<QColor>() == fill;
  frame->setProperty("card", true);
  frame->setProperty("cardEdge", edge);
  frame->setProperty("cardEdgeWidth", edgeWidth);
  frame->setProperty("cardFill", fill);
  if (!frame->testAttribute(Qt::WA_WState_Polished)) return;
  if (moved)
    remeasure(frame);
  else if (edgeOnly)
    // The edge, its corners' arcs included, lies within the corners' width from the left:
    // the parts of the card beyond it stay as painted.
    frame->update(QRect(0, 0, qMax(faceOf(frame).radius, edgeWidth) + 2, frame->height()));
  else
    frame->update();
}

void CardStyle::setShape(QFrame* frame, int radius, bool lined) {
  frame->setProperty("card", true);
  frame->setProperty("cardRadius", radius);
  frame->setProperty("cardLined", lined);
  if (frame->testAttribute(Qt::WA_WState_Polished)) remeasure(frame);
}

// A card has no sheet rule that draws it: its background is the style's to paint.
void CardStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  if (isCard(widget)) widget->setAttribute(Qt::WA_StyledBackground);
}

void CardStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
  if (element == PE_Widget && isCard(widget)) {
    drawCard(painter, option->rect, faceOf(widget));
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

// Inside the lines, as when the sheet drew it.
QRect CardStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
  if ((element == SE_ShapedFrameContents || element == SE_FrameContents) && isCard(widget))
    return linedOf(widget) ? option->rect.adjusted(edgeWidthOf(widget), 1, -1, -1) : option->rect;
  return QProxyStyle::subElementRect(element, option, widget);
}

void CardStyle::drawCard(QPainter* painter, const QRect& rect, const Face& face) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const int x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  const int e = face.edgeWidth, radius = face.radius;
  const qreal left = x, top = y, right = x + w, bottom = y + h, halfEdge = e / 2.0;
  const qreal arcBox = 2 * radius - 1;   // the box of a corner's arc, inside the 1 px line
  const qreal edgeBox = 2 * radius - e;  // the box of the edge's arcs, and of the outline's left ones
  // The sheet drops the rounding of a card too small for it.
  const bool rounded = radius > 0 && w >= 2 * radius && h >= 2 * radius;
  const int r = rounded ? radius : 0;
  // A paint often shows a strip of the card only: what falls wholly outside it is not
  // drawn (each corner's shapes stay within a pixel of its square), and rectangles are
  // cut to it, since a fill pays for each line of a rectangle the clip then drops.
  const QRect kept = painter->hasClipping() ? painter->clipBoundingRect().toAlignedRect() : QRect();
  const auto shown = [&](int cornerX, int cornerY) {
    return rounded && (kept.isNull() || kept.intersects(QRect(cornerX - 1, cornerY - 1, radius + 2, radius + 2)));
  };
  const auto fill = [&](const QRect& area, const QColor& colour) {
    const QRect part = kept.isNull() ? area : area & kept;
    if (!part.isEmpty()) painter->fillRect(part, colour);
  };
  const bool topLeft = shown(x, y), topRight = shown(x + w - radius, y);
  const bool bottomLeft = shown(x, y + h - radius), bottomRight = shown(x + w - radius, y + h - radius);
  if (!face.lined) {
    // No line: the sheet's outline is the card's own rectangle, each corner's part of it
    // within that corner's square.
    const qreal box = 2 * radius;
    if (topLeft)
      painter->fillPath(cornerOutline({left, top + r}, {left, top, box, box}, 180, {left + r, top + r}), face.background);
    if (topRight)
      painter->fillPath(cornerOutline({right - r, top}, {right - box, top, box, box}, 90, {right - r, top + r}),
                        face.background);
    if (bottomRight)
      painter->fillPath(
          cornerOutline({right, bottom - r}, {right - box, bottom - box, box, box}, 0, {right - r, bottom - r}),
          face.background);
    if (bottomLeft)
      painter->fillPath(cornerOutline({left + r, bottom}, {left, bottom - box, box, box}, 270, {left + r, bottom - r}),
                        face.background);
    fill(QRect(x + r, y, w - 2 * r, r), face.background);
    fill(QRect(x, y + r, w, h - 2 * r), face.background);
    fill(QRect(x + r, y + h - r, w - 2 * r, r), face.background);
    painter->restore();
    return;
  }
  const qreal far = arcBox + 0.5;  // from the right or bottom edge to the arc's box
  if (rounded && (face.line.alpha() < 255 || face.edge.alpha() < 255)) {
    painter->fillPath(wholeOutline(QRectF(rect), e, radius), face.background);
  } else if (rounded) {
    // An antialiased shape costs for each line of pixels it spans, clipped or not: only
    // the corners are drawn as shapes; the rest of the card covers whole pixels, but for
    // the half pixels along its sides, which the lines cover below.
    if (topLeft)
      painter->fillPath(cornerOutline({left + halfEdge, top + r}, {left + halfEdge, top + 0.5, edgeBox, arcBox}, 180,
                                      {left + r, top + r}),
                        face.background);
    if (topRight)
      painter->fillPath(cornerOutline({right - r, top + 0.5}, {right - far, top + 0.5, arcBox, arcBox}, 90,
                                      {right - r, top + r}),
                        face.background);
    if (bottomRight)
      painter->fillPath(cornerOutline({right - 0.5, bottom - r}, {right - far, bottom - far, arcBox, arcBox}, 0,
                                      {right - r, bottom - r}),
                        face.background);
    if (bottomLeft)
      painter->fillPath(cornerOutline({left + r, bottom - 0.5}, {left + halfEdge, bottom - far, edgeBox, arcBox},
                                      270, {left + r, bottom - r}),
                        face.background);
    fill(QRect(x + radius, y + 1, w - 2 * radius, radius - 1), face.background);
    fill(QRect(x + e, y + radius, w - e - 1, h - 2 * radius), face.background);
    fill(QRect(x + radius, y + h - radius, w - 2 * radius, radius - 1), face.background);
  } else {
    fill(rect, face.background);
  }
  // The lines, side by side in the sheet's order (bottom, right, left, top), each side
  // with its half of the corners it meets.
  painter->setPen(sidePen(face.line, 1));
  painter->setBrush(Qt::NoBrush);
  fill(QRect(x + r, y + h - 1, w - 2 * r, 1), face.line);
  if (bottomLeft) cornerArc(painter, {left + 0.5, bottom - far}, arcBox, -90, -45);
  if (bottomRight) cornerArc(painter, {right - far, bottom - far}, arcBox, -90, 45);
  fill(QRect(x + w - 1, y + r, 1, h - 2 * r), face.line);
  if (topRight) cornerArc(painter, {right - far, top + 0.5}, arcBox, 45, -45);
  if (bottomRight) cornerArc(painter, {right - far, bottom - far}, arcBox, 315, 45);
  if (rounded || e == 1 || face.edge == face.line) {
    fill(QRect(x, y + r, e, h - 2 * r), face.edge);
  } else {
    // Square corners where the edge meets lines of another colour: the sheet slants its
    // ends under them.
    painter->setPen(Qt::NoPen);
    painter->setBrush(face.edge);
    const QPointF quad[] = {{left, top}, {left, bottom}, {left + e, bottom - 1}, {left + e, top + 1}};
    painter->drawConvexPolygon(quad, 4);
  }
  painter->setPen(sidePen(face.edge, e));
  painter->setBrush(Qt::NoBrush);
  if (topLeft) cornerArc(painter, {left + halfEdge, top + halfEdge}, edgeBox, 135, 45);
  if (bottomLeft) cornerArc(painter, {left + halfEdge, bottom - 2 * radius + halfEdge}, edgeBox, 180, 45);
  painter->setPen(sidePen(face.line, 1));
  fill(QRect(x + r, y, w - 2 * r, 1), face.line);
  if (topLeft) cornerArc(painter, {left + 0.5, top + 0.5}, arcBox, 135, -45);
  if (topRight) cornerArc(painter, {right - far, top + 0.5}, arcBox, 45, 45);
  painter->restore();
}
