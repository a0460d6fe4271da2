#include "shared/text_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextDocument>

#include <utility>

namespace {

// Heights and layouts kept for a wrapped text: a layout asks for a few widths in turn.
constexpr qsizetype kKeptHeights = 4;

// The label whose paintEvent runs: the style hands its text back to it.
const TextLabel* labelBeingPainted = nullptr;

// The layout kept for drawText(rect, flags, text) in a rect this wide, else laid out
// and kept, the oldest forgotten; null when LaidOutText cannot lay it out. The text
// is shaped once: another width only breaks its lines again.
const LaidOutText* keptLayout(QList<LaidOutText>& layouts, const QString& text, const QFont& font, int flags,
                              int width) {
  for (const LaidOutText& laid : layouts)
    if (laid.matches(text, font, flags, width)) return &laid;
  if (!LaidOutText::supports(text, font, flags)) return nullptr;
  // A wrapped text that fits on one line is that line, laid out once.
  if (flags & Qt::TextWordWrap) {
    const LaidOutText* line = keptLayout(layouts, text, font, flags & ~Qt::TextWordWrap, width);
    if (line && line->matches(text, font, flags, width)) return line;
  }
  LaidOutText laid = !layouts.isEmpty() && layouts.last().shapes(text, font) ? layouts.last().forWidth(flags, width)
                                                                              : LaidOutText(text, font, flags, width);
  if (layouts.size() == kKeptHeights) layouts.removeFirst();
  layouts.append(std::move(laid));
  return &layouts.last();
}

// The height kept for a width, else measured and kept, the oldest forgotten.
int keptHeight(QList<QPair<int, int>>& heights, int width, const std::function<int()>& measure) {
  for (const auto& [w, h] : heights)
    if (w == width) return h;
  const int h = measure();
  if (heights.size() == kKeptHeights) heights.removeFirst();
  heights.append({width, h});
  return h;
}

}  // namespace

TextLabel::Inputs TextLabel::inputs() const {
  return {text(),   font(),     contentsMargins(), int(alignment()), indent(), margin(), frameWidth(), wordWrap(),
          int(textFormat()), int(textInteractionFlags()), buddy() != nullptr};
}

// Plain text that QLabel lays out with QFontMetrics (no text control, no pixmap).
bool TextLabel::plainText() const {
  if (text().isEmpty() || buddy() || textFormat() == Qt::RichText || textFormat() == Qt::MarkdownText) return false;
  if (textFormat() == Qt::AutoText && Qt::mightBeRichText(text())) return false;
  if (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable))
    return false;
  return textOnly();
}

bool TextLabel::textOnly() const { return pixmap().isNull() && picture().isNull() && !movie(); }

bool TextLabel::current() const {
  const Inputs now = inputs();
  if (valid_ && now == measured_) return true;
  measured_ = now;
  valid_ = true;
  preferred_ = narrowest_ = QSize();
  heights_.clear();
  layouts_.clear();
  return false;
}

const LaidOutText* TextLabel::laidOut(int flags, int width) const {
  return keptLayout(layouts_, text(), font(), flags, width);
}

QSize TextLabel::sizeForWidth(int width) const {
  if (minimumWidth() > 0) width = qMax(width, minimumWidth());
  // A wrapped text tries about 80 characters, then narrower while it stays
  // under four lines, then under two.
  const bool tryWidth = width < 0 && wordWrap();
  const QFontMetrics fm = fontMetrics();
  const QMargins m = contentsMargins();
  int align = int(QStyle::visualAlignment(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight, alignment())) |
              Qt::TextExpandTabs;
  if (wordWrap()) align |= Qt::TextWordWrap;
  int hextra = 2 * margin();
  int vextra = hextra;
  int in = indent();
  if (in < 0 && frameWidth()) in = fm.horizontalAdvance(u'x') - margin() * 2;
  if (in > 0) {
    if (align & (Qt::AlignLeft | Qt::AlignRight)) hextra += in;
    if (align & (Qt::AlignTop | Qt::AlignBottom)) vextra += in;
  }
  const int flags = align & ~(Qt::AlignVCenter | Qt::AlignHCenter);
  if (tryWidth)
    width = qMin(fm.averageCharWidth() * 80, maximumSize().width());
  else if (width < 0)
    width = 2000;
  width -= hextra + m.left() + m.right();
  auto textRect = [&](int w) {
    const QRect box(0, 0, w, 2000);
    const LaidOutText* laid = laidOut(flags, w);
    return laid ? laid->boundingRect(box, flags) : fm.boundingRect(box, flags, text());
  };
  const QRect br = fitted(width, tryWidth, fm, textRect);
  return QSize(br.width() + hextra + m.left() + m.right(), br.height() + vextra + m.top() + m.bottom())
      .expandedTo(minimumSize());
}

QRect TextLabel::fitted(int width, bool tryWidth, const QFontMetrics& fm, const std::function<QRect(int)>& textRect) {
  QRect br = textRect(width);
  if (tryWidth && br.height() < 4 * fm.lineSpacing() && br.width() > width / 2) br = textRect(width / 2);
  if (tryWidth && br.height() < 2 * fm.lineSpacing() && br.width() > width / 4) br = textRect(width / 4);
  return br;
}

