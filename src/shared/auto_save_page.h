#pragma once

#include <QObject>
#include <QString>

#include <initializer_list>

#include "shared/page_scaffold.h"

class EditSession;

// The frame of a form that saves itself as it is edited, through its EditSession:
// hiding the page stores what is pending; the back arrow stores then closes (or asks
// "Abandonner ce nouvel élément ?" for a new element typed), and closes only when
// that worked, so a failed save (which the form shows) never loses what was typed.
// A new element is made only by saveAndClose() (the form's "Enregistrer").
class AutoSavePage : public PageScaffold {
  Q_OBJECT
 public:
  explicit AutoSavePage(const QString& title = {}, QWidget* parent = nullptr);

  // The back arrow: stores then closes; asks before dropping a new element typed.
  void closeForm();
  // The form's own button: stores (making a new element), then closes; stays when the
  // save failed.
  void saveAndClose();
  // Stores what is pending for a stored element; false when the save failed or a new
  // element is typed and not yet made.
  bool flushPending();
  EditSession* session() const { return session_; }

 protected:
  // The form's session (automatic submit), and whether the element is new; from the
  // constructor.
  void follow(EditSession& session, bool isNew);
  // For the page's destructor, while its form still exists: stops the page from
  // reacting to those objects, then stores what is pending.
  void flushOnDestruction(std::initializer_list<QObject*> formObjects);
  void hideEvent(QHideEvent* event) override;

 private:
  void pop();

  EditSession* session_ = nullptr;
};
