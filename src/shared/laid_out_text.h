#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QTextLayout>

#include <memory>

class QPainter;

// A text laid out once as QPainter::drawText(rect, flags, text) lays it out, to
// measure it and then draw it without shaping it again: drawText and
// QFontMetrics shape a text anew at every call, the most costly part of text on
// a page's first frame (a colour emoji is even decoded from PNG each time).
// Same pixels and sizes as drawText and QFontMetrics::boundingRect; only plain
// left-to-right text on one or more wrapped lines (supports()).
class LaidOutText {
 public:
  // Whether this text and these flags can be laid out here: no line break, tab,
  // mnemonic or right-to-left character; no justification; no decoration.
  static bool supports(const QString& text, const QFont& font, int flags);

  // The layout kept in `slot` for this text, font and flags in a rect this
  // wide, laid out again when one of them changes (from the same shaping when
  // only the flags or the width change); nullptr when not supported.
  static const LaidOutText* keep(LaidOutText& slot, const QString& text, const QFont& font, int flags, int width = 0);

  // How many times a text was shaped (its glyphs looked up and placed) since
  // the program started: once per text and font made into a LaidOutText, not
  // again for another width or flags (forWidth()).
  static int shapings();

  LaidOutText() = default;
  // Lays `text` out for drawText(rect, flags, text) with a rect `width` wide
  // (the width only matters to a wrapped text).
  LaidOutText(const QString& text, const QFont& font, int flags, int width);
  // The same text and font laid out for other flags or another width: its
  // lines broken again from the glyphs this one shaped.
  LaidOutText forWidth(int flags, int width) const;

  bool isValid() const { return bool(shaped_); }
  // Laid out for this text, font and flags in a rect this wide. A line laid
  // out whole is also what wrapping makes of it in a rect it fits in.
  bool matches(const QString& text, const QFont& font, int flags, int width) const;
  // Of this text in this font, whatever the flags and width.
  bool shapes(const QString& text, const QFont& font) const;
  const QString& text() const;

  // As QFontMetrics(font).boundingRect(rect, flags, text).
  QRect boundingRect(const QRect& rect, int flags) const;
  // The width of the widest line, with the ink past its last glyph's advance,
  // as drawText's bounds.
  qreal naturalWidth() const { return naturalWidth_; }
  // The widest line's advance, without its trailing spaces: for one line
  // without them, QFontMetricsF::horizontalAdvance.
  qreal advance() const { return advance_; }
  // The advance of the widest piece wrapping cannot break (a word with the marks and
  // non-breaking spaces that hold to it), read off this layout without shaping again:
  // the narrowest a wrapped text can be.
  qreal widestUnbreakable() const;
  // As painter->drawText(rect, flags, text), when the painter's font is this
  // text's font and it lays out left to right (else false, nothing drawn).
  bool draw(QPainter* painter, const QRect& rect, int flags) const;
  // Draws one line that fits in the rect's width, as drawText draws it when
  // eliding it to that width leaves it whole; false when the caller must elide
  // (a line within a pixel of the width is left to it too).
  bool drawUnelided(QPainter* painter, const QRect& rect, int flags) const;

 private:
  struct Shaped;
  LaidOutText(std::shared_ptr<Shaped> shaped, int flags, int width);
  static bool wraps(int flags);
  bool laysOutFor(int flags, int width) const;
  // The shaped text broken into this one's lines (copies share the glyphs, and
  // the lines of the width drawn or measured last).
  const QTextLayout& lines() const;

  std::shared_ptr<Shaped> shaped_;
  bool wrap_ = false;
  qreal lineWidth_ = 0;
  bool byFont_ = false;  // laid out by the font itself, not by its families' runs
  int lineCount_ = 0;
  qreal naturalWidth_ = 0;
  qreal advance_ = 0;
  qreal height_ = 0;
};
