#pragma once

#include <QString>
#include <QWidget>

#include "shared/theme_color.h"

class QLabel;

// The top of a bottom sheet: an icon in a tinted disc, a title and a subtitle.
class SheetHeader : public QWidget {
  Q_OBJECT
 public:
  SheetHeader(const QString& icon, ThemeColor color, const QString& title, const QString& subtitle,
              QWidget* parent = nullptr);
  QString title() const;
  QString subtitle() const;

 private:
  QLabel* title_;
  QLabel* subtitle_;
};
