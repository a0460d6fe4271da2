#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>

// How many pixels of a picture, within a box, are close to a colour (the sum of
// the three channels' differences under a tolerance).
inline int pixelsNear(const QImage& look, const QRect& box, const QColor& colour, int tolerance = 40) {
  int n = 0;
  const QRect inside = box.intersected(look.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor c = look.pixelColor(x, y);
      n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
               std::abs(c.blue() - colour.blue()) < tolerance;
    }
  return n;
}

// How many pixels of two pictures of one size differ by more than `tolerance` in a
// colour channel.
inline int pixelsDiffering(const QImage& a, const QImage& b, int tolerance = 2) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      n += std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
           std::abs(qBlue(p) - qBlue(q)) > tolerance;
    }
  return n;
}
