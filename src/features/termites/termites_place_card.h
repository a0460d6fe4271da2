#pragma once

#include <QPixmap>
#include <QString>

#include "shared/clickable_card.h"
#include "shared/text_label.h"
#include "shared/theme_color.h"

class QHBoxLayout;
class QLayoutItem;
class QSpacerItem;

// The card of a room or outdoor zone on the termite home: its title and count of
// findings, a room's badge, and a chevron. All four are drawn by the card in places its
// layout keeps for them (a page of thirty rooms makes 120 widgets fewer, each styled,
// measured and painted on its own); they look as the wrapped labels of the "titleSmall"
// and "bodySmall" text styles, a StatusBadge and a QLabel showing the chevron would. A
// screen reader reads the title as the card's name, the count and badge as its
// description.
class TermitesPlaceCard : public ClickableCard {
  Q_OBJECT
 public:
  TermitesPlaceCard(const QString& title, const QString& count, QWidget* parent = nullptr);
  ~TermitesPlaceCard() override;

  QString title() const { return title_.text(); }
  void setCount(const QString& count);
  // No badge for an empty label.
  void setBadge(const QString& label, ThemeColor color);
  QString count() const;
  QString badge() const { return badge_; }
  // Where the badge and the chevron are drawn, in the card.
  QRect titleRect() const;
  QRect countRect() const;
  QRect badgeRect() const;
  QRect chevronRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void setFonts();
  void describe();
  void measureBadge();

  LabelText title_;
  LabelText count_;
  QLayoutItem* titlePlace_;
  QLayoutItem* countPlace_;
  QHBoxLayout* row_;
  QSpacerItem* badgePlace_;
  QSpacerItem* chevronPlace_;
  QString badge_;
  QSize badgeSize_;
  ThemeColor badgeColor_ = QColor();
  QPixmap chevron_;
};
