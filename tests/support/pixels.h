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
