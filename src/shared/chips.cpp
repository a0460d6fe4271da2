/*
 * Draws pill-shaped buttons, lays them out in wrapping rows, and builds single-choice and
 * multiple-choice sets on top. A chip derives its colours from its state at each paint, and the
 * finished look goes into the shared pixmap cache under a key made of those results, so a change
 * of state or theme needs just a repaint. Each option's value travels as a property on its chip,
 * and clicks, lookups and selection go by that value, not by the label. The single-choice set
 * keeps the chosen value itself and pushes it to its chips; the multiple-choice set has no copy,
 * the checked chips being its selection.
 */
#include "shared/chips.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

#include "shared/flow_layout.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/theme.h"

namespace {
constexpr int kHeight = 32;
constexpr int kPadX = 12;
constexpr int kIconSize = 18;
constexpr int kIconGap = 6;
// Half of kHeight, so a chip of one line has round ends; a taller, wrapped one keeps the same
// corners.
constexpr qreal kChipRadius = 16;
constexpr const char* kValueProperty = "chipValue";
}  // namespace

Chip::Chip(Kind kind, const QString& label, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
  setText(label);
  setAccessibleName(label);
  // An Action chip can't be checked, so the checked colours below concern Choice and Filter chips.
  setCheckable(kind != Kind::Action);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Without this flag a layout would not ask heightForWidth(), and a wrapped label would be cut at
  // one line's height.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  hold_.setSingleShot(true);
  hold_.setInterval(500);
  connect(&hold_, &QTimer::timeout, this, [this] {
    // Remembered until the release, which is then swallowed: a press held for 500 ms is a long
    // press and not a click as well.
    held_ = true;
    setDown(false);
    Q_EMIT longPressed();
  });
  // Colours are resolved while painting and are part of the cache key, so a repaint is enough when
  // the theme changes.
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, qOverload<>(&QWidget::update));
}

void Chip::setIconName(const QString& name) {
  iconName_ = name;
  updateGeometry();
  update();
}

void Chip::setColor(ThemeColor color) {
  color_ = std::move(color);
  update();
}

void Chip::setSolid(bool on) {
  solid_ = on;
  update();
}

void Chip::setHighlighted(bool on) {
  highlighted_ = on;
  updateGeometry();
  update();
}

QColor Chip::accent() const { return color_ ? color_->resolve() : appTheme().scheme.primary; }

// The order decides: a checked chip keeps its accent fill while pressed or hovered.
QColor Chip::fillColor() const {
  if (isChecked()) return solid_ ? accent() : withOpacity(accent(), 0.20);
  if (isDown()) return withOpacity(appTheme().scheme.onSurface, 0.10);
  if (underMouse() && isEnabled()) return withOpacity(appTheme().scheme.onSurface, 0.06);
  return Qt::transparent;
}

// Disabled outranks highlighted, which outranks checked: a highlighted chip keeps the primary
// colour as its border even when checked in another accent.
QColor Chip::borderColor() const {
  const AppTheme& t = appTheme();
  if (!isEnabled()) return withOpacity(t.scheme.onSurface, 0.12);
  if (highlighted_) return t.scheme.primary;
  if (isChecked()) return accent();
  return t.inputBorder;
}

QColor Chip::labelColor() const {
  const AppTheme& t = appTheme();
  if (!isEnabled()) return withOpacity(t.scheme.onSurface, 0.38);
  if (solid_ && isChecked()) return Qt::white;
  if (color_ && isChecked()) return accent();
  return t.scheme.onSurface;
}

QFont Chip::labelFont() const {
  QFont f = font();
  f.setPixelSize(14);
  f.setWeight(highlighted_ || isChecked() ? QFont::DemiBold : QFont::Medium);
  return f;
}

void Chip::setReservedText(const QString& widest) {
  reserved_ = widest;
  updateGeometry();
}

