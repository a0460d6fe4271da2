#pragma once

#include <QString>

#include "shared/window_overlay.h"

class QPushButton;
class QScrollArea;

// A panel that rises from the bottom of the window over a dimmed page. It closes
// with a result through done(), or without one (kDismissed) on Escape or a tap
// on the dimmed page; finished() tells either way, once.
class BottomSheet : public WindowOverlay {
  Q_OBJECT
 public:
  static constexpr int kDismissed = -1;

  // Shows content (which the sheet takes) over the window of context.
  static BottomSheet* open(QWidget* context, QWidget* content);
  // A full-width row of a sheet's list: an icon and a text.
  static QPushButton* listRow(const QString& icon, const QString& text);

  void done(int result);
  QWidget* panel() const { return panel_; }
  QWidget* content() const { return content_; }

 Q_SIGNALS:
  void finished(int result);

 protected:
  void dismiss() override { done(kDismissed); }
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  BottomSheet(QWidget* context, QWidget* content);
  void placePanel();

  QWidget* panel_;
  QScrollArea* scroll_;
  QWidget* content_;
  bool finished_ = false;
};
