#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QEvent;
class QPainter;
class QRegion;
class QStylePainter;
class QWidget;

// A widget's face drawn once per look and painted from that picture. The style sheet
// draws a rounded, bordered button with its icon and its text shaped again for some
// 200-400 k instructions a paint, and a page shown again is painted whole.
class WidgetPicture {
 public:
  // What the face shows besides the sheet, palette and font (forget() tells those).
  struct Look {
    QSize size;
    qreal ratio = 1;
    int state = 0;
    int features = 0;
    QString text;
    qint64 icon = 0;
    QSize iconSize;
    bool operator==(const Look&) const = default;
  };
  // Transparent: over a transparent picture, its see-through pixels blended once more
  // when painted (a level or two off at most). DrawnByCaller: `draw` paints what is under
  // the widget itself. Painted: over the pixels already painted under the widget, kept
  // with the picture, which is drawn again when they change; the same pixels as a face
  // drawn through the style on the spot.
  enum class Under { Transparent, DrawnByCaller, Painted };

  // Paints `widget`'s face from the picture, drawn first by `draw` in the widget's
  // coordinates when it was not drawn for `look` (and, Painted, for what is under it).
  void paint(QWidget* widget, const Look& look, const std::function<void(QStylePainter&)>& draw,
             Under under = Under::Transparent);
  // For a face only the widget's own paint can draw: `paintItself` paints it on the spot,
  // and what it painted over the whole widget is kept with the pixels that were under
  // it; the face is then copied while the look and those pixels stay the same.
  void paintKept(QWidget* widget, const Look& look, const QRegion& exposed, const std::function<void()>& paintItself);
  // The sheet, the palette, the font or a property the sheet reads may have changed.
  void forget() {
    picture_ = QPixmap();
    face_ = QImage();
  }
  // Whether the event may change the face without changing its look.
  static bool changesFace(const QEvent* event);
  // How many times the face was drawn.
  int drawn() const { return drawn_; }

 private:
  // What is under the widget where the painter paints it, when it can be read.
  static std::optional<QImage> readUnder(QPainter& painter, const QWidget* widget, const Look& look, QRect* at);
  void paintOverWhatIsUnder(QWidget* widget, const Look& look, const std::function<void(QStylePainter&)>& draw);

  QPixmap picture_;
  // Painted: what was under the widget, and the face drawn over it, in device pixels.
  QImage under_;
  QImage face_;
  Look look_;
  int drawn_ = 0;
};
