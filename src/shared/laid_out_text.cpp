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
struct FamilyRuns {
  QFont base;  // the first family's, for the characters it has
  QList<QTextLayout::FormatRange> others;
};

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

}  // namespace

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

const LaidOutText* LaidOutText::keep(LaidOutText& slot, const QString& text, const QFont& font, int flags, int width) {
  if (slot.matches(text, font, flags, width)) return &slot;
  if (!supports(text, font, flags)) return nullptr;
  slot = LaidOutText(text, font, flags, width);
  return &slot;
}

LaidOutText::LaidOutText(const QString& text, const QFont& font, int flags, int width)
    : text_(text), font_(font), wrap_(wraps(flags)), lineWidth_(wrap_ ? qMax<qreal>(0, width) : 0x01000000) {
  // The first family's metrics are the font's own.
  if (const std::optional<FamilyRuns> runs = familyRuns(text, font)) {
    const QFontMetricsF base(runs->base);
    leading_ = base.leading();
    layOut(runs->base, runs->others);
    // The font gives every line its first family's height; a line of another
    // family's characters alone, or with taller ones, is laid out by the font.
    bool sameLines = true;
    for (int i = 0; i < layout_->lineCount(); ++i)
      sameLines &= layout_->lineAt(i).ascent() == base.ascent() && layout_->lineAt(i).descent() == base.descent();
    if (sameLines) return;
  } else {
    leading_ = QFontMetricsF(font).leading();
  }
  layOut(font, {});
}

void LaidOutText::layOut(const QFont& font, const QList<QTextLayout::FormatRange>& formats) {
  layout_ = std::make_shared<QTextLayout>(text_, font);
  layout_->setFormats(formats);
  // As drawText: left aligned (it aligns each line itself), left to right.
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  option.setAlignment(Qt::AlignLeft);
  layout_->setTextOption(option);
  layout_->setCacheEnabled(true);
  layout_->beginLayout();
  qreal height = -leading_;
  for (;;) {
    QTextLine line = layout_->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(lineWidth_);
    height += leading_;
    // Lines on whole pixels, as drawText places them.
    height = std::ceil(height);
    line.setPosition(QPointF(0, height));
    height += line.ascent() + line.descent();
  }
  layout_->endLayout();
}

bool LaidOutText::laysOutFor(int flags, int width) const {
  if (!layout_) return false;
  if (!wraps(flags)) return !wrap_;
  if (wrap_) return qMax<qreal>(0, width) == lineWidth_;
  // Wrapping breaks no line that fits whole (a pixel to spare).
  return layout_->lineCount() == 1 && naturalWidth() + 1 <= width;
}

bool LaidOutText::matches(const QString& text, const QFont& font, int flags, int width) const {
  return laysOutFor(flags, width) && text == text_ && font == font_;
}

qreal LaidOutText::advance() const {
  qreal advance = 0;
  for (int i = 0; layout_ && i < layout_->lineCount(); ++i)
    advance = qMax(advance, layout_->lineAt(i).horizontalAdvance());
  return advance;
}

qreal LaidOutText::widestUnbreakable() const {
  if (!layout_) return 0;
  qreal widest = 0;
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text_);
  int start = 0;
  while (start < text_.size()) {
    int end = int(breaks.toNextBoundary());
    if (end <= start) end = int(text_.size());
    // The spaces a line ends with take no room.
    int last = end;
    while (last > start && text_.at(last - 1).isSpace()) --last;
    const QTextLine line = layout_->lineForTextPosition(start);
    if (line.isValid() && last > start) widest = qMax(widest, line.cursorToX(last) - line.cursorToX(start));
    start = end;
  }
  return widest;
}

qreal LaidOutText::naturalWidth() const {
  qreal width = 0;
  for (int i = 0; layout_ && i < layout_->lineCount(); ++i) width = qMax(width, layout_->lineAt(i).naturalTextWidth());
  return width;
}

namespace {

// The lines drawText lays out: all of them to measure; to draw, those up to the
// first that reaches the rect's bottom, unless it may draw outside it.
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
  if (!layout_) return {};
  const QRectF r(rect);
  const Extent e = extentOf(*layout_, qInf());
  const Qt::Alignment align = QStyle::visualAlignment(Qt::LeftToRight, Qt::Alignment(flags));
  const QPointF offset = alignedOffset(r, align, e.width, e.height);
  return QRectF(r.topLeft() + offset, QSizeF(e.width, e.height)).toAlignedRect();
}

bool LaidOutText::draw(QPainter* painter, const QRect& rect, int flags) const {
  if ((flags & kUnsupportedFlags) || !laysOutFor(flags, rect.width())) return false;
  // Left to right, or found from a text with no right-to-left character.
  if (!(flags & Qt::TextForceLeftToRight) && painter->layoutDirection() == Qt::RightToLeft) return false;
  if (painter->font() != font_) return false;
  if (!painter->isActive() || painter->pen().style() == Qt::NoPen) return true;

  const QRectF r(rect);
  const bool dontClip = flags & Qt::TextDontClip;
  const Extent e = extentOf(*layout_, dontClip ? qInf() : r.height());
  const Qt::Alignment align = QStyle::visualAlignment(Qt::LeftToRight, Qt::Alignment(flags));
  const QPointF offset = alignedOffset(r, align, e.width, e.height);
  const bool clip = !dontClip && !r.contains(QRectF(r.topLeft() + offset, QSizeF(e.width, e.height)));
  if (clip) {
    painter->save();
    painter->setClipRect(r, Qt::IntersectClip);
  }
  for (int i = 0; i < e.lines; ++i) {
    const QTextLine line = layout_->lineAt(i);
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
  if (!layout_ || layout_->lineCount() != 1 || text_.back().isSpace()) return false;
  if (qMax(advance(), naturalWidth()) + 1 > rect.width()) return false;
  return draw(painter, rect, flags);
}
