#pragma once

#include <QProxyStyle>

// The application's cards (a QFrame with the property card = true): the theme's card colour
// in a 1 px line, rounded by 12 px, drawn with the very strokes and fills the style sheet
// used for its rule, but with the background's rounded shape kept to the lines of its
// corners: an antialiased shape costs for every line it spans, and a card spans hundreds.
// The application style sheet no longer draws cards; a card with a rule of its own (other
// colours, another rounding) is still drawn by the sheet from that rule.
class CardStyle : public QProxyStyle {
 public:
  // Takes base over; drawing other than cards is base's.
  explicit CardStyle(QStyle* base);

  static constexpr int kRadius = 12;

  void polish(QWidget* widget) override;
  using QProxyStyle::polish;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;

  // Draws a card's face in rect: what the sheet's rule drew, with the same pixels.
  static void drawCard(QPainter* painter, const QRect& rect, const QColor& background, const QColor& line);
};
