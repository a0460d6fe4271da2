#pragma once

#include <QScrollArea>

// A scroll area that leaves its content unmeasured until it is first shown.
// Each time a page is placed (its parent set), the application's style sheet
// sends a style change through the whole page, and QScrollArea answers each one
// by measuring every widget of its content, before they even have their looks.
// The first show measures them anyway.
// Content whose height follows its width, and that will not fit, gets the
// vertical bar before it is laid out for a new size: it is then laid out once,
// beside the bar, and not a second time when the bar appears.
class ScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

  // Lays out at once what a part shown, hidden or resized inside a scroll area's content
  // changed: the content, then the area's range. Left to Qt, each level is laid out one
  // event-loop turn after the other and the window paints between them, the moved part
  // of the page once for each.
  static void layOutNow(QWidget* inside);
  // Shows or hides a part inside a scroll area's content, laid out at once as above. Qt
  // lays the part's parents out at their old sizes as it shows it, squeezing and moving
  // everything above the part before the area grows the content; here the area sizes the
  // content first, and only what is under the part moves.
  static void setPartShown(QWidget* part, bool shown);

 protected:
  bool event(QEvent* event) override;

 private:
  void makeRoomForTheBar();
};
