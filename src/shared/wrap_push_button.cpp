#include "shared/wrap_push_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

WrapPushButton::WrapPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  // A fixed height would hold it to one line.
  QSizePolicy policy = sizePolicy();
  policy.setVerticalPolicy(QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QSize WrapPushButton::sizeFor(const QString& shown) const {
  QStyleOptionButton option;
  initStyleOption(&option);
  int width = 0, height = 0;
  if (!icon().isNull()) {
    width = iconSize().width() + 4;
    height = iconSize().height();
  }
  const QSize text = fontMetrics().size(Qt::TextShowMnemonic, shown);
  width += text.width();
  height = std::max(height, text.height());
  option.rect.setSize({width, height});
  return style()->sizeFromContents(QStyle::CT_PushButton, &option, {width, height}, this);
}

QString WrapPushButton::shownAt(int width) const {
  const QString whole = text();
  if (width >= sizeHint().width()) return whole;
  // What the frame, padding and icon take beside the text.
  const int beside = sizeFor({}).width();
  const int room = width - beside;
  QStringList lines;
  for (const QString& word : whole.split(' ', Qt::SkipEmptyParts)) {
    const QString longer = lines.isEmpty() ? word : lines.last() + ' ' + word;
    if (!lines.isEmpty() && fontMetrics().size(Qt::TextShowMnemonic, longer).width() <= room)
      lines.last() = longer;
    else
      lines << word;
  }
  return lines.join('\n');
}

QSize WrapPushButton::minimumSizeHint() const {
  int widest = 0;
  for (const QString& word : text().split(' ', Qt::SkipEmptyParts))
    widest = std::max(widest, sizeFor(word).width());
  return {std::min(widest, sizeHint().width()), sizeHint().height()};
}

int WrapPushButton::heightForWidth(int width) const {
  if (width >= sizeHint().width()) return sizeHint().height();
  return std::max(sizeHint().height(), sizeFor(shownAt(width)).height());
}

void WrapPushButton::paintEvent(QPaintEvent* event) {
  if (width() >= sizeHint().width()) {
    QPushButton::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text = shownAt(width());
  painter.drawControl(QStyle::CE_PushButton, option);
}
