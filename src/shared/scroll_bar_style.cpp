#include "shared/scroll_bar_style.h"

#include <QPainter>
#include <QtMath>
#include <QPainterPath>
#include <QStyleOptionSlider>

#include <algorithm>
#include <climits>

#include "shared/theme.h"

namespace {

// The handle is never shorter than this, however long the content.
constexpr int kHandleMinLength = 32;
constexpr qreal kHandleRadius = 3;

// At rest, the secondary text colour at 35 %, in the 8 bits per channel a style sheet's
// colour has.
QColor handleAtRest(const AppTheme& theme) {
  QColor colour = theme.scheme.onSurfaceVariant;
  colour.setAlphaF(0.35);
  return QColor::fromRgba(colour.rgba());
}

}  // namespace

ScrollBarStyle::ScrollBarStyle(QStyle* base) : QProxyStyle(base) {}

int ScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  if (metric == PM_ScrollBarSliderMin) return kHandleMinLength;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

// The whole rect (inside the sheet's margin) is the groove; the handle's length and place
// follow the page shown, as Qt's own styles reckon them; there are no arrow buttons.
QRect ScrollBarStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                                     const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(control, option, part, widget);
  const QRect groove = bar->rect;
  const bool horizontal = bar->orientation == Qt::Horizontal;
  const int room = horizontal ? groove.width() : groove.height();
  int length = room;
  if (bar->maximum != bar->minimum) {
    const uint range = bar->maximum - bar->minimum;
    length = int((qint64(bar->pageStep) * room) / (range + bar->pageStep));
    const int least = proxy()->pixelMetric(PM_ScrollBarSliderMin, bar, widget);
    if (length < least || range > INT_MAX / 2) length = least;
    length = std::min(length, room);
  }
  const int start = (horizontal ? groove.left() : groove.top()) +
                    sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, room - length,
                                            bar->upsideDown);
  const QRect handle = horizontal ? QRect(start, groove.top(), length, groove.height())
                                  : QRect(groove.left(), start, groove.width(), length);
  switch (part) {
    case SC_ScrollBarGroove:
      return groove;
    case SC_ScrollBarSlider:
      return handle;
    case SC_ScrollBarSubPage:
      return horizontal ? QRect(groove.topLeft(), handle.bottomLeft()) : QRect(groove.topLeft(), handle.topRight());
    case SC_ScrollBarAddPage:
      return horizontal ? QRect(handle.topRight(), groove.bottomRight())
                        : QRect(handle.bottomLeft(), groove.bottomRight());
    default:
      return {};
  }
}

void ScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control != CC_ScrollBar || !bar) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  const AppTheme& theme = appTheme();
  const bool hovered = (bar->state & State_MouseOver) && (bar->activeSubControls & SC_ScrollBarSlider);
  const QColor colour = hovered ? theme.scheme.outline : handleAtRest(theme);
  const QRect handle = proxy()->subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
  // An antialiased path costs for each line of pixels it spans, clipped or not: the
  // rounded ends are drawn from rounded rects as short as the rounding, each kept to
  // the lines of its end, where their outline is the handle's; between the ends the
  // handle covers whole pixels, a plain rectangle.
  const int end = qCeil(kHandleRadius);
  const bool horizontal = bar->orientation == Qt::Horizontal;
  const QRect straight = horizontal ? handle.adjusted(end, 0, -end, 0) : handle.adjusted(0, end, 0, -end);
  auto fillRounded = [&](const QRect& shape, const QRect& within) {
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(shape), kHandleRadius, kHandleRadius);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipRect(within, Qt::IntersectClip);
    painter->fillPath(rounded, colour);
    painter->restore();
  };
  if (straight.isEmpty()) {
    fillRounded(handle, handle);
    return;
  }
  const QSize endShape = horizontal ? QSize(2 * end, handle.height()) : QSize(handle.width(), 2 * end);
  const QRect first(handle.topLeft(), endShape);
  const QRect last(handle.bottomRight() - QPoint(endShape.width() - 1, endShape.height() - 1), endShape);
  fillRounded(first, horizontal ? QRect(handle.left(), handle.top(), end, handle.height())
                                : QRect(handle.left(), handle.top(), handle.width(), end));
  fillRounded(last, horizontal ? QRect(straight.right() + 1, handle.top(), end, handle.height())
                               : QRect(handle.left(), straight.bottom() + 1, handle.width(), end));
  painter->fillRect(straight, colour);
}
