#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include "shared/chips.h"

// Segments joined in one outlined bar, exactly one selected (a shape, a mode):
//   auto* forme = new SegmentedSelector({{"rectangle", "Rectangle / Carré"}, {"triangle", "Triangle"}});
// chosen() tells a tap on another segment; setValue() is silent.
class SegmentedSelector : public QWidget {
  Q_OBJECT
 public:
  explicit SegmentedSelector(const ChipOptions& segments, QWidget* parent = nullptr);

  void setValue(const QString& value);
  QString value() const { return value_; }
  // The segment showing that value, or null.
  QAbstractButton* segment(const QString& value) const;
  QList<QAbstractButton*> segments() const { return segments_; }
  // How many times its segments' faces were drawn.
  int facesDrawn() const;

 Q_SIGNALS:
  void chosen(const QString& value);

 private:
  QList<QAbstractButton*> segments_;
  QString value_;
};
