#pragma once

#include <QString>
#include <QWidget>

#include "shared/theme_color.h"

// A small pill: the label in the colour over a faint tint of it.
class StatusBadge : public QWidget {
  Q_OBJECT
 public:
  StatusBadge(const QString& label, ThemeColor color, QWidget* parent = nullptr);
  void setLabel(const QString& label);
  void setColor(ThemeColor color);
  QString label() const { return label_; }
  QColor color() const { return color_.resolve(); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;
  QString label_;
  ThemeColor color_;
};
