#pragma once

#include <QString>
#include <QWidget>

#include "shared/theme_color.h"

// A small pill: the label in the colour over a faint tint of it.
class QPainter;

class StatusBadge : public QWidget {
  Q_OBJECT
 public:
  StatusBadge(const QString& label, ThemeColor color, QWidget* parent = nullptr);
  void setLabel(const QString& label);
  void setColor(ThemeColor color);
  QString label() const { return label_; }
  QColor color() const { return color_.resolve(); }
  QSize sizeHint() const override;

  // The same pill painted by a list delegate: its size for a label, and the
  // pill drawn in a box of that size.
  static QSize pillSize(const QString& label, const QFont& baseFont);
  static void paintPill(QPainter* painter, const QRectF& box, const QString& label, const QColor& color,
                        const QFont& baseFont);
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static QFont labelFont(const QFont& base);
  QString label_;
  ThemeColor color_;
};
