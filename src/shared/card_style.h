#pragma once

#include <QColor>
#include <QProxyStyle>

class QFrame;

// The application's cards (a QFrame with the property card = true): a 1 px line round a
// fill, rounded by 12 px, drawn with the very strokes and fills the style sheet used for
// such a rule, but with the background's rounded shape kept to the lines of its corners:
// an antialiased shape costs for every line it spans, and a card spans hundreds.
// A card may carry a look of its own in properties, read at each paint:
//   cardFill (QColor)      its fill; none: the theme's card colour
//   cardEdge (QColor)      its left line, cardEdgeWidth (int) px wide; none: the 1 px line
// The application style sheet has no rule for cards; a frame with a rule of its own is
// drawn by the sheet from that rule.
class CardStyle : public QProxyStyle {
 public:
  // Takes base over; drawing other than cards is base's.
  explicit CardStyle(QStyle* base);

  static constexpr int kRadius = 12;

  // What a card shows: its fill, its line, and its left line (the edge) of its own width
  // and colour.
  struct Face {
    QColor background;
    QColor line;
    QColor edge;
    int edgeWidth = 1;
  };

  // Makes frame a card with a left line edgeWidth px wide in edge, on fill (none: the
  // theme's card colour). On a card shown, only the card is painted again, and its
  // content moves only if the edge's width changed.
  static void setAccent(QFrame* frame, const QColor& edge, int edgeWidth, const QColor& fill = {});

  void polish(QWidget* widget) override;
  using QProxyStyle::polish;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;

  // Draws a card's face in rect: what the sheet's rule for it drew, with the same pixels.
  static void drawCard(QPainter* painter, const QRect& rect, const Face& face);
};
