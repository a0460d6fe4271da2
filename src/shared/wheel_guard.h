#pragma once

#include <QObject>

// Scrolling never edits: a drop-down, spin box or slider that does not have the
// keyboard focus hands the mouse wheel to the page around it, so a page
// scrolled over a form keeps its values. One filter for the whole application.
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
