#include "features/mesurage/descriptif_element_table.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHash>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <climits>
#include <cmath>
#include <tuple>

#include "shared/material_icons.h"
#include "shared/theme.h"

using descriptif::Element;

namespace {

// The cells of a line, as the rows of widgets they replace laid them out: a bordered
// card, the number on one line, the type and the value wrapping, the delete button.
constexpr int kBorder = 1;
constexpr int kLeft = 8;
constexpr int kRight = 4;
constexpr int kSpacing = 8;
constexpr int kNumberWidth = 32;
constexpr int kTypeWidth = 130;
constexpr int kButton = 36;
constexpr int kIcon = 20;
constexpr int kLineSpacing = 6;
constexpr int kRadius = 12;
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

int numberLeft() { return kBorder + kLeft; }
int typeLeft() { return numberLeft() + kNumberWidth + kSpacing; }
int valueLeft() { return typeLeft() + kTypeWidth + kSpacing; }
int deleteLeft(int width) { return width - kBorder - kRight - kButton; }
int valueWidth(int width) { return std::max(1, deleteLeft(width) - kSpacing - valueLeft()); }

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(float(alpha));
  return c;
}

// A line's rounded frame over its whole rect.
void drawFrame(QPainter& p, const QRect& r, bool focused) {
  const AppTheme& theme = appTheme();
  p.setPen(QPen(focused ? theme.scheme.primary : theme.cardLine, focused ? 2 : 1));
  p.setBrush(theme.cardColor);
  const qreal inset = focused ? 1 : 0.5;
  p.drawRoundedRect(QRectF(r).adjusted(inset, inset, -inset, -inset), kRadius, kRadius);
}

// Draws a wrapped text as a label would, from its layout when it has one.
void drawText(QPainter& p, const LaidOutText& laid, const QRect& rect, const QString& text) {
  if (!(laid.isValid() && laid.text() == text && laid.draw(&p, rect, kTextFlags))) p.drawText(rect, kTextFlags, text);
}

}  // namespace

const LaidOutText* DescriptifElementTable::Drawn::keepText(LaidOutText& slot, const QString& text, const QFont& font,
                                                     int flags, int width) {
  if (slot.matches(text, font, flags, width)) return &slot;
  // A layout is shared, not copied: the copy draws from the same one.
  QList<LaidOutText>& laid = laid_[text];
  for (const LaidOutText& kept : laid)
    if (kept.matches(text, font, flags, width)) {
      slot = kept;
      return &slot;
    }
  const LaidOutText* made = LaidOutText::keep(slot, text, font, flags, width);
  if (!made) return nullptr;
  // Bounded: a page edited for long meets many texts it no longer shows.
  if (count_ >= 4096) {
    laid_.clear();
    count_ = 0;
  }
  laid_[text].append(*made);
  ++count_;
  ++textsLaidOut_;
  return made;
}

bool DescriptifElementTable::Drawn::FrameKey::operator<(const FrameKey& o) const {
  return std::tie(width, height, ratio, focused, card, line, primary) <
         std::tie(o.width, o.height, o.ratio, o.focused, o.card, o.line, o.primary);
}

const QImage& DescriptifElementTable::Drawn::frame(const QSize& size, qreal ratio, bool focused) {
  const AppTheme& theme = appTheme();
  const FrameKey key{size.width(), size.height(), ratio, focused, theme.cardColor.rgba(), theme.cardLine.rgba(),
                     theme.scheme.primary.rgba()};
  if (auto it = frames_.find(key); it != frames_.end()) return it->second;
  if (frames_.size() >= 64) frames_.clear();
  // On the card's own colour, which shows at its corners: copied onto the card, it gives
  // the pixels drawing it there gives.
  QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(theme.cardColor);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  drawFrame(p, QRect(QPoint(0, 0), size), focused);
  p.end();
  ++framesDrawn_;
  return frames_.emplace(key, std::move(image)).first->second;
}

