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
  for (const LaidOutText& laid : layouts_)
    if (laid.matches(text(), font(), flags, width)) return &laid;
  if (!LaidOutText::supports(text(), font(), flags)) return nullptr;
  // A wrapped text that fits on one line is that line, laid out once.
  if (flags & Qt::TextWordWrap) {
    const LaidOutText* line = laidOut(flags & ~Qt::TextWordWrap, width);
    if (line && line->matches(text(), font(), flags, width)) return line;
  }
  if (layouts_.size() == kKeptHeights) layouts_.removeFirst();
  layouts_.append(LaidOutText(text(), font(), flags, width));
  return &layouts_.last();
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
  QRect br = textRect(width);
  if (tryWidth && br.height() < 4 * fm.lineSpacing() && br.width() > width / 2) br = textRect(width / 2);
  if (tryWidth && br.height() < 2 * fm.lineSpacing() && br.width() > width / 4) br = textRect(width / 4);
  return QSize(br.width() + hextra + m.left() + m.right(), br.height() + vextra + m.top() + m.bottom())
      .expandedTo(minimumSize());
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
  for (const auto& [w, h] : heights_)
    if (w == width) return h;
  // Rich text is laid out by QLabel's text document, four times a height: kept all the same.
  const int h = plainText() ? sizeForWidth(width).height() : QLabel::heightForWidth(width);
  if (heights_.size() == kKeptHeights) heights_.removeFirst();
  heights_.append({width, h});
  return h;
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