// Measures again only when the font, the text or the reserved text differs from the last time. The
// comparison uses the widget's own font, since labelFont() changes weight with the state and would
// force a new measure at each selection. The reference returned holds until the next measure.
const Chip::Measured& Chip::measured() const {
  // Measured in the label's bold weight: no width jump when the chip gets selected.
  const QFont base = font();
  if (!measured_ || measured_->font != base || measured_->text != text() || measured_->reserved != reserved_) {
    QFont bold = labelFont();
    bold.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(bold);
    Measured m{text(), reserved_, base};
    m.width = std::max(metrics.horizontalAdvance(m.text), metrics.horizontalAdvance(m.reserved));
    // The widest single word is the narrowest the label can wrap to; the reserved text counts for
    // the full width alone.
    for (const QString& word : m.text.split(' ', Qt::SkipEmptyParts))
      m.widestWord = std::max(m.widestWord, metrics.horizontalAdvance(word));
    measured_ = std::move(m);
  }
  return *measured_;
}

QSize Chip::sizeHint() const {
  // A Filter chip keeps room for its tick even while unchecked, so ticking it doesn't widen it: a
  // text of 60 px gives 60 + 24 + 24 = 108 px in both states.
  const bool leading = !iconName_.isEmpty() || kind_ == Kind::Filter;
  return {measured().width + 2 * kPadX + (leading ? kIconSize + kIconGap : 0), kHeight};
}

// Narrower than its text, its label wraps: as wide as its widest word.
QSize Chip::minimumSizeHint() const {
  const int leading = !iconName_.isEmpty() || kind_ == Kind::Filter ? kIconSize + kIconGap : 0;
  return {std::min(sizeHint().width(), measured().widestWord + 2 * kPadX + leading), kHeight};
}

int Chip::heightForWidth(int width) const {
  if (width >= sizeHint().width()) return kHeight;
  const int leading = !iconName_.isEmpty() || kind_ == Kind::Filter ? kIconSize + kIconGap : 0;
  QFont bold = labelFont();
  bold.setWeight(QFont::DemiBold);
  const QFontMetrics metrics(bold);
  // At least 1 px, so that a width smaller than the padding still gives a valid rectangle to wrap
  // in.
  const int room = std::max(1, width - 2 * kPadX - leading);
  const int lines = metrics.boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap, text()).height();
  return kHeight + std::max(0, lines - metrics.height());
}