DescriptifElementTable::DescriptifElementTable(std::shared_ptr<Drawn> drawn, QWidget* parent)
    : QWidget(parent), drawn_(drawn ? std::move(drawn) : std::make_shared<Drawn>()) {
  setObjectName("elements");
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void DescriptifElementTable::showElements(const QList<Element>& elements) {
  // An element is known by what it is, so that one added or removed before it leaves
  // its line alone; alike elements by their rank among themselves.
  QHash<QString, int> alike;
  QHash<QString, int> shownAt;
  for (int i = 0; i < int(lines_.size()); ++i) shownAt.insert(lines_[i].key, i);
  std::vector<Line> next;
  next.reserve(elements.size());
  bool changed = false;
  for (int i = 0; i < elements.size(); ++i) {
    const Element& e = elements[i];
    QString key = e.kind + '\x1f' + e.mark + '\x1f' + e.value + '\x1f';
    if (e.kind == QLatin1String("extras")) key += e.typeLabel + '\x1f';
    key += QString::number(alike[key]++);
    const int was = shownAt.value(key, -1);
    if (was >= 0) {
      Line line = std::move(lines_[was]);
      lines_[was].id = 0;
      if (was != i || line.element.typeLabel != e.typeLabel) {
        ++work_.relabelled;
        changed = true;
      }
      line.element = e;
      next.push_back(std::move(line));
    } else {
      Line line;
      line.id = nextId_++;
      line.key = key;
      line.element = e;
      next.push_back(std::move(line));
      ++work_.made;
      changed = true;
    }
  }
  for (const Line& gone : lines_)
    if (gone.id != 0) {
      ++work_.removed;
      changed = true;
    }
  lines_ = std::move(next);
  if (!changed) return;
  current_ = std::clamp(current_, 0, std::max(0, count() - 1));
  hovered_ = pressed_ = -1;
  forgetPlaces();
  updateGeometry();
  update();
}

QString DescriptifElementTable::valueText(int line) const {
  const QString& v = lines_[line].element.value;
  return v.isEmpty() ? QStringLiteral("—") : v;
}

void DescriptifElementTable::forgetPlaces() {
  for (Places& at : measured_) at.width = -1;
}

QFont DescriptifElementTable::headerFont() const {
  QFont f = font();
  f.setPixelSize(12);
  f.setWeight(QFont::DemiBold);
  return f;
}

int DescriptifElementTable::headerHeight() const { return QFontMetrics(headerFont()).height(); }

int DescriptifElementTable::textHeight(LaidOutText& slot, const QString& text, int width) const {
  const QRect box(0, 0, width, INT_MAX / 4);
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  if (const LaidOutText* laid = drawn_->keepText(slot, text, font(), kTextFlags, width))
    return laid->boundingRect(box, flags).height();
  return fontMetrics().boundingRect(box, flags, text).height();
}

const std::vector<DescriptifElementTable::Place>& DescriptifElementTable::placesFor(int width) const {
  auto kept = std::find_if(measured_.begin(), measured_.end(), [width](const Places& at) { return at.width == width; });
  if (kept == measured_.end()) kept = measured_.end() - 1;
  // The latest first: the oldest width is the one measured again.
  std::rotate(measured_.begin(), kept, kept + 1);
  Places& at = measured_.front();
  if (at.width == width) return at.places;
  at.places.clear();
  at.places.reserve(lines_.size());
  int top = headerHeight() + kLineSpacing;
  const int oneLine = fontMetrics().height();
  for (const Line& line : lines_) {
    int inner = std::max(kButton, oneLine);
    inner = std::max(inner, textHeight(line.type, line.element.typeLabel, kTypeWidth));
    const QString value = line.element.value.isEmpty() ? QStringLiteral("—") : line.element.value;
    inner = std::max(inner, textHeight(line.value, value, valueWidth(width)));
    at.places.push_back({top, inner + 2 * kBorder});
    top += inner + 2 * kBorder + kLineSpacing;
  }
  work_.measured += int(lines_.size());
  at.width = width;
  at.height = lines_.empty() ? headerHeight() : top - kLineSpacing;
  return at.places;
}

int DescriptifElementTable::heightForWidth(int width) const {
  placesFor(width);
  return measured_.front().height;
}

// The height comes from heightForWidth() at the width given: these hints do not lay the
// texts out at widths the table will not have, they count one line of text per element.
QSize DescriptifElementTable::sizeHint() const {
  const int width = valueLeft() + 160 + kSpacing + kButton + kRight + kBorder;
  if (measured_.front().width >= 0) return {width, measured_.front().height};
  const int line = std::max(kButton, fontMetrics().height()) + 2 * kBorder;
  return {width, headerHeight() + count() * (line + kLineSpacing)};
}

QSize DescriptifElementTable::minimumSizeHint() const {
  return {valueLeft() + 40 + kSpacing + kButton + kRight + kBorder, sizeHint().height()};
}

QRect DescriptifElementTable::lineRect(int line) const {
  const Place& place = placesFor(width())[line];
  return {0, place.top, width(), place.height};
}

QRect DescriptifElementTable::deleteRect(int line) const {
  const QRect r = lineRect(line);
  return {deleteLeft(width()), r.top() + (r.height() - kButton) / 2, kButton, kButton};
}

int DescriptifElementTable::lineAt(const QPoint& pos) const {
  const std::vector<Place>& places = placesFor(width());
  auto it = std::upper_bound(places.begin(), places.end(), pos.y(),
                             [](int y, const Place& place) { return y < place.top; });
  if (it == places.begin()) return -1;
  --it;
  if (pos.y() >= it->top + it->height || pos.x() < 0 || pos.x() >= width()) return -1;
  return int(it - places.begin());
}

bool DescriptifElementTable::onDelete(int line, const QPoint& pos) const {
  return line >= 0 && deleteRect(line).contains(pos);
}

void DescriptifElementTable::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const AppTheme& theme = appTheme();
  const QColor text = palette().color(QPalette::WindowText);
  p.setRenderHint(QPainter::Antialiasing);

  p.setFont(headerFont());
  p.setPen(text);
  const int hh = headerHeight();
  const int headerLeft = kLeft;
  drawShared(p, QRect(headerLeft, 0, kNumberWidth, hh), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("N°"));
  drawShared(p, QRect(headerLeft + kNumberWidth + kSpacing, 0, kTypeWidth, hh), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Type"));
  drawShared(p,
             QRect(headerLeft + kNumberWidth + kTypeWidth + 2 * kSpacing, 0,
                   std::max(1, width() - 40 - (headerLeft + kNumberWidth + kTypeWidth + 2 * kSpacing)), hh),
             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Description"));

  p.setFont(font());
  const std::vector<Place>& places = placesFor(width());
  const QPixmap bin = MaterialIcons::pixmap("delete_outline", kIcon, theme.semantic.danger);
  const int vw = valueWidth(width());
  for (int i = 0; i < count(); ++i) {
    const QRect r(0, places[i].top, width(), places[i].height);
    if (!r.intersects(event->rect())) continue;
    const Line& line = lines_[i];
    const bool focused = hasFocus() && i == current_;
    // Copied at whole pixel ratios only: at 1.25 the copy would be resampled.
    if (const qreal ratio = devicePixelRatioF(); ratio == std::floor(ratio))
      p.drawImage(r.topLeft(), drawn_->frame(r.size(), ratio, focused));
    else
      drawFrame(p, r, focused);

    p.setPen(text);
    const int innerTop = r.top() + kBorder, innerHeight = r.height() - 2 * kBorder;
    drawShared(p, QRect(numberLeft(), innerTop, kNumberWidth, innerHeight), Qt::AlignLeft | Qt::AlignVCenter,
               numberText(i));
    drawText(p, line.type, QRect(typeLeft(), innerTop, kTypeWidth, innerHeight), line.element.typeLabel);
    drawText(p, line.value, QRect(valueLeft(), innerTop, vw, innerHeight), valueText(i));

    const QRect del = deleteRect(i);
    if (i == hovered_ && hoveredDelete_) {
      p.setPen(Qt::NoPen);
      p.setBrush(withAlpha(theme.scheme.onSurface, i == pressed_ && pressedDelete_ ? 0.12 : 0.08));
      p.drawEllipse(del);
    }
    p.drawPixmap(QRect(del.center() - QPoint(kIcon / 2, kIcon / 2), QSize(kIcon, kIcon)), bin);
  }
}

void DescriptifElementTable::drawShared(QPainter& p, const QRect& rect, int flags, const QString& text) const {
  LaidOutText slot;
  const LaidOutText* laid = drawn_->keepText(slot, text, p.font(), flags, rect.width());
  if (!laid || !laid->draw(&p, rect, flags)) p.drawText(rect, flags, text);
}

bool DescriptifElementTable::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int line = lineAt(help->pos());
    if (onDelete(line, help->pos()))
      QToolTip::showText(help->globalPos(), QStringLiteral("Supprimer"), this, deleteRect(line));
    else
      QToolTip::hideText();
    return true;
  }
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) forgetPlaces();
  return QWidget::event(event);
}

