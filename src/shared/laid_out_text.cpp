#include "shared/laid_out_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>
#include <optional>

namespace {

// Flags drawText honours in ways this layout does not.
constexpr int kUnsupportedFlags = Qt::TextWrapAnywhere | Qt::TextJustificationForced | Qt::AlignJustify |
                                  Qt::TextShowMnemonic | Qt::TextHideMnemonic | Qt::TextForceRightToLeft |
                                  Qt::TextLongestVariant | Qt::TextSingleLine;

// Left to right as laid out, whatever the paragraph's direction.
bool laidOutLeftToRight(const QString& text) {
  for (const char32_t c : text.toUcs4()) {
    switch (QChar::direction(c)) {
      case QChar::DirR:
      case QChar::DirAL:
      case QChar::DirAN:
      case QChar::DirRLE:
      case QChar::DirRLO:
      case QChar::DirLRE:
      case QChar::DirLRO:
      case QChar::DirPDF:
      case QChar::DirRLI:
      case QChar::DirLRI:
      case QChar::DirFSI:
      case QChar::DirPDI:
        return false;
      default:
        break;
    }
  }
  return true;
}

// A font naming several families (QFont::setFamilies) draws each character from
// the first of them that has it, but Qt, loading such a font, first asks fontconfig
// for the system's whole list of fallback families, sorting every installed font,
// even when no character needs them. When each character is in one of the named
// families, each run of them is laid out in that family alone: the same glyphs,
// without the query. Otherwise, and for marks or joiners that belong with the
// character before them, the font lays the text out itself.
}  // namespace

// Outside the anonymous namespace: LaidOutText::Shaped holds one.
struct FamilyRuns {
  QFont base;  // the first family's, for the characters it has
  QList<QTextLayout::FormatRange> others;
};

namespace {

std::optional<FamilyRuns> familyRuns(const QString& text, const QFont& font) {
  const QStringList families = font.families();
  if (families.size() < 2) return std::nullopt;
  QList<QFont> fonts;
  QList<QRawFont> faces;  // looked up when first needed
  for (const QString& family : families) {
    QFont single = font;
    single.setFamilies({family});
    fonts.append(single);
  }
  auto familyOf = [&](char32_t c) {
    for (int i = 0; i < fonts.size(); ++i) {
      if (i == faces.size()) faces.append(QRawFont::fromFont(fonts[i]));
      if (faces[i].supportsCharacter(c)) return i;
    }
    return -1;
  };
  FamilyRuns runs{fonts.first(), {}};
  int current = 0;
  for (int i = 0; i < text.size();) {
    char32_t c = text.at(i).unicode();
    int length = 1;
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      length = 2;
    }
    switch (QChar::category(c)) {
      case QChar::Mark_NonSpacing:
      case QChar::Mark_SpacingCombining:
      case QChar::Mark_Enclosing:
      case QChar::Other_Format:
        return std::nullopt;
      default:
        break;
    }
    const int family = familyOf(c);
    if (family < 0) return std::nullopt;
    if (family > 0 && family != current) {
      QTextLayout::FormatRange range;
      range.start = i;
      range.length = 0;
      range.format.setFont(fonts[family], QTextCharFormat::FontPropertiesAll);
      runs.others.append(range);
    }
    if (family > 0) runs.others.last().length += length;
    current = family;
    i += length;
  }
  return runs;
}

int shapingsSoFar = 0;

// A layout of `text` open for lines: its glyphs are shaped when its first lines are
// broken and kept for every breaking after (cleared lines, never beginLayout() again,
// which would shape it anew, nor endLayout(), after which a debug Qt refuses new lines).
std::unique_ptr<QTextLayout> openLayout(const QString& text, const QFont& font,
                                        const QList<QTextLayout::FormatRange>& formats) {
  auto layout = std::make_unique<QTextLayout>(text, font);
  layout->setFormats(formats);
  // As drawText: left aligned (it aligns each line itself), left to right.
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  option.setAlignment(Qt::AlignLeft);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  layout->beginLayout();
  ++shapingsSoFar;
  return layout;
}

}  // namespace

// A text and font shaped once, broken into the lines of one width at a time.
struct LaidOutText::Shaped {
  struct Lines {
    std::unique_ptr<QTextLayout> layout;
    qreal width = -1;  // the line width it is broken for
  };

