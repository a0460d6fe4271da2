#pragma once

#include <QObject>

// Scrolling never edits: a drop-down, spin box or slider hands the mouse wheel to
// the page around it, focused or not, so a page scrolled over a form keeps its
// values; they change by a click or by the keyboard. One filter for the whole
// application.
class WheelGuard : public QObject {
  Q_OBJECT
 public:
  // Puts the guard on the running application; later calls do nothing.
  static void install();
  static bool isInstalled();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using QObject::QObject;
};
