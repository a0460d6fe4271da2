#pragma once

#include <QFont>
#include <QLabel>
#include <QList>
#include <QMargins>
#include <QPair>
#include <QProxyStyle>

#include <functional>

#include "shared/laid_out_text.h"

// A plain text measured and drawn as a word-wrapped QLabel without frame, margin
// or indent shows it (left aligned, centred in its height), from layouts made
// once: for a widget that draws a text in the place a label would take (a card
// drawing its title and caption), with a label's sizes.
class LabelText {
 public:
  LabelText() = default;
  LabelText(const QString& text, const QFont& font) : text_(text), font_(font) {}
  const QString& text() const { return text_; }
  const QFont& font() const { return font_; }
  void setText(const QString& text);
  void setFont(const QFont& font);

  // As such a QLabel's sizeHint(), minimumSizeHint() and heightForWidth().
  QSize sizeHint() const;
  QSize minimumSizeHint() const;
  int heightForWidth(int width) const;
  // As the label paints it in `rect` (its contents), in the painter's pen and font.
  void draw(QPainter* painter, const QRect& rect) const;

  // The flags QLabel draws such a text with.
  static constexpr int kFlags =
      Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextExpandTabs | Qt::TextWordWrap | Qt::TextForceLeftToRight;

 private:
  QSize sizeForWidth(int width) const;
  const LaidOutText* laidOut(int flags, int width) const;
  void forget();

  QString text_;
  QFont font_;
  mutable QSize preferred_, narrowest_;
  mutable QList<QPair<int, int>> heights_;
  mutable QList<LaidOutText> layouts_;
};

// A label that lays its text out once. QLabel shapes a text three times for its
// size hints (natural size, one line, narrowest), again for every height a
// layout asks of a wrapped text, and again to paint it; shaping is most of what
// a page of labels costs before its first frame. A line of plain text is laid
// out once, measured and painted from that layout; a wrapped text keeps the
// layouts of the last widths asked (the whole line for every width it fits
// in), each broken into lines from the one shaping of its text and font, and
// paints from the one for its width. Sizes
// and pixels are QLabel's own; any other content (pixmap, rich text, selectable
// text) is measured and painted by QLabel. No Q_OBJECT: style sheets see a QLabel.
class TextLabel : public QLabel {
 public:
  explicit TextLabel(QWidget* parent = nullptr) : QLabel(parent) {}
  explicit TextLabel(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {}

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int heightForWidth(int width) const override;

  // The application's style, around Fusion: QLabel paints a TextLabel (frame,
  // style sheet colours, alignment, margins), and the text QLabel would shape
  // again is drawn from the label's layout instead.
  class Style : public QProxyStyle {
   public:
    Style();
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
    // How many labels' texts were drawn from their layouts.
    int textsDrawnFromLayouts() const { return drawnFromLayouts_; }

   private:
    bool fusion_;
    mutable int drawnFromLayouts_ = 0;
  };

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Draws the measured line as painter->drawText(rect, flags, text()) would, if
  // it is one line of plain text that fits in the rect's width (nothing to
  // elide); false when the caller must draw it.
  bool drawWholeLine(QPainter* painter, const QRect& rect, int flags) const;

 private:
  // What the measures depend on, besides the minimum size applied last.
  struct Inputs {
    QString text;
    QFont font;
    QMargins margins;
    int alignment = 0;
    int indent = 0;
    int margin = 0;
    int frameWidth = 0;
    bool wordWrap = false;
    int format = 0;
    int interaction = 0;
    bool buddied = false;
    bool operator==(const Inputs&) const = default;
  };
  Inputs inputs() const;
  bool plainText() const;
  // Text of any format, without pixmap, picture or movie: its heights depend on the inputs only.
  bool textOnly() const;
  // As QLabel sizes its text for a width (-1: the size it prefers).
  QSize sizeForWidth(int width) const;
  friend class LabelText;
  // The text's bounds as QLabel fits it in `width`, textRect(w) laying it out w wide:
  // one that tries (a wrapped text's preferred size) goes narrower while it stays
  // under four lines, then under two.
  static QRect fitted(int width, bool tryWidth, const QFontMetrics& fm, const std::function<QRect(int)>& textRect);
  // The preferred and narrowest sizes, measured again when the inputs or the
  // size bounds change.
  void hints() const;
  bool current() const;
  // The text laid out for drawText(rect, flags, text()) in a rect that wide.
  const LaidOutText* laidOut(int flags, int width) const;
  // QLabel's text drawn from its layout, as Fusion draws an item's text.
  bool drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, const QString& text,
                    QPalette::ColorRole textRole) const;

  mutable Inputs measured_;
  mutable bool valid_ = false;
  mutable QSize preferred_, narrowest_;
  mutable QSize hintsMinimum_, hintsMaximum_;  // the size bounds they were measured in
  mutable QList<QPair<int, int>> heights_;  // width → height, for a wrapped text
  mutable QSize heightsMinimum_;            // the minimum size they were measured under
  mutable QList<LaidOutText> layouts_;      // the line, or a wrapped text's last widths
};