void Chip::paintEvent(QPaintEvent*) {
  const bool focusRing = keyboardFocus_ && hasFocus();
  const QColor fill = fillColor();
  const QColor border = focusRing ? appTheme().scheme.primary : borderColor();
  const int penWidth = focusRing || highlighted_ ? 2 : 1;
  const QColor ink = labelColor();
  QString leadingIcon = iconName_;
  // A Filter chip shows the tick or nothing; a name given to setIconName() is not drawn on it.
  if (kind_ == Kind::Filter) leadingIcon = isChecked() ? QStringLiteral("check") : QString();
  const QColor iconColour = (kind_ == Kind::Action && !highlighted_ && isEnabled()) ? accent() : ink;
  const QFont f = labelFont();
  const qreal dpr = devicePixelRatioF();
  // A page shows many chips alike (the same rooms under every control): each look is
  // drawn once, its text shaped once, and copied after.
  const QChar sep(0x1f);
  // Whatever the drawing below reads must be in this key, or a chip would be given another's look.
  // The separator keeps neighbouring fields apart: without it, width 11 and height 2 would read
  // the same as 1 and 12.
  const QString key = QStringLiteral("chip") + sep + QString::number(width()) + sep + QString::number(height()) + sep +
                      QString::number(dpr) + sep + QString::number(fill.rgba(), 16) + sep +
                      QString::number(border.rgba(), 16) + sep + QString::number(penWidth) + sep +
                      QString::number(ink.rgba(), 16) + sep + leadingIcon + sep +
                      QString::number(iconColour.rgba(), 16) + sep + f.key() + sep + text();
  QPixmap look;
  if (!QPixmapCache::find(key, &look)) {
    // Sized in device pixels, then told the ratio so that the drawing stays in logical ones: 100 x
    // 32 at a ratio of 1.5 takes 150 x 48 pixels.
    look = QPixmap((QSizeF(size()) * dpr).toSize());
    look.setDevicePixelRatio(dpr);
    look.fill(Qt::transparent);
    QPainter p(&look);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel, a 1 px line falls on whole pixels and stays inside the pixmap.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kChipRadius, kChipRadius);
    p.fillPath(shape, fill);
    p.setPen(QPen(border, penWidth));
    p.drawPath(shape);
    const qreal textWidth = QFontMetricsF(f).horizontalAdvance(text());
    const qreal contentWidth = textWidth + (leadingIcon.isEmpty() ? 0 : kIconSize + kIconGap);
    // Centres icon and text together, but never closer to the left side than the padding. In a
    // Filter chip 108 px wide with a text of 60, the text alone starts at 24; once ticked, the
    // content is 84 wide and starts at 12.
    qreal x = std::max<qreal>(kPadX, (width() - contentWidth) / 2.0);
    if (!leadingIcon.isEmpty()) {
      MaterialIcons::paint(&p, QRectF(x, (height() - kIconSize) / 2.0, kIconSize, kIconSize), leadingIcon, iconColour);
      x += kIconSize + kIconGap;
    }
    p.setFont(f);
    p.setPen(ink);
    // Narrower than its text (a narrow window), the label wraps onto more lines.
    if (textWidth > width() - x)
      p.drawText(QRectF(x, 0, width() - x - kPadX, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
    else
      p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    p.end();
    QPixmapCache::insert(key, look);
  }
  QPainter(this).drawPixmap(0, 0, look);
}

void Chip::focusInEvent(QFocusEvent* event) {
  // The focus ring is for those who came by Tab; focus returning for another reason, such as the
  // window being activated, shows none.
  keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  QAbstractButton::focusInEvent(event);
}

void Chip::focusOutEvent(QFocusEvent* event) {
  keyboardFocus_ = false;
  QAbstractButton::focusOutEvent(event);
}

// Asked at each press, so a chip whose longPressed() nobody is connected to treats a long hold as
// a plain click and leaves the right button to the base class.
bool Chip::listensForLongPress() const {
  static const QMetaMethod signal = QMetaMethod::fromSignal(&Chip::longPressed);
  return isSignalConnected(signal);
}

void Chip::mousePressEvent(QMouseEvent* event) {
  held_ = false;
  if (event->button() == Qt::RightButton && listensForLongPress()) {
    // Set here too, so that the release of the right button is swallowed like that of a long hold.
    held_ = true;
    Q_EMIT longPressed();
    event->accept();
    return;
  }
  if (event->button() == Qt::LeftButton && listensForLongPress()) hold_.start();
  QAbstractButton::mousePressEvent(event);
}

void Chip::mouseReleaseEvent(QMouseEvent* event) {
  // A release before the timer fires cancels the long press.
  hold_.stop();
  if (held_) {
    held_ = false;
    // The pointer moving after the timer fired can press the button down again in the base class,
    // so it is raised once more; the base never sees this release and emits no click.
    setDown(false);
    event->accept();
    return;
  }
  QAbstractButton::mouseReleaseEvent(event);
}

// The keyboard's ways to the same actions: Menu or Delete for the long press, Return or Enter for
// a click. Other keys, Space among them, go to the base class.
void Chip::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Menu || event->key() == Qt::Key_Delete) && listensForLongPress()) {
    Q_EMIT longPressed();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void Chip::nextCheckState() {
  // A choice stays chosen when tapped again; its set decides what else changes.
  if (kind_ == Kind::Choice) setChecked(true);
  else QAbstractButton::nextCheckState();
}

ChipWrap::ChipWrap(QWidget* parent) : QWidget(parent), flow_(new FlowLayout(this, 0, 6, 4)) {}

// The wrap becomes the chip's parent and so its owner; the option sets below rely on this, as they
// make their chips without one.
Chip* ChipWrap::addChip(Chip* chip) {
  chip->setParent(this);
  flow_->addWidget(chip);
  return chip;
}

Chip* ChipWrap::addAction(const QString& label, const QString& iconName) {
  auto* chip = new Chip(Chip::Kind::Action, label, this);
  if (!iconName.isEmpty()) chip->setIconName(iconName);
  return addChip(chip);
}

// Read from the layout at each call, in the order the chips were added; items that aren't chips
// are passed over.
QList<Chip*> ChipWrap::chips() const {
  QList<Chip*> out;
  for (int i = 0; i < flow_->count(); ++i)
    if (auto* c = qobject_cast<Chip*>(flow_->itemAt(i)->widget())) out << c;
  return out;
}

// The label must match exactly; of several alike, the first is returned, and null when there is
// none.
Chip* ChipWrap::chip(const QString& label) const {
  for (Chip* c : chips())
    if (c->text() == label) return c;
  return nullptr;
}

void ChipWrap::clear() {
  form_fields::clearLater(flow_);
}

ChipOptions chipOptions(const QStringList& texts) {
  ChipOptions out;
  for (const QString& t : texts) out << ChipOption(t);
  return out;
}

namespace {
Chip* chipWithValue(const QList<Chip*>& chips, const QString& value) {
  for (Chip* c : chips)
    if (c->property(kValueProperty).toString() == value) return c;
  return nullptr;
}
}  // namespace

ChoiceChips::ChoiceChips(const ChipOptions& options, QWidget* parent) : ChipWrap(parent) { setOptions(options); }

// Rebuilds the chips but keeps the selected value, which refresh() applies to the new ones. If no
// option has that value any more, no chip is selected, yet the value is kept and shows again once
// an option brings it back.
void ChoiceChips::setOptions(const ChipOptions& options) {
  clear();
  options_ = options;
  for (const ChipOption& o : options_) {
    auto* chip = addChip(new Chip(Chip::Kind::Choice, o.label));
    chip->setProperty(kValueProperty, o.value);
    if (color_) chip->setColor(*color_);
    // The value is captured by copy, as options_ may be replaced later. The selection is updated
    // before chosen() is emitted, so a listener finds the new state; tapping the chip already
    // selected emits again, while setSelected() from code doesn't emit chosen().
    connect(chip, &Chip::clicked, this, [this, value = o.value] {
      setSelected(value);
      Q_EMIT chosen(value);
    });
  }
  refresh();
}

void ChoiceChips::setColor(ThemeColor color) {
  // Kept as well as applied, so that chips made by a later setOptions() get the colour too.
  color_ = std::move(color);
  for (Chip* c : chips()) c->setColor(*color_);
}

void ChoiceChips::setSelected(const QString& value) {
  selected_ = value;
  refresh();
}

void ChoiceChips::refresh() {
  // Goes over every chip: selecting one is also what deselects the one before.
  for (Chip* c : chips()) c->setSelected(c->property(kValueProperty).toString() == selected_);
}

Chip* ChoiceChips::chipFor(const QString& value) const { return chipWithValue(chips(), value); }

FilterChips::FilterChips(const ChipOptions& options, QWidget* parent) : ChipWrap(parent) { setOptions(options); }

void FilterChips::setOptions(const ChipOptions& options) {
  // Read before clear(), since the chips alone hold the selection. With a and c ticked, new
  // options b and c leave just c ticked.
  const QStringList on = selected();
  clear();
  options_ = options;
  for (const ChipOption& o : options_) {
    auto* chip = addChip(new Chip(Chip::Kind::Filter, o.label));
    chip->setProperty(kValueProperty, o.value);
    chip->setSelected(on.contains(o.value));
    // The base class changes the check state before it emits clicked(), so isSelected() already
    // tells the new one.
    connect(chip, &Chip::clicked, this, [this, chip, value = o.value] { Q_EMIT toggled(value, chip->isSelected()); });
  }
}

// Replaces the whole selection: a chip whose value isn't listed is unticked, and a value without a
// chip is dropped, not remembered for later options.
void FilterChips::setSelected(const QStringList& values) {
  for (Chip* c : chips()) c->setSelected(values.contains(c->property(kValueProperty).toString()));
}

// In the order of the chips, whatever the order they were ticked in.
QStringList FilterChips::selected() const {
  QStringList out;
  for (Chip* c : chips())
    if (c->isSelected()) out << c->property(kValueProperty).toString();
  return out;
}

Chip* FilterChips::chipFor(const QString& value) const { return chipWithValue(chips(), value); }
