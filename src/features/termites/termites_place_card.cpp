#include "features/termites/termites_place_card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

#include "shared/form_fields.h"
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

}  // namespace

TermitesPlaceCard::TermitesPlaceCard(const QString& title, const QString& count, QWidget* parent)
    : ClickableCard(parent) {
  setObjectName("constatsCard");
  setProperty("title", title);
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(14, 10, 10, 10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(form_fields::text(title, "titleSmall"));
  count_ = form_fields::text(count, "bodySmall");
  count_->setObjectName("constatsCount");
  texts->addWidget(count_);
  row_->addLayout(texts, 1);
  // A badge's place takes its size and is centred as a fixed widget is; the chevron's
  // as the label that showed it: as wide as its picture, as tall as the row.
  badgePlace_ = new Place(0, 0, QSizePolicy::Fixed);
  chevronPlace_ = new Place(kChevron, kChevron, QSizePolicy::Minimum);
  row_->addItem(chevronPlace_);
  chevron_ = MaterialIcons::pixmap("chevron_right", kChevron, appTheme().scheme.onSurfaceVariant);
}

TermitesPlaceCard::~TermitesPlaceCard() {
  // Out of the row, the badge's place is the card's own.
  if (badge_.isEmpty()) delete badgePlace_;
}

void TermitesPlaceCard::setCount(const QString& count) {
  if (count_->text() != count) count_->setText(count);
}

QString TermitesPlaceCard::count() const { return count_->text(); }

void TermitesPlaceCard::setBadge(const QString& label, ThemeColor color) {
  badgeColor_ = std::move(color);
  setAccessibleDescription(label);
  if (label == badge_) {
    update(badgeRect());
    return;
  }
  const bool had = !badge_.isEmpty();
  badge_ = label;
  if (badge_.isEmpty()) {
    if (had) row_->removeItem(badgePlace_);
  } else {
    const QSize size = StatusBadge::pillSize(badge_, font());
    badgePlace_->changeSize(size.width(), size.height(), QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Between the texts and the chevron.
    if (!had) row_->insertItem(1, badgePlace_);
  }
  row_->invalidate();
  update();
}

QRect TermitesPlaceCard::badgeRect() const {
  if (badge_.isEmpty()) return {};
  const QRect place = badgePlace_->geometry();
  const QSize size = StatusBadge::pillSize(badge_, font());
  return {place.x(), place.y() + (place.height() - size.height()) / 2, size.width(), size.height()};
}

QRect TermitesPlaceCard::chevronRect() const { return chevronPlace_->geometry(); }

void TermitesPlaceCard::paintEvent(QPaintEvent* event) {
  ClickableCard::paintEvent(event);
  QPainter painter(this);
  if (!badge_.isEmpty()) StatusBadge::paintPill(&painter, QRectF(badgeRect()), badge_, badgeColor_.resolve(), font());
  style()->drawItemPixmap(&painter, chevronRect(), Qt::AlignLeft | Qt::AlignVCenter, chevron_);
}

void TermitesPlaceCard::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange && !badge_.isEmpty()) {
    const QSize size = StatusBadge::pillSize(badge_, font());
    badgePlace_->changeSize(size.width(), size.height(), QSizePolicy::Fixed, QSizePolicy::Fixed);
    row_->invalidate();
  }
  ClickableCard::changeEvent(event);
}