void TextLabel::hints() const {
  ensurePolished();
  if (current() && preferred_.isValid() && hintsMinimum_ == minimumSize() && hintsMaximum_ == maximumSize()) return;
  hintsMinimum_ = minimumSize();
  hintsMaximum_ = maximumSize();
  preferred_ = sizeForWidth(-1);
  // One line of plain text: its narrowest size is its size. A wrapped text is
  // as narrow as its longest word, and no taller than one line or its preferred size.
  narrowest_ = wordWrap() ? QSize(sizeForWidth(0).width(),
                                  qMin(sizeForWidth(QWIDGETSIZE_MAX).height(), preferred_.height()))
                          : preferred_;
}

QSize TextLabel::sizeHint() const {
  if (!plainText()) return QLabel::sizeHint();
  hints();
  return preferred_;
}

QSize TextLabel::minimumSizeHint() const {
  if (!plainText()) return QLabel::minimumSizeHint();
  hints();
  return narrowest_;
}

int TextLabel::heightForWidth(int width) const {
  if (!wordWrap() || text().isEmpty() || !textOnly()) return QLabel::heightForWidth(width);
  if (current() && heightsMinimum_ != minimumSize()) heights_.clear();
  heightsMinimum_ = minimumSize();
  // Rich text is laid out by QLabel's text document, four times a height: kept all the same.
  return keptHeight(heights_, width,
                    [&] { return plainText() ? sizeForWidth(width).height() : QLabel::heightForWidth(width); });
}

void TextLabel::paintEvent(QPaintEvent* event) {
  const TextLabel* outer = std::exchange(labelBeingPainted, this);
  QLabel::paintEvent(event);
  labelBeingPainted = outer;
}

bool TextLabel::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                             const QString& text, QPalette::ColorRole textRole) const {
  if (text != this->text() || !plainText()) return false;
  current();
  const LaidOutText* laid = laidOut(flags, rect.width());
  if (!laid) return false;
  const QPen saved = painter->pen();
  if (textRole != QPalette::NoRole) painter->setPen(QPen(palette.brush(textRole), saved.widthF()));
  const bool drawn = laid->draw(painter, rect, flags);
  painter->setPen(saved);
  return drawn;
}

bool TextLabel::drawWholeLine(QPainter* painter, const QRect& rect, int flags) const {
  if (wordWrap() || !plainText()) return false;
  current();
  const LaidOutText* laid = laidOut(flags, rect.width());
  return laid && laid->drawUnelided(painter, rect, flags);
}

TextLabel::Style::Style() : QProxyStyle(QStringLiteral("Fusion")), fusion_(baseStyle()->inherits("QFusionStyle")) {}

void TextLabel::Style::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                                    bool enabled, const QString& text, QPalette::ColorRole textRole) const {
  // Fusion draws an item's text in the role's brush, enabled or not.
  if (fusion_ && labelBeingPainted && !text.isEmpty() &&
      labelBeingPainted->drawItemText(painter, rect, flags, palette, text, textRole)) {
    ++drawnFromLayouts_;
    return;
  }
  QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
}

void LabelText::forget() {
  preferred_ = narrowest_ = QSize();
  heights_.clear();
  layouts_.clear();
}

void LabelText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  forget();
}

void LabelText::setFont(const QFont& font) {
  if (font == font_) return;
  font_ = font;
  forget();
}

const LaidOutText* LabelText::laidOut(int flags, int width) const {
  return keptLayout(layouts_, text_, font_, flags, width);
}

// TextLabel::sizeForWidth() for a wrapped label without margins, indent or size bounds.
QSize LabelText::sizeForWidth(int width) const {
  const bool tryWidth = width < 0;
  const QFontMetrics fm(font_);
  const int flags = Qt::AlignLeft | Qt::AlignAbsolute | Qt::TextExpandTabs | Qt::TextWordWrap;
  if (tryWidth) width = qMin(fm.averageCharWidth() * 80, QWIDGETSIZE_MAX);
  auto textRect = [&](int w) {
    const QRect box(0, 0, w, 2000);
    const LaidOutText* laid = laidOut(flags, w);
    return laid ? laid->boundingRect(box, flags) : fm.boundingRect(box, flags, text_);
  };
  return TextLabel::fitted(width, tryWidth, fm, textRect).size();
}

QSize LabelText::sizeHint() const {
  if (!preferred_.isValid()) preferred_ = sizeForWidth(-1);
  return preferred_;
}

QSize LabelText::minimumSizeHint() const {
  if (!narrowest_.isValid())
    narrowest_ = QSize(sizeForWidth(0).width(), qMin(sizeForWidth(QWIDGETSIZE_MAX).height(), sizeHint().height()));
  return narrowest_;
}

int LabelText::heightForWidth(int width) const {
  return keptHeight(heights_, width, [&] { return sizeForWidth(width).height(); });
}

void LabelText::draw(QPainter* painter, const QRect& rect) const {
  const LaidOutText* laid = laidOut(kFlags, rect.width());
  if (!laid || !laid->draw(painter, rect, kFlags)) painter->drawText(rect, kFlags, text_);
}
