#pragma once

#include <QProxyStyle>

// The application's scroll bars: a rounded handle in the theme's colours on nothing, no
// arrows. The application style sheet keeps only their size and margin, so the sheet hands
// their drawing to the style under it (this one) instead of looking up a rule for each of
// their parts at every paint.
class ScrollBarStyle : public QProxyStyle {
 public:
  // Takes base over; drawing other than scroll bars is base's.
  explicit ScrollBarStyle(QStyle* base);

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget = nullptr) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
};
