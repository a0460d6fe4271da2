#pragma once

#include <QString>
#include <QWidget>

#include "shared/theme_color.h"

// An icon centred in a faintly tinted disc of its own colour (empty states, sheet headers).
class IconCircle : public QWidget {
  Q_OBJECT
 public:
  IconCircle(const QString& icon, ThemeColor color, int iconSize, double tintOpacity, QWidget* parent = nullptr);
  QString icon() const { return icon_; }
  QColor color() const { return color_.resolve(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString icon_;
  ThemeColor color_;
  int iconSize_;
  double tintOpacity_;
};
