#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

// The drawing area of a handwritten signature: black strokes on white.
class SignaturePad : public QWidget {
  Q_OBJECT
 public:
  using Stroke = QList<QPointF>;
  static constexpr const char* kDataUriPrefix = "data:image/png;base64,";

  explicit SignaturePad(QWidget* parent = nullptr);

  const QList<Stroke>& strokes() const { return strokes_; }
  bool isEmpty() const { return strokes_.isEmpty(); }
  void clear();
  // The drawing at one image pixel per logical pixel, white background included.
  QImage toImage() const;
  // "data:image/png;base64," and the PNG of toImage(); empty when it cannot be encoded.
  QString toDataUri() const;

 Q_SIGNALS:
  void changed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void paintStrokes(QPainter& painter) const;
  QList<Stroke> strokes_;
};