  QString text;
  QFont font;
  qreal leading = 0;
  std::optional<FamilyRuns> runs;
  qreal runsAscent = 0, runsDescent = 0;  // the first family's
  Lines byRuns;  // each run in its family, when there are runs
  Lines byFont;  // by the font itself: made when first needed

  Shaped(const QString& t, const QFont& f) : text(t), font(f), runs(familyRuns(t, f)) {
    // The first family's metrics are the font's own.
    const QFontMetricsF metrics(runs ? runs->base : font);
    leading = metrics.leading();
    runsAscent = metrics.ascent();
    runsDescent = metrics.descent();
  }

  const QTextLayout& brokenFor(bool fontItself, qreal width) {
    Lines& lines = fontItself ? byFont : byRuns;
    if (!lines.layout)
      lines.layout = fontItself ? openLayout(text, font, {}) : openLayout(text, runs->base, runs->others);
    if (lines.width == width) return *lines.layout;
    lines.width = width;
    QTextLayout& layout = *lines.layout;
    layout.clearLayout();
    qreal height = -leading;
    for (;;) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      height += leading;
      // Lines on whole pixels, as drawText places them.
      height = std::ceil(height);
      line.setPosition(QPointF(0, height));
      height += line.ascent() + line.descent();
    }
    return layout;
  }
};

bool LaidOutText::wraps(int flags) { return flags & Qt::TextWordWrap; }

bool LaidOutText::supports(const QString& text, const QFont& font, int flags) {
  if (text.isEmpty() || (flags & kUnsupportedFlags)) return false;
  if (font.underline() || font.overline() || font.strikeOut()) return false;
  // drawText turns these into spaces, line breaks or tab stops, or picks among variants.
  for (const QChar c : text)
    if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar(0x9c) || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator)
      return false;
  return laidOutLeftToRight(text);
}

int LaidOutText::shapings() { return shapingsSoFar; }

const LaidOutText* LaidOutText::keep(LaidOutText& slot, const QString& text, const QFont& font, int flags, int width) {
  if (slot.matches(text, font, flags, width)) return &slot;
  if (!supports(text, font, flags)) return nullptr;
  slot = slot.shapes(text, font) ? slot.forWidth(flags, width) : LaidOutText(text, font, flags, width);
  return &slot;
}

LaidOutText::LaidOutText(const QString& text, const QFont& font, int flags, int width)
    : LaidOutText(std::make_shared<Shaped>(text, font), flags, width) {}

LaidOutText LaidOutText::forWidth(int flags, int width) const { return LaidOutText(shaped_, flags, width); }

LaidOutText::LaidOutText(std::shared_ptr<Shaped> shaped, int flags, int width)
    : shaped_(std::move(shaped)), wrap_(wraps(flags)), lineWidth_(wrap_ ? qMax<qreal>(0, width) : 0x01000000) {
  // The font gives every line its first family's height; a line of another family's
  // characters alone, or with taller ones, is laid out by the font.
  byFont_ = !shaped_->runs;
  if (!byFont_) {
    const QTextLayout& runs = shaped_->brokenFor(false, lineWidth_);
    for (int i = 0; i < runs.lineCount(); ++i)
      byFont_ |= runs.lineAt(i).ascent() != shaped_->runsAscent || runs.lineAt(i).descent() != shaped_->runsDescent;
  }
  const QTextLayout& layout = lines();
  lineCount_ = layout.lineCount();
  for (int i = 0; i < lineCount_; ++i) {
    const QTextLine line = layout.lineAt(i);
    naturalWidth_ = qMax(naturalWidth_, line.naturalTextWidth());
    advance_ = qMax(advance_, line.horizontalAdvance());
    height_ = line.y() + line.ascent() + line.descent();
  }
}

const QTextLayout& LaidOutText::lines() const { return shaped_->brokenFor(byFont_, lineWidth_); }

const QString& LaidOutText::text() const {
  static const QString none;
  return shaped_ ? shaped_->text : none;
}

bool LaidOutText::laysOutFor(int flags, int width) const {
  if (!shaped_) return false;
  if (!wraps(flags)) return !wrap_;
  if (wrap_) return qMax<qreal>(0, width) == lineWidth_;
  // Wrapping breaks no line that fits whole (a pixel to spare).
  return lineCount_ == 1 && naturalWidth_ + 1 <= width;
}

bool LaidOutText::shapes(const QString& text, const QFont& font) const {
  return shaped_ && text == shaped_->text && font == shaped_->font;
}

