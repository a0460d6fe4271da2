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

  // The start's icons drawn ahead. The icons that pixmap() draws until the first
  // frame are listed in a file; at the next start another thread draws them
  // (prepareStartIcons) while the window is being built, and pixmap() hands those
  // out, the same pixels. After the first frame the list is written again and
  // what was drawn ahead is dropped.
  // Window's thread, before the first icon: notes pixmap()'s icons for listFile.
  static void recordStartIcons(const QString& listFile);
  // Any thread: draws the icons listed in listFile for a device pixel ratio; how many.
  static int prepareStartIcons(const QString& listFile, qreal devicePixelRatio);
  // Window's thread, after the first frame: writes the list when it changed.
  static void endStartIcons();
  // How many icons pixmap() took from those drawn ahead.
  static int startIconsHandedOut();
};
