#pragma once

#include <QColor>
#include <QProxyStyle>

class QFrame;
struct AppTheme;

// The application's cards (a QFrame with the property card = true): a 1 px line round a
// fill, rounded by 12 px, drawn with the very strokes and fills the style sheet used for
// such a rule, but with the background's rounded shape kept to the lines of its corners:
// an antialiased shape costs for every line it spans, and a card spans hundreds.
// A card may carry a look of its own in properties, read at each paint:
//   cardFill (QColor)      its fill; none: the theme's card colour
//   cardFill (QString)     the name of a fill that follows the theme (CardStyle::Fill)
//   cardEdge (QColor)      its left line, cardEdgeWidth (int) px wide; none: the 1 px line
//   cardRadius (int)       the rounding of its corners; none: 12 px
//   cardLined (bool)       false: no line round it, its content reaching its sides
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
    int radius = kRadius;
    bool lined = true;  // false: the fill alone, over the whole rectangle
  };

  // A fill of cards that follows the theme, known by its name. Made at load time, like
  // AppStyleRules:
  //   const CardStyle::Fill tint("someTint", [](const AppTheme& t) { return ...; });
  class Fill {
   public:
    using Make = QColor (*)(const AppTheme&);
    Fill(const char* name, Make make) : name_(name), make_(make), next_(last_) { last_ = this; }
    Fill(const Fill&) = delete;
    Fill& operator=(const Fill&) = delete;
    // The fill of that name for the theme, as a style sheet would read it; none if nobody
    // made one of that name.
    static QColor of(const QString& name, const AppTheme& theme);

   private:
    const char* name_;
    Make make_;
    const Fill* next_;
    static inline const Fill* last_ = nullptr;
  };

  // Makes frame a card filled with the named Fill.
  static void setFill(QFrame* frame, const QString& fillName);

  // Makes frame a card with a left line edgeWidth px wide in edge, on fill (none: the
  // theme's card colour). On a card shown, only the card is painted again, and its
  // content moves only if the edge's width changed.
  static void setAccent(QFrame* frame, const QColor& edge, int edgeWidth, const QColor& fill = {});

  // Makes frame a card with corners rounded by radius px and, unless lined, no line round
  // it.
  static void setShape(QFrame* frame, int radius, bool lined = true);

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
