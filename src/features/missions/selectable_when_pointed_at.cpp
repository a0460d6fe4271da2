/*
 * Turns on text selection for a label at its first Enter event, through one event filter shared by
 * the labels.
 */
#include "features/missions/selectable_when_pointed_at.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

namespace {

class SelectableWhenPointedAt : public QObject {
 public:
  static SelectableWhenPointedAt* instance() {
    static QPointer<SelectableWhenPointedAt> filter;
    // The filter belongs to the application object; the QPointer turns null when that goes, and a
    // later call makes a new one.
    if (!filter) filter = new SelectableWhenPointedAt(QCoreApplication::instance());
    return filter;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Enter) {
      // Once is enough: the label then drops out of the filter.
      watched->removeEventFilter(this);
      if (auto* l = qobject_cast<QLabel*>(watched)) l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    return false;
  }

 private:
  using QObject::QObject;
};

}  // namespace

void selectableWhenPointedAt(QLabel* label) { label->installEventFilter(SelectableWhenPointedAt::instance()); }
