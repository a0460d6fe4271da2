#include "shared/elided_label.h"

#include <QPainter>
#include <QTextLayout>

namespace {

// A layout asks two or three widths in turn; painting asks the width given.
constexpr qsizetype kKeptWidths = 4;

}  // namespace

ElidedLabel::ElidedLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), maxLines_(qMax(1, maxLines)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

ElidedLabel::~ElidedLabel() = default;

void ElidedLabel::setText(const QString& text) {
  // The same text again (a page's title at each refresh) lays nothing out again.
  if (text == text_) return;
  text_ = text;
  kept_.clear();
  painted_.clear();
  paintedWidth_ = -1;
  updateGeometry();
  update();
}

QStringList ElidedLabel::linesAt(int width) const {
  QStringList lines;
  if (width <= 0 || text_.isEmpty()) return lines;
  keepFont();
  for (const auto& [w, shown] : kept_)
    if (w == width) return shown;
  ++layouts_;
  const QFontMetrics fm(font());
  QTextLayout layout(text_, font());
  layout.beginLayout();
  while (lines.size() < maxLines_) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (lines.size() == maxLines_ - 1) {
      lines << fm.elidedText(text_.mid(line.textStart()).simplified(), Qt::ElideRight, width);
      break;
    }
    lines << text_.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  if (kept_.size() == kKeptWidths) kept_.removeFirst();
  kept_.append({width, lines});
  return lines;
}

void ElidedLabel::keepFont() const {
  if (font() == keptFont_) return;
  kept_.clear();
  painted_.clear();
  paintedWidth_ = -1;
  keptFont_ = font();
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics fm(font());
  return {fm.horizontalAdvance(text_), fm.lineSpacing()};
}

QSize ElidedLabel::minimumSizeHint() const { return {QFontMetrics(font()).horizontalAdvance("…") * 3, QFontMetrics(font()).lineSpacing()}; }

int ElidedLabel::heightForWidth(int width) const {
  // One line at the most is one line high at any width: no text to lay out.
  if (maxLines_ == 1) return QFontMetrics(font()).lineSpacing();
  return qMax<int>(1, linesAt(width).size()) * QFontMetrics(font()).lineSpacing();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  keepFont();
  // QPainter::drawText shapes its text at every call: a list of rows repainted shaped
  // every summary again. The lines are shaped once and drawn from their glyphs.
  if (paintedWidth_ != width()) {
    painted_.clear();
    paintedWidth_ = width();
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(layoutDirection());
    for (const QString& text : linesAt(width())) {
      auto layout = std::make_unique<QTextLayout>(text, font(), this);
      layout->setTextOption(option);
      layout->setCacheEnabled(true);
      layout->beginLayout();
      layout->createLine();
      layout->endLayout();
      ++layouts_;
      painted_.push_back(std::move(layout));
    }
  }
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  const QFontMetrics fm(font());
  int baseline = fm.ascent();
  for (const auto& layout : painted_) {
    // Drawn on the same baseline as drawText(0, baseline, text) would.
    layout->draw(&p, QPointF(0, baseline - layout->lineAt(0).ascent()));
    baseline += fm.lineSpacing();
  }
}
