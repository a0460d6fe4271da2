#include "shared/segmented_selector.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStylePainter>

#include "shared/material_icons.h"
#include "shared/theme.h"
#include "shared/widget_picture.h"

namespace {

constexpr int kHeight = 40;
constexpr int kIconSize = 18;
constexpr qreal kSelectorRadius = 20;

// One segment; it draws its share of the bar's outline (rounded at the bar's ends).
class Segment : public QAbstractButton {
 public:
  Segment(const QString& label, bool first, bool last, QWidget* parent)
      : QAbstractButton(parent), first_(first), last_(last) {
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    setAutoExclusive(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  QSize sizeHint() const override { return {label().advance + kIconSize + 8 + 24, kHeight}; }
  QSize minimumSizeHint() const override { return {kIconSize + 24, kHeight}; }

  // The theme's colours changed.
  void forget() { picture_.forget(); }
  int facesDrawn() const { return picture_.drawn(); }

 protected:
  bool event(QEvent* event) override {
    if (WidgetPicture::changesFace(event)) picture_.forget();
    return QAbstractButton::event(event);
  }

  // Painted from a picture of its face drawn over what is under it: a page shown again
  // paints every segment, and each outline is an antialiased stroke round the segment.
  void paintEvent(QPaintEvent*) override {
    const bool ring = keyboardFocus_ && hasFocus();
    // A chosen segment shows neither the hover nor the press.
    const int fill = isChecked() ? 1 : isDown() ? 2 : underMouse() ? 3 : 0;
    const int state = fill | int(ring) << 2 | int(isEnabled()) << 3;
    const WidgetPicture::Look look{size(), devicePixelRatioF(), state, 0, text(), 0, {}};
    picture_.paint(this, look, [this, ring](QStylePainter& painter) { drawFace(painter, ring); },
                   WidgetPicture::Under::Painted);
  }

  void drawFace(QPainter& p, bool ring) const {
    const AppTheme& t = appTheme();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal rl = first_ ? kSelectorRadius : 0;
    const qreal rr = last_ ? kSelectorRadius : 0;
    // From the top right corner round the left side to the bottom right corner.
    QPainterPath open;
    open.moveTo(r.right() - rr, r.top());
    open.lineTo(r.left() + rl, r.top());
    if (rl > 0) open.arcTo(QRectF(r.left(), r.top(), 2 * rl, 2 * rl), 90, 90);
    open.lineTo(r.left(), r.bottom() - rl);
    if (rl > 0) open.arcTo(QRectF(r.left(), r.bottom() - 2 * rl, 2 * rl, 2 * rl), 180, 90);
    open.lineTo(r.right() - rr, r.bottom());
    QPainterPath shape = open;
    if (rr > 0) shape.arcTo(QRectF(r.right() - 2 * rr, r.bottom() - 2 * rr, 2 * rr, 2 * rr), 270, 90);
    shape.lineTo(r.right(), r.top() + rr);
    if (rr > 0) shape.arcTo(QRectF(r.right() - 2 * rr, r.top(), 2 * rr, 2 * rr), 0, 90);
    shape.closeSubpath();

    QColor fill = Qt::transparent;
    if (isChecked()) fill = t.scheme.secondaryContainer;
    else if (isDown()) fill = withOpacity(t.scheme.onSurface, 0.10);
    else if (underMouse()) fill = withOpacity(t.scheme.onSurface, 0.06);
    p.fillPath(shape, fill);
    // The next segment's left edge is the divider: only the last one closes the bar.
    p.setPen(QPen(ring ? t.scheme.primary : t.scheme.outline, ring ? 2 : 1));
    p.drawPath(last_ ? shape : open);

    const QColor ink = !isEnabled() ? withOpacity(t.scheme.onSurface, 0.38)
                                    : (isChecked() ? t.scheme.onSecondaryContainer : t.scheme.onSurface);
    const Label& l = label();
    const int iconWidth = isChecked() ? kIconSize + 8 : 0;
    const qreal startX = std::max<qreal>(12, (width() - l.advance - iconWidth) / 2.0);
    if (isChecked())
      MaterialIcons::paint(&p, QRectF(startX, (height() - kIconSize) / 2.0, kIconSize, kIconSize),
                           QStringLiteral("check"), ink);
    p.setFont(l.font);
    p.setPen(ink);
    const QRectF textBox(startX + iconWidth, 0, width() - startX - iconWidth - 8, height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, elided(int(textBox.width())));
  }

  void focusInEvent(QFocusEvent* event) override {
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
  }

 private:
  QFont labelFont() const {
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    return f;
  }
  // The label's font and width, measured again when its text or font changes.
  struct Label {
    QString text;
    QFont font;
    int advance = 0;
  };
  const Label& label() const {
    const QFont f = labelFont();
    if (label_.text != text() || label_.font != f) {
      label_ = {text(), f, QFontMetrics(f).horizontalAdvance(text())};
      elidedWidth_ = -1;
    }
    return label_;
  }
  // The label elided to that width, elided again when the width or the label changes:
  // the page paints it again far more often.
  const QString& elided(int width) const {
    const Label& l = label();
    if (elidedWidth_ != width) {
      elided_ = QFontMetrics(l.font).elidedText(l.text, Qt::ElideRight, width);
      elidedWidth_ = width;
    }
    return elided_;
  }

  bool first_;
  bool last_;
  mutable Label label_;
  mutable QString elided_;
  mutable int elidedWidth_ = -1;
  bool keyboardFocus_ = false;  // the focus ring shows for keyboard navigation only
  WidgetPicture picture_;
};

}  // namespace

SegmentedSelector::SegmentedSelector(const ChipOptions& segments, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (int i = 0; i < segments.size(); ++i) {
    auto* s = new Segment(segments[i].label, i == 0, i == segments.size() - 1, this);
    s->setProperty("segmentValue", segments[i].value);
    row->addWidget(s);
    segments_ << s;
    connect(s, &QAbstractButton::clicked, this, [this, value = segments[i].value] {
      if (value == value_) return;
      setValue(value);
      Q_EMIT chosen(value);
    });
  }
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, [this] {
    for (QAbstractButton* s : segments_) {
      static_cast<Segment*>(s)->forget();
      s->update();
    }
  });
  if (!segments.isEmpty()) setValue(segments.first().value);
}

void SegmentedSelector::setValue(const QString& value) {
  value_ = value;
  for (QAbstractButton* s : segments_) {
    s->setAutoExclusive(false);
    s->setChecked(s->property("segmentValue").toString() == value);
    s->setAutoExclusive(true);
  }
}

int SegmentedSelector::facesDrawn() const {
  int drawn = 0;
  for (QAbstractButton* s : segments_) drawn += static_cast<Segment*>(s)->facesDrawn();
  return drawn;
}

QAbstractButton* SegmentedSelector::segment(const QString& value) const {
  for (QAbstractButton* s : segments_)
    if (s->property("segmentValue").toString() == value) return s;
  return nullptr;
}
