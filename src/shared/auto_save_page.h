#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <initializer_list>

#include "shared/page_scaffold.h"

// The frame of a form that saves itself as it is edited. Hiding the page saves
// what is pending; leaving through the back arrow or a close button saves and
// closes only when that worked, so a failed save (which the form shows) never
// loses what was typed.
class AutoSavePage : public PageScaffold {
  Q_OBJECT
 public:
  explicit AutoSavePage(const QString& title = {}, QWidget* parent = nullptr);

  // Saves what is pending, then closes the page; stays open when the save failed.
  void closeForm();
  // Saves what is pending; false when the save failed (the page says why).
  bool flushPending();
  // flushPending() on every such page under root; false when one failed.
  static bool flushAll(const QWidget* root);

 protected:
  // How the form saves what is pending (true when all is written); from the constructor.
  void setFlush(std::function<bool()> flush);
  // For the page's destructor, while its form still exists: stops the page from
  // reacting to those objects, then saves what is pending.
  void flushOnDestruction(std::initializer_list<QObject*> formObjects);
  void hideEvent(QHideEvent* event) override;

 private:
  std::function<bool()> flush_;
};
