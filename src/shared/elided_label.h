#pragma once

#include <QFont>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

// A text wrapped on at most maxLines lines, the last one cut with "…" when the text
// does not fit. The lines of the last few widths asked are kept: a layout pass asks a
// label's height at a few widths, again at each pass, and painting asks its width's.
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
  // How many times the text was laid out (shaped), for tests.
  int layoutCount() const { return layouts_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  int maxLines_;
  mutable QFont keptFont_;
  mutable QList<QPair<int, QStringList>> kept_;  // width → lines, latest last
  mutable int layouts_ = 0;
};
