#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// The Material Icons font, built into the application, with its icons looked up
// by name ("dashboard", "settings", ...).
class MaterialIcons {
 public:
  // The glyph of a named icon; empty when the font has no such name.
  static QString glyph(const QString& name);
  static bool has(const QString& name) { return !glyph(name).isEmpty(); }
  static QFont font(int pixelSize);
  // The icon drawn in one colour, sharp at the device pixel ratio of the screen.
  static QPixmap pixmap(const QString& name, int pixelSize, const QColor& color);
  static QIcon icon(const QString& name, int pixelSize, const QColor& color);
  // Icon with a different colour when checked/selected (navigation, toggles).
  static QIcon icon(const QString& name, int pixelSize, const QColor& normal, const QColor& on);
  // Draws a named icon centred in a box, as large as the box's shorter side.
  static void paint(QPainter* painter, const QRectF& box, const QString& name, const QColor& color);
  static QString family();
};