void DescriptifElementTable::setHovered(int line, bool onDeleteButton) {
  if (line == hovered_ && onDeleteButton == hoveredDelete_) return;
  if (hovered_ >= 0 && hovered_ < count()) update(deleteRect(hovered_));
  hovered_ = line;
  hoveredDelete_ = onDeleteButton;
  if (line >= 0) update(deleteRect(line));
  if (line >= 0)
    setCursor(Qt::PointingHandCursor);
  else
    unsetCursor();
}

void DescriptifElementTable::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const int line = lineAt(pos);
  setHovered(line, onDelete(line, pos));
}

void DescriptifElementTable::leaveEvent(QEvent*) { setHovered(-1, false); }

void DescriptifElementTable::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  pressed_ = event->button() == Qt::LeftButton ? lineAt(pos) : -1;
  pressedDelete_ = onDelete(pressed_, pos);
  if (pressed_ >= 0) {
    current_ = pressed_;
    if (pressedDelete_) update(deleteRect(pressed_));
  }
  event->accept();
}

void DescriptifElementTable::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const int line = lineAt(pos);
  const int pressed = pressed_;
  const bool onButton = pressedDelete_ && onDelete(line, pos);
  pressed_ = -1;
  pressedDelete_ = false;
  event->accept();
  if (event->button() != Qt::LeftButton || pressed < 0 || line != pressed) return;
  update(deleteRect(line));
  // The element is copied: the signal's receiver may show other elements here.
  const Element element = lines_[line].element;
  if (onButton)
    Q_EMIT removeRequested(element);
  else
    Q_EMIT editRequested(element);
}

void DescriptifElementTable::keyPressEvent(QKeyEvent* event) {
  if (count() == 0) return QWidget::keyPressEvent(event);
  const int was = current_;
  switch (event->key()) {
    case Qt::Key_Up:
      current_ = std::max(0, current_ - 1);
      break;
    case Qt::Key_Down:
      current_ = std::min(count() - 1, current_ + 1);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
      const Element element = lines_[current_].element;
      Q_EMIT editRequested(element);
      return;
    }
    case Qt::Key_Delete: {
      const Element element = lines_[current_].element;
      Q_EMIT removeRequested(element);
      return;
    }
    default:
      return QWidget::keyPressEvent(event);
  }
  if (was != current_) {
    update(lineRect(was));
    update(lineRect(current_));
  }
}

void DescriptifElementTable::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (current_ < count()) update(lineRect(current_));
}

void DescriptifElementTable::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  if (current_ < count()) update(lineRect(current_));
}
