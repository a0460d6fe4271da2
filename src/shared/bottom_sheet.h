#pragma once

#include <optional>

#include <QList>
#include <QPointer>
#include <QString>

#include "shared/window_overlay.h"

class ClickableCard;
class EditSession;
class QPushButton;
class QScrollArea;

// A panel that rises from the bottom of the window over a dimmed page. It closes
// with a result through done(), or without one (kDismissed) on Escape or a tap
// on the dimmed page; finished() tells either way, once. A form in it that edits
// through an EditSession is left first as every way out leaves it (stored, or asked).
class BottomSheet : public WindowOverlay {
  Q_OBJECT
 public:
  static constexpr int kDismissed = -1;

  // Shows content (which the sheet takes) over the window of context.
  static BottomSheet* open(QWidget* context, QWidget* content);
  // A full-width row of a sheet's list: an icon and a text.
  static QPushButton* listRow(const QString& icon, const QString& text);
  // A row with a title and a line of explanation below it that wraps to the sheet's width.
  static ClickableCard* detailRow(const QString& icon, const QString& title, const QString& text);

  void done(int result);
  // The form in the sheet stores its edits through the page's session: leaving the sheet
  // leaves that session first (a failed store keeps the sheet open and says why).
  void leaveThrough(EditSession* session);
  // Closes with result once the sessions of its form (and the page's, leaveThrough) have
  // stored their edits, as dismissing it does; a failed store keeps it open.
  void leave(int result);
  // A sheet of a share of the window's height (initial), which the user resizes
  // between min and max by dragging its top edge, where a handle shows.
  void setDraggableHeight(double initial, double min, double max);
  double heightFraction() const { return fraction_; }
  QWidget* panel() const { return panel_; }
  QWidget* content() const { return content_; }

 Q_SIGNALS:
  void finished(int result);

 protected:
  void dismiss() override;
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
  QPointer<EditSession> pageEdits_;
  QList<QPointer<EditSession>> sessions_;  // the content's, held by the page it is open over
  double fraction_ = 0;  // 0: the content's height
  int keptHeight_ = 0;    // the tallest the content has been while open
  double minFraction_ = 0;
  double maxFraction_ = 0;
  std::optional<int> dragFrom_;  // the press position while the top edge is dragged
  bool eventFilter(QObject* watched, QEvent* event) override;
};
