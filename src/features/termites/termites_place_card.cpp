#include "features/termites/termites_place_card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QPainter>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

#include "shared/material_icons.h"
#include "shared/status_badge.h"
#include "shared/theme.h"

namespace {

constexpr int kChevron = 22;

// A place in the row spaced from its neighbours as a widget is (a plain spacer is not).
class Place : public QSpacerItem {
 public:
  Place(int width, int height, QSizePolicy::Policy vertical)
      : QSpacerItem(width, height, QSizePolicy::Fixed, vertical) {}
  bool isEmpty() const override { return false; }
};

// A drawn text's place in the card's layout, sized as the wrapped label showing it would be.
class TextPlace : public QLayoutItem {
 public:
  explicit TextPlace(const LabelText& text) : text_(text) {}
  QSize sizeHint() const override { return text_.sizeHint().expandedTo(text_.minimumSizeHint()); }
  QSize minimumSize() const override { return text_.minimumSizeHint(); }
  QSize maximumSize() const override { return {QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX}; }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return text_.heightForWidth(width); }
  void setGeometry(const QRect& rect) override { rect_ = rect; }
  QRect geometry() const override { return rect_; }
  bool isEmpty() const override { return false; }

 private:
  const LabelText& text_;
  QRect rect_;
};

}  // namespace

TermitesPlaceCard::TermitesPlaceCard(const QString& title, const QString& count, QWidget* parent)
    : ClickableCard(parent) {
  setObjectName("constatsCard");
  setProperty("title", title);
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(14, 10, 10, 10);
  title_.setText(title);
  count_.setText(count);
  setFonts();
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  titlePlace_ = new TextPlace(title_);
  countPlace_ = new TextPlace(count_);
  texts->addItem(titlePlace_);
  texts->addItem(countPlace_);
  row_->addLayout(texts, 1);
  // A badge's place takes its size and is centred as a fixed widget is; the chevron's
  // as the label that showed it: as wide as its picture, as tall as the row.
  badgePlace_ = new Place(0, 0, QSizePolicy::Fixed);
  chevronPlace_ = new Place(kChevron, kChevron, QSizePolicy::Minimum);
  row_->addItem(chevronPlace_);
  chevron_ = MaterialIcons::pixmap("chevron_right", kChevron, appTheme().scheme.onSurfaceVariant);
  setAccessibleName(title);
  describe();
}

// The fonts the application's sheet gives the "titleSmall" and "bodySmall" labels.
void TermitesPlaceCard::setFonts() {
  QFont title = font();
  title.setPixelSize(14);
  title.setWeight(QFont::DemiBold);
  title_.setFont(title);
  QFont count = font();
  count.setPixelSize(12);
  count_.setFont(count);
}

void TermitesPlaceCard::describe() {
  setAccessibleDescription(badge_.isEmpty() ? count_.text() : count_.text() + " · " + badge_);
}

TermitesPlaceCard::~TermitesPlaceCard() {
  // Out of the row, the badge's place is the card's own.
  if (badge_.isEmpty()) delete badgePlace_;
}

void TermitesPlaceCard::setCount(const QString& count) {
  if (count_.text() == count) return;
  count_.setText(count);
  describe();
  row_->invalidate();
  update();
}

QString TermitesPlaceCard::count() const { return count_.text(); }

QRect TermitesPlaceCard::titleRect() const { return titlePlace_->geometry(); }

QRect TermitesPlaceCard::countRect() const { return countPlace_->geometry(); }

void TermitesPlaceCard::setBadge(const QString& label, ThemeColor color) {
  if (label == badge_) {
    // The same badge in the same colour: a home following a write sets every room's again.
    const QColor shown = badgeColor_.resolve();
    badgeColor_ = std::move(color);
    if (badgeColor_.resolve() != shown) update(badgeRect());
    return;
  }
  badgeColor_ = std::move(color);
  const bool had = !badge_.isEmpty();
  badge_ = label;
  describe();
  if (badge_.isEmpty()) {
    if (had) row_->removeItem(badgePlace_);
  } else {
    measureBadge();
    // Between the texts and the chevron.
    if (!had) row_->insertItem(1, badgePlace_);
  }
  row_->invalidate();
  update();
}

void TermitesPlaceCard::measureBadge() {
  // Measured once per text and font: a pill's text is shaped for each measure.
  badgeSize_ = StatusBadge::pillSize(badge_, font());
  badgePlace_->changeSize(badgeSize_.width(), badgeSize_.height(), QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QRect TermitesPlaceCard::badgeRect() const {
  if (badge_.isEmpty()) return {};
  const QRect place = badgePlace_->geometry();
  return {place.x(), place.y() + (place.height() - badgeSize_.height()) / 2, badgeSize_.width(), badgeSize_.height()};
}

QRect TermitesPlaceCard::chevronRect() const { return chevronPlace_->geometry(); }

void TermitesPlaceCard::paintEvent(QPaintEvent* event) {
  ClickableCard::paintEvent(event);
  QPainter painter(this);
  const AppTheme& theme = appTheme();
  painter.setPen(theme.scheme.onSurface);
  painter.setFont(title_.font());
  title_.draw(&painter, titleRect());
  painter.setPen(theme.scheme.onSurfaceVariant);
  painter.setFont(count_.font());
  count_.draw(&painter, countRect());
  if (!badge_.isEmpty()) StatusBadge::paintPill(&painter, QRectF(badgeRect()), badge_, badgeColor_.resolve(), font());
  style()->drawItemPixmap(&painter, chevronRect(), Qt::AlignLeft | Qt::AlignVCenter, chevron_);
}

void TermitesPlaceCard::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    setFonts();
    row_->invalidate();
  }
  if (event->type() == QEvent::FontChange && !badge_.isEmpty()) {
    measureBadge();
    row_->invalidate();
  }
  ClickableCard::changeEvent(event);
}
