#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "shared/page_scaffold.h"

class ProviderScope;
class DossierTick;
class EditSession;
class RefreshWhenShown;

// The frame of a survey screen of one mission's dossier. It builds its body from fresh
// reads; when the dossier change counter moves or the theme changes, a page on screen
// builds again and a page that is not shown waits until it is shown, then builds once.
// A build that fails shows "Erreur : <cause>" under an empty title bar.
// Writes go through write()/save(): a failure becomes the snack "Erreur : <cause>",
// never a crash, and the keyboard focus survives the rebuild that follows. A page that
// shows its own write in place tells the others with bumpOthers() and is left as it is.
// A form that stores each edit as it is made does so through storeEdit(): a write that
// fails is said and kept, and every way out of the page tries it again or asks.
class DossierPage : public PageScaffold {
  Q_OBJECT
 public:
  ~DossierPage() override;
  const QString& missionId() const { return missionId_; }
  // Builds the body again now.
  void rebuild();

  // Adds one to the dossier change counter: every dossier screen builds again.
  void bump();
  // The same for every dossier screen but this one, which has shown the change itself.
  void bumpOthers();
  // How many times the body was built, for tests.
  int buildCount() const { return builds_; }
  // Runs a write; false (after the snack) when it threw.
  bool write(const std::function<void()>& fn) { return write(this, fn); }
  // The same for a form shown over the page (a sheet), the snack over context.
  static bool write(QWidget* context, const std::function<void()>& fn);
  // Stores one edit of the form now, through the page's edit session. A write that fails
  // says "Enregistrement impossible : <cause>" and is kept (the field keeps its text):
  // the next edit, going back and the window closing try it again, and going back stays
  // on the page while it still fails. A later edit of the same key replaces it. fn owns
  // what it needs: it may run once the page is gone.
  bool storeEdit(const QString& key, std::function<void()> fn);
  // The session of storeEdit().
  EditSession* edits() const { return edits_; }
  // A write that may have kept unreadable stored text aside: says where.
  bool save(const std::function<std::optional<QString>()>& fn);
  // Asks for a photo and stores it in the mission's folder; onStored gets its path
  // relative to Documents. The photo service reports its own failures.
  void pickPhoto(const QString& dossierDir, const QString& prefix, std::function<void(const QString&)> onStored);
  // Closes this page when it is still shown.
  void close();
  ProviderScope& scope() { return scope_; }

 protected:
  DossierPage(ProviderScope& scope, QString missionId, QWidget* parent = nullptr);

  // Fills the page (title and body) from the stores; may throw.
  virtual void build() = 0;
  // A title-bar widget hidden while the page shows an error.
  void addPageAction(QWidget* action);

  ProviderScope& scope_;
  const QString missionId_;

 private:
  QList<QPointer<QWidget>> actions_;
  // The counter moved or the theme changed: built now when shown, else once shown again.
  RefreshWhenShown* refresh_;
  bool bumping_ = false;
  int builds_ = 0;
  EditSession* edits_;
  // The edits written by storeEdit() whose write failed, oldest first, by key.
  QList<std::pair<QString, std::function<void()>>> unstored_;
  bool leavesThroughEdits_ = false;
};
