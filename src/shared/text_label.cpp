#include "shared/text_label.h"

#include <QStyle>
#include <QTextDocument>

namespace {

// Heights kept for a wrapped text: a layout asks for a few widths in turn.
constexpr qsizetype kKeptHeights = 4;

}  // namespace

TextLabel::Inputs TextLabel::inputs() const {
  return {text(), font(), contentsMargins(), int(alignment()), indent(), margin(), frameWidth(), wordWrap()};
}

// Plain text that QLabel lays out with QFontMetrics (no text control, no pixmap).
bool TextLabel::plainText() const {
  if (text().isEmpty() || buddy() || textFormat() == Qt::RichText || textFormat() == Qt::MarkdownText) return false;
  if (textFormat() == Qt::AutoText && Qt::mightBeRichText(text())) return false;
  if (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) return false;
  return pixmap().isNull() && picture().isNull() && !movie();
}

bool TextLabel::current() const {
  const Inputs now = inputs();
  if (valid_ && now == measured_) return true;
  measured_ = now;
  valid_ = true;
  line_ = QSize();
  heights_.clear();
  return false;
}

// As QLabel measures plain text, for a given width of the label (-1: its natural width).
QSize TextLabel::measure(int width) const {
  if (minimumWidth() > 0) width = qMax(width, minimumWidth());
  if (width < 0) width = 2000;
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
  const QRect br = fm.boundingRect(0, 0, width - hextra - (m.left() + m.right()), 2000, flags, text());
  return QSize(br.width() + hextra + m.left() + m.right(), br.height() + vextra + m.top() + m.bottom());
}

QSize TextLabel::sizeHint() const {
  if (wordWrap() || !plainText()) return QLabel::sizeHint();
  ensurePolished();
  if (!current() || !line_.isValid()) line_ = measure(-1);
  return line_.expandedTo(minimumSize());
}

// One line of plain text: its narrowest size is its size.
QSize TextLabel::minimumSizeHint() const {
  if (wordWrap() || !plainText()) return QLabel::minimumSizeHint();
  return sizeHint();
}

int TextLabel::heightForWidth(int width) const {
  if (!wordWrap() || !plainText()) return QLabel::heightForWidth(width);
  current();
  for (const auto& [w, h] : heights_)
    if (w == width) return h;
  const int h = QLabel::heightForWidth(width);
  if (heights_.size() == kKeptHeights) heights_.removeFirst();
  heights_.append({width, h});
  return h;
}
