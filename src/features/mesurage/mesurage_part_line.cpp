#include "features/mesurage/mesurage_part_line.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QSpacerItem>
#include <QStyle>
#include <QToolButton>

#include "shared/pictured_button.h"
#include "shared/theme.h"

namespace {

constexpr Qt::Alignment kAlign[6] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
                                     Qt::AlignCenter, Qt::AlignCenter, Qt::AlignCenter, Qt::AlignCenter};

// A column's place in the row: spaced as a label was (the row leaves no spacing around
// an empty item).
class ColumnPlace : public QSpacerItem {
 public:
  ColumnPlace(int w, QSizePolicy::Policy horizontal) : QSpacerItem(w, 0, horizontal, QSizePolicy::Preferred) {}
  bool isEmpty() const override { return false; }
};

QString markOf(bool on) { return on ? QStringLiteral("✓") : QStringLiteral("—"); }

}  // namespace

MesurePartLine::MesurePartLine(QWidget* parent) : QWidget(parent), texts_(6) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(kSpacing);
  for (size_t c = 0; c < columns_.size(); ++c) {
    // A label's policy: the name takes the width left and never less than its text.
    columns_[c] = c == 0 ? new ColumnPlace(0, QSizePolicy::Minimum)
                         : new ColumnPlace(c == 1 ? kSurfaceWidth : kFlagWidth, QSizePolicy::Fixed);
    row_->addItem(columns_[c]);
  }
  row_->setStretch(0, 1);
  // Painted with every paint of the page: from a picture of its face, as the sheet draws it.
  remove_ = new PicturedToolButton(WidgetPicture::Under::Painted);
  remove_->setFixedWidth(kActionWidth);
  row_->addWidget(remove_);
  setFlags({});
}

void MesurePartLine::setName(const QString& name) {
  if (texts_[0] == name) return;
  texts_[0] = name;
  fitColumn(0);
  describe();
  update();
}

void MesurePartLine::setSurface(const QString& surface) {
  if (texts_[1] == surface) return;
  texts_[1] = surface;
  fitColumn(1);
  describe();
  update();
}

void MesurePartLine::setFlags(const std::array<bool, 4>& flags) {
  if (flags == flags_ && !texts_[2].isEmpty()) return;
  flags_ = flags;
  for (size_t f = 0; f < flags.size(); ++f) {
    texts_[2 + f] = markOf(flags[f]);
    fitColumn(2 + f);
  }
  describe();
  update();
}

QFont MesurePartLine::markFont(bool on) const {
  QFont f = font();
  if (on) f.setWeight(QFont::Bold);
  return f;
}

QFont MesurePartLine::columnFont(int column) const { return column >= 2 ? markFont(flags_[column - 2]) : font(); }

const LaidOutText* MesurePartLine::laidOut(int column) const {
  // One line each: the width does not change how it is laid out.
  return LaidOutText::keep(laid_[column], texts_[column], columnFont(column), int(kAlign[column]));
}

void MesurePartLine::fitColumn(int column) {
  const QRect box(0, 0, 2000, 2000);
  const LaidOutText* laid = laidOut(column);
  const QSize text = laid ? laid->boundingRect(box, int(kAlign[column])).size()
                          : QFontMetrics(columnFont(column)).boundingRect(box, kAlign[column], texts_[column]).size();
  QSpacerItem* place = columns_[column];
  if (column == 0) {
    place->changeSize(text.width(), text.height(), QSizePolicy::Minimum, QSizePolicy::Preferred);
  } else {
    place->changeSize(column == 1 ? kSurfaceWidth : kFlagWidth, text.height(), QSizePolicy::Fixed,
                      QSizePolicy::Preferred);
  }
  row_->invalidate();
}

void MesurePartLine::describe() {
  setAccessibleName(texts_[0] + QStringLiteral(", ") + texts_[1] + QStringLiteral(" m²"));
  static const char* const kColumns[4] = {"H", "C", "R", "S"};
  QStringList marks;
  for (size_t f = 0; f < flags_.size(); ++f) marks << QString::fromLatin1(kColumns[f]) + ' ' + texts_[2 + f];
  setAccessibleDescription(marks.join(QStringLiteral(", ")));
}

void MesurePartLine::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange)
    for (size_t c = 0; c < columns_.size(); ++c) fitColumn(int(c));
}

void MesurePartLine::paintEvent(QPaintEvent*) {
  const AppTheme& theme = appTheme();
  QPainter painter(this);
  QStyle* look = style();
  const QPalette& palette = this->palette();
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (texts_[c].isEmpty()) continue;
    // A mark in the colour of whether its total counts the part; the texts in the line's own.
    const QBrush ink = c >= 2 ? QBrush(flags_[c - 2] ? theme.semantic.success : theme.scheme.outline)
                              : palette.brush(QPalette::WindowText);
    painter.setFont(columnFont(int(c)));
    const QRect rect = columns_[c]->geometry();
    // As the style draws an item's text, from the layout measured instead of shaping it at each paint.
    if (const LaidOutText* laid = laidOut(int(c))) {
      painter.setPen(QPen(ink, painter.pen().widthF()));
      if (laid->draw(&painter, rect, int(kAlign[c]))) continue;
    }
    QPalette inked = palette;
    inked.setBrush(QPalette::WindowText, ink);
    look->drawItemText(&painter, rect, int(kAlign[c]), inked, isEnabled(), texts_[c], QPalette::WindowText);
  }
}
