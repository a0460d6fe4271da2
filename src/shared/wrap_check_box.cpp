#include "shared/wrap_check_box.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

WrapCheckBox::WrapCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int WrapCheckBox::besideText() const { return std::max(0, sizeHint().width() - fontMetrics().horizontalAdvance(text())); }

QSize WrapCheckBox::minimumSizeHint() const {
  int widestWord = 0;
  for (const QString& word : text().split(' ', Qt::SkipEmptyParts))
    widestWord = std::max(widestWord, fontMetrics().horizontalAdvance(word));
  return {besideText() + widestWord, sizeHint().height()};
}

int WrapCheckBox::heightForWidth(int width) const {
  const QString shown = text();
  if (width >= sizeHint().width() && !shown.contains('\n')) return sizeHint().height();
  if (width == wrappedWidth_ && shown == wrappedText_) return wrappedHeight_;
  const int room = std::max(1, width - besideText());
  const int lines = fontMetrics().boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap, shown).height();
  wrappedWidth_ = width;
  wrappedText_ = shown;
  wrappedHeight_ = sizeHint().height() + std::max(0, lines - fontMetrics().height());
  return wrappedHeight_;
}

void WrapCheckBox::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) wrappedWidth_ = -1;
  QCheckBox::changeEvent(event);
}

QRect WrapCheckBox::textRect() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  return style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
}

void WrapCheckBox::paintEvent(QPaintEvent* event) {
  if (width() >= sizeHint().width()) {
    QCheckBox::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString shown = option.text;
  option.text.clear();
  painter.drawControl(QStyle::CE_CheckBox, option);
  painter.drawItemText(textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, palette(), isEnabled(), shown,
                       QPalette::WindowText);
}
