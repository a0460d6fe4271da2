#pragma once

#include <QFont>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <vector>

// A text wrapped on at most maxLines lines, the last one cut with "…" when the text
// does not fit. The lines of the last few widths asked are kept: a layout pass asks a
// label's height at a few widths, again at each pass, and painting asks its width's.
// The lines painted keep their shaped glyphs until the text, font or width changes.
class ElidedLabel : public QWidget {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text, int maxLines = 1, QWidget* parent = nullptr);
  ~ElidedLabel() override;
  QString text() const { return text_; }
  void setText(const QString& text);
  // The lines shown at a width, the last one elided.
  QStringList linesAt(int width) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // How many times text was laid out (shaped): lines found for a width, or lines
  // readied for painting. For tests.
  int layoutCount() const { return layouts_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void keepFont() const;

  QString text_;
  int maxLines_;
  mutable QFont keptFont_;
  mutable QList<QPair<int, QStringList>> kept_;  // width → lines, latest last
  // The lines painted, shaped once, and the width they were made for.
  mutable int paintedWidth_ = -1;
  mutable std::vector<std::unique_ptr<QTextLayout>> painted_;
  mutable int layouts_ = 0;
};
