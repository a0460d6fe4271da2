#pragma once

#include <QFrame>
#include <QString>

#include "shared/theme_color.h"

class QLabel;

// A counter on a card: the value large and coloured, its label below.
// It takes the width it is given.
class StatCard : public QFrame {
  Q_OBJECT
 public:
  StatCard(const QString& value, const QString& label, ThemeColor color, QWidget* parent = nullptr);
  void setValue(const QString& value);
  // The label's size in pixels (12 by default).
  void setLabelPixelSize(int px);
  QString value() const;
  QString label() const;
  QColor color() const { return color_.resolve(); }

 private:
  void applyTheme();
  ThemeColor color_;
  QLabel* value_;
  QLabel* label_;
  int labelPx_ = 12;
};
