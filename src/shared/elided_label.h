#pragma once

#include <QString>
#include <QWidget>

// A text wrapped on at most maxLines lines, the last one cut with "…" when the text
// does not fit.
class ElidedLabel : public QWidget {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text, int maxLines = 1, QWidget* parent = nullptr);
  QString text() const { return text_; }
  void setText(const QString& text);
  // The lines shown at a width, the last one elided.
  QStringList linesAt(int width) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  int maxLines_;
};
