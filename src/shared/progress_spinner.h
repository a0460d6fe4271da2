#pragma once

#include <QWidget>

#include "shared/theme_color.h"

class QVariantAnimation;

// A small turning arc: work is running and its length is unknown. It turns
// only while shown.
class ProgressSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressSpinner(int size, ThemeColor color, QWidget* parent = nullptr);
  bool isTurning() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  ThemeColor color_;
  QVariantAnimation* turn_;
};