bool LaidOutText::matches(const QString& text, const QFont& font, int flags, int width) const {
  return laysOutFor(flags, width) && shapes(text, font);
}

qreal LaidOutText::widestUnbreakable() const {
  if (!shaped_) return 0;
  const QString& text = shaped_->text;
  const QTextLayout& layout = lines();
  qreal widest = 0;
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
  int start = 0;
  while (start < text.size()) {
    int end = int(breaks.toNextBoundary());
    if (end <= start) end = int(text.size());
    // The spaces a line ends with take no room.
    int last = end;
    while (last > start && text.at(last - 1).isSpace()) --last;
    const QTextLine line = layout.lineForTextPosition(start);
    if (line.isValid() && last > start) widest = qMax(widest, line.cursorToX(last) - line.cursorToX(start));
    start = end;
  }
  return widest;
}

namespace {

// The lines drawText draws: those up to the first that reaches the rect's bottom,
// unless it may draw outside it.
struct Extent {
  int lines = 0;
  qreal width = 0;
  qreal height = 0;
};

Extent extentOf(const QTextLayout& layout, qreal maxHeight) {
  Extent e;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    e.height = line.y() + line.ascent() + line.descent();
    e.width = qMax(e.width, line.naturalTextWidth());
    ++e.lines;
    if (e.height >= maxHeight) break;
  }
  return e;
}

QPointF alignedOffset(const QRectF& r, Qt::Alignment align, qreal width, qreal height) {
  qreal x = 0, y = 0;
  if (align & Qt::AlignBottom)
    y = r.height() - height;
  else if (align & Qt::AlignVCenter)
    y = (r.height() - height) / 2;
  if (align & Qt::AlignRight)
    x = r.width() - width;
  else if (align & Qt::AlignHCenter)
    x = (r.width() - width) / 2;
  return {x, y};
}

}  // namespace

QRect LaidOutText::boundingRect(const QRect& rect, int flags) const {
  if (!shaped_) return {};
  const QRectF r(rect);
  const Qt::Alignment align = QStyle::visualAlignment(Qt::LeftToRight, Qt::Alignment(flags));
  const QPointF offset = alignedOffset(r, align, naturalWidth_, height_);
  return QRectF(r.topLeft() + offset, QSizeF(naturalWidth_, height_)).toAlignedRect();
}

bool LaidOutText::draw(QPainter* painter, const QRect& rect, int flags) const {
  if ((flags & kUnsupportedFlags) || !laysOutFor(flags, rect.width())) return false;
  // Left to right, or found from a text with no right-to-left character.
  if (!(flags & Qt::TextForceLeftToRight) && painter->layoutDirection() == Qt::RightToLeft) return false;
  if (painter->font() != shaped_->font) return false;
  if (!painter->isActive() || painter->pen().style() == Qt::NoPen) return true;

  const QRectF r(rect);
  const bool dontClip = flags & Qt::TextDontClip;
  const QTextLayout& layout = lines();
  const Extent e = extentOf(layout, dontClip ? qInf() : r.height());
  const Qt::Alignment align = QStyle::visualAlignment(Qt::LeftToRight, Qt::Alignment(flags));
  const QPointF offset = alignedOffset(r, align, e.width, e.height);
  const bool clip = !dontClip && !r.contains(QRectF(r.topLeft() + offset, QSizeF(e.width, e.height)));
  if (clip) {
    painter->save();
    painter->setClipRect(r, Qt::IntersectClip);
  }
  for (int i = 0; i < e.lines; ++i) {
    const QTextLine line = layout.lineAt(i);
    qreal x = 0;
    if (align & Qt::AlignRight)
      x = r.width() - line.horizontalAdvance();
    else if (align & Qt::AlignHCenter)
      x = (r.width() - line.horizontalAdvance()) / 2;
    line.draw(painter, QPointF(r.x() + x, r.y() + offset.y()));
  }
  if (clip) painter->restore();
  return true;
}

bool LaidOutText::drawUnelided(QPainter* painter, const QRect& rect, int flags) const {
  // Eliding measures every glyph's advance, trailing spaces too.
  if (!shaped_ || lineCount_ != 1 || shaped_->text.back().isSpace()) return false;
  if (qMax(advance(), naturalWidth()) + 1 > rect.width()) return false;
  return draw(painter, rect, flags);
}
