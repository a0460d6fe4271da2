#pragma once

#include <QFont>
#include <QLabel>
#include <QList>
#include <QMargins>
#include <QPair>

// A label that measures its text once. QLabel shapes a text three times for its
// size hints (natural size, one line, narrowest) and again for every height a
// layout asks of a wrapped text; shaping is most of what a page of labels costs
// before its first frame. A line of plain text has one size, and a wrapped text
// keeps the heights it gave, until its text, font or looks change. Sizes are
// QLabel's own; any other content (pixmap, rich text, selectable text) is
// measured by QLabel. No Q_OBJECT: style sheets see a QLabel.
class TextLabel : public QLabel {
 public:
  explicit TextLabel(QWidget* parent = nullptr) : QLabel(parent) {}
  explicit TextLabel(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {}

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int heightForWidth(int width) const override;

 private:
  // What the measures depend on, besides the minimum size applied last.
  struct Inputs {
    QString text;
    QFont font;
    QMargins margins;
    int alignment = 0;
    int indent = 0;
    int margin = 0;
    int frameWidth = 0;
    bool wordWrap = false;
    bool operator==(const Inputs&) const = default;
  };
  Inputs inputs() const;
  bool plainText() const;
  // The size of the text laid out in a label `width` wide, with margins.
  QSize measure(int width) const;
  bool current() const;

  mutable Inputs measured_;
  mutable bool valid_ = false;
  mutable QSize line_;                     // a single line's size
  mutable QList<QPair<int, int>> heights_;  // width → height, for a wrapped text
};
