#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

#include "shared/page_scaffold.h"

class DossierDb;
class ProviderScope;
class EditSession;
class RefreshWhenShown;
struct TableChanges;

// The frame of a survey screen of one mission's dossier. It builds its body from fresh
// reads; when its own dossier is written (rows the page shows, see concerns()) or the
// theme changes, a page on screen builds again and a page that is not shown waits until
// it is shown, then builds once. Writes to other missions' dossiers change nothing.
// A build that fails shows "Erreur : <cause>" under an empty title bar.
// An action writes through write(), which the page's edit session stores and tries again
// when refused; what it needs is read first through read(), whose failure becomes the snack
// "Erreur : <cause>", never a crash; the keyboard focus survives the rebuild that follows. A page that
// shows its own write in place tells the others with bumpOthers() and is left as it is.
// A form that stores each edit as it is made does so through the page's edit session
// (edits()): a write that fails is said and kept, and every way out of the page tries it
// again or asks.
class DossierPage : public PageScaffold {
  Q_OBJECT
 public:
  ~DossierPage() override;
  const QString& missionId() const { return missionId_; }
  // Builds the body again now.
  void rebuild();

  // Tells the screens of this dossier, now, of the writes made since the last report
  // (they are told anyway at the end of the event-loop turn), and builds this one again.
  void bump();
  // The same for every screen of this dossier but this one, which has shown them itself
  // (its own writes since beginOwnWrites(), which wroteHere() hears of).
  void bumpOthers();
  // Tells the screens of this dossier, this one too, of the writes made since the last
  // report (a screen opened over this one, now closed, may have left some): each builds
  // again only for the writes that concern it, this one at most once since it was shown.
  void catchUp();
  // The writes made so far and not reported yet are other screens': they are reported
  // now, and this page follows them once its own write is done, as any other write. The
  // writes reported from now to bumpOthers() are this page's own. write(), the page's edit
  // session and a form's auto-save begin with it; a page that writes otherwise calls it first.
  void beginOwnWrites();
  // Makes every card of its lists now, not only those in view (lists whose cards are made
  // as they come into view).
  virtual void makeEveryCard() {}
  // How many times the body was built, for tests.
  int buildCount() const { return builds_; }
  // How many times writes were shown in place by patch(), without a build, for tests.
  int inPlaceCount() const { return inPlace_; }
  // Builds and patches: how many times the page showed what changed, for tests.
  int updateCount() const { return builds_ + inPlace_; }
  // Runs what an action needs first (its repository, a folder, a list); false after the
  // snack "Erreur : <cause>" when it threw. Writes nothing.
  bool read(const std::function<void()>& fn) { return read(this, fn); }
  // The same for a form shown over the page (a sheet), the snack over context.
  static bool read(QWidget* context, const std::function<void()>& fn);
  // An action that takes no typed input (a row removed, a plan generated), stored through
  // the page's edit session under key: refused, it says why and waits, tried again by the
  // next edit and every way out of the page, and a later action under the same key replaces
  // it. It owns what it needs (it may run once the page is gone). Once it is stored, now or
  // on a later try, then runs while the page lives. The page shows the action itself (in
  // then), or follows it as any other write (patch() or a build). True when stored now.
  enum class Shown { ByThen, AsAnyWrite };
  bool write(const QString& key, std::function<void()> action, std::function<void()> then = {},
             Shown shown = Shown::ByThen);
  // The page's edit session: the fields that store each edit as it is made do so through
  // its storeEdit()/storeColumns(), and every way out of the page asks it.
  EditSession* edits() const { return edits_; }
  // An action of write() that may keep unreadable stored text aside: says where.
  bool save(const QString& key, std::function<std::optional<QString>()> action, std::function<void()> then = {},
            Shown shown = Shown::ByThen);
  // Asks for a photo and stores it in the mission's folder; onStored gets its path
  // relative to Documents. The photo service reports its own failures.
  void pickPhoto(const QString& dossierDir, const QString& prefix, std::function<void(const QString&)> onStored);
  // A photo of this mission's "photos" folder just handed to what names it in a record:
  // while heldBy holds edits not stored yet (the photo's own write may wait there to be
  // tried again, or the form holds it until its button), it is decided once they are
  // stored or given up; else now. The file goes when no record of the dossier names it
  // (the write failed, or the page gave up); anything else stays.
  void settlePhoto(const QString& storedPath, EditSession* heldBy);
  // Closes this page when it is still shown.
  void close();
  ProviderScope& scope() { return scope_; }
  // Whether writes to the dossier concern what the page shows: any write by default.
  // A page names the tables it shows (and, where the writes name their rows, its rows),
  // so that other writes leave it as it is, shown or not.
  virtual bool concerns(const TableChanges& changes) const;
  // The same for writes to the main database: none by default.
  virtual bool concernsMain(const TableChanges&) const { return false; }

 protected:
  // Whether any of these tables was written.
  static bool touchesAny(const TableChanges& changes, std::initializer_list<const char*> tables);
  // Whether the building tree (buildings, levels, rooms), which room pickers and titles show, was written.
  static bool touchesRooms(const TableChanges& changes) { return touchesAny(changes, {"batiments", "niveaux", "pieces"}); }
  DossierPage(ProviderScope& scope, QString missionId, QWidget* parent = nullptr);
  bool event(QEvent* event) override;

  // Removes a photo of this mission's "photos" folder that no record of its dossier
  // names. Anything else stays.
  void discardUnnamedPhoto(const QString& storedPath);
  // Fills the page (title and body) from the stores; may throw.
  virtual void build() = 0;
  // A title-bar widget hidden while the page shows an error.
  void addPageAction(QWidget* action);
  // Shows in place the writes that concern the page, all those made since it last showed
  // its data (merged), without a build; false when it cannot, and the page builds. Only
  // dossier writes come here; a change of the theme or the main database builds.
  virtual bool patch(const TableChanges&) { return false; }
  // After a write of the page's own to table that told the other screens: this page goes,
  // and shows it when shown again.
  void closeFollowing(const QString& table);
  // Shows these writes of the page's own as it shows the others' (patch() or a build):
  // now when shown, else once shown again (a page that closed itself after a write).
  void followWhenShown(const TableChanges& changes);
  // The writes this page made and shows itself, which never come to patch(): a page
  // that holds rows it read notes here which ones to read again.
  virtual void wroteHere(const TableChanges&) {}

  ProviderScope& scope_;
  const QString missionId_;

 private:
  QList<QPointer<QWidget>> actions_;
  // The dossier changed or the theme did: built now when shown, else once shown again.
  RefreshWhenShown* refresh_;
  std::shared_ptr<DossierDb> dossier_;
  // The dossier is being opened beside the window: the page builds once it is open.
  bool waiting_ = false;
  // Takes the dossier and follows its writes.
  void followDossier();
  // Reports the writes made so far to the other screens only.
  void tellOthers();
  // A form's auto-save begins or ends a save.
  void autoSaving(bool saving);
  // Follows, at the next turn of the event loop, the writes beginOwnWrites() reported.
  void followLater();
  // Shows what changed: by patch() when it can, else by a build.
  void follow();
  // The writes that concern the page, not shown yet; none when a build is due anyway.
  std::unique_ptr<TableChanges> unseen_;
  bool buildDue_ = false;
  bool bumping_ = false;
  bool beginning_ = false;
  bool followPosted_ = false;
  int builds_ = 0;
  int inPlace_ = 0;
  EditSession* edits_;
};
