#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shared/save_timer.h"

class QWidget;
using Json = nlohmann::ordered_json;

// The edits of one form on one element, stored or new, in the shape of Qt's
// QDataWidgetMapper: changed() marks an edit, submit() stores, revert() forgets; stored
// by the form's button (manual submit, the default) or a moment after the last edit
// (setAutoSubmit()). Every way out of the form (back, another element, another tab,
// closing the sheet or the window, the page going away) goes through it, the same
// everywhere: the edits of a stored element are stored; a new element, made only by
// its own button, is never dropped without "Abandonner ce nouvel élément ?"; a store
// that fails says "Enregistrement impossible : <cause>" and keeps what was typed.
class EditSession : public QObject {
  Q_OBJECT
 public:
  // Writes the form's edits; throws on failure (its message is the cause).
  using Store = std::function<void()>;
  // owner: the form, or the model behind it; failures and questions show over the
  // nearest widget among owner and its parents (none for a model on its own).
  explicit EditSession(QObject* owner, Store store = {});
  ~EditSession() override;
  // The store of a session made before its form (a page's, made by the page's frame).
  void setStore(Store store) { store_ = std::move(store); }

  // The form now shows a stored element (isNew false) or a new one, with no edit yet.
  void begin(bool isNew);
  void changed();
  // The element is now stored (its button made it): later edits are stored on leaving.
  void stored();

  bool isNew() const { return new_; }
  bool isDirty() const;
  // Input typed for an element that does not exist yet.
  bool holdsNewElement() const { return new_ && isDirty(); }

  // The question of a form whose edits are stored only when the user says so (a plan saved
  // on demand): every way out asks it instead of storing, and its answers stay, leave
  // without the edits (revert()) or store them and leave (submit(), staying if that fails).
  struct Question {
    QString title, text;
    QString stay, drop, store;
    // The program quitting, where nobody can be asked, stores a stored element's edits
    // (a record edited in place) instead of dropping them.
    bool storeUnasked = false;
  };
  void askOnLeaving(Question question) { question_ = std::move(question); }
  // A way out would ask or wait before leaving: a new element typed, a form with its
  // question, or a store that answers later.
  bool asksOnLeaving() const { return isDirty() && (new_ || question_ || later_); }

  // --- A store that answers later (the keyring)
  // It calls done with an empty text once stored, else with the cause. Until it answers the
  // edits are pending: every way out waits for the answer. Refused, they stay, say why, and
  // every way out asks whether to leave without them (or try again).
  using Done = std::function<void(const QString& error)>;
  using LaterStore = std::function<void(Done done)>;
  void setStoreAnsweredLater(LaterStore store) { later_ = std::move(store); }
  bool isPending() const { return pending_; }
  // The last answer was a refusal, and the edits are still not stored.
  bool isRefused() const { return refused_ && isDirty(); }
  // The cause of the last refusal.
  const QString& refusal() const { return refusal_; }

  // Stores now; false after saying why (the edits stay), and while a store that answers
  // later has not answered.
  bool submit();
  // Stores now, then runs then once stored (a store that answers later: once it has
  // answered); a store that failed has said why, and runs otherwise instead.
  void storeThen(std::function<void()> then, std::function<void()> otherwise = {});
  // Forgets the edits, and runs what waits for them to be settled (whenSettled).
  void revert();
  // Runs fn once the edits are stored or forgotten, whichever comes first (a photo file
  // written for them is then kept only when a record names it).
  void whenSettled(std::function<void()> fn);

  // A way out of the form: proceed runs once the edits are stored (stored element) or
  // settled by the question (new element, a form with its own); nothing runs when the
  // store failed.
  void leave(const std::function<void()>& proceed);
  // For a way out that cannot wait for an answer: stores a stored element's edits;
  // false when something would be lost (a failed store, a question to ask). Quiet, a
  // failure goes to the log only (the form is going away with its window).
  bool flush(bool quiet = false);

  // Every session under root (the window being closed): flush() on each; quiet when the
  // window is going away without being closed (nothing can be shown any more).
  static bool flushAll(const QWidget* root, bool quiet = false);
  // Every session under root that holds edits: revert() (the window quits without them).
  static void revertAll(const QWidget* root);
  // A session under root asks before leaving (a new element typed, a form with its own
  // question), or a dialog over a new element's form holds edits for it.
  static bool holdsNewElementUnder(const QWidget* root);
  // The pages about to go away (the router replacing its stack, the window closing):
  // leave() for all of them at once, each form's own question in turn, then one question
  // for the new elements typed; proceed runs once nothing would be lost, or not at all
  // (a failed store, an answer to stay).
  static void leaveAll(const QList<QWidget*>& pages, const std::function<void()>& proceed);

  // --- Automatic submit
  static constexpr int kAutoSubmitDelayMs = 1500;
  // Stores kAutoSubmitDelayMs after the last edit of a stored element (a new one waits
  // for its button). A submit asked while one runs runs again right after it; a failed
  // one keeps the edits pending until the next edit or way out.
  void setAutoSubmit(std::unique_ptr<SaveTimer> timer = std::make_unique<QtSaveTimer>());
  bool autoSubmits() const { return timer_ != nullptr; }
  bool isSaving() const { return saving_; }
  SaveTimer* timer() const { return timer_.get(); }

  // --- Fields touched
  // An edit of one field, by key: a member name, or a path of them joined by '/'
  // ("photos/1"). Touched fields are forgotten once stored or reverted.
  void changedField(const QString& key);
  bool touched(const QString& key) const { return touched_.contains(key); }
  QStringList touchedKeys() const;
  // The record as stored now with the touched fields taken from the form's copy: a
  // change made elsewhere meanwhile stays in every field the user left alone. A touched
  // member missing from the copy is removed.
  static Json mergeTouched(const Json& stored, const Json& edited, const QStringList& touched);
  Json mergedOver(const Json& stored, const Json& edited) const;
  // Whether a text shown is the one stored: a text is stored trimmed, so the text being
  // typed keeps its last space when a change elsewhere brings its row back.
  static bool showsStored(const QString& shown, const QString& stored) {
    return shown == stored || shown.trimmed() == stored;
  }

  // --- Edits stored as they are made
  // One write each under a key (a page whose fields
  // store themselves). A write that fails says why and waits under its key: the next
  // storeEdit(), submit(), leave() and flush() try it again first, oldest first, and a
  // later edit of the same key replaces it. Each write sets what the user sees (never
  // flips or adds to what is stored), so that running it again is safe; it owns what
  // it needs, as it may run once the form is gone. False when it waits.
  bool storeEdit(const QString& key, std::function<void()> write);
  // Columns of one row set together (the postcode with its department and zone), in
  // one write under row/columns; while it waits, over() lays them over the row read.
  using Columns = QList<QPair<QString, QVariant>>;
  bool storeColumns(const QString& row, const Columns& values, std::function<void(const Columns&)> write);
  // The write of key failed and waits: its field shows what was typed.
  bool waits(const QString& key) const;
  // read (row as stored) with the columns of row whose write waits, latest last.
  QVariantMap over(const QString& row, QVariantMap read) const;
  // The columns of row whose write waits, in the order they were set.
  Columns waitingColumns(const QString& row) const;
  // An edit of a record the form shows as a value of its own (a control of a grid), one
  // write under row/key: while it waits, layOver() makes it again on the record read.
  template <class Record>
  bool storeEdit(const QString& row, const QString& key, std::function<void()> write,
                 std::function<void(Record&)> edit) {
    return storeEdit(Waiting{row + '/' + key, std::move(write), row, {}, std::any(std::move(edit))});
  }
  template <class Record>
  void layOver(const QString& row, Record& record) const {
    for (const Waiting& w : waiting_)
      if (w.row == row)
        if (const auto* edit = std::any_cast<std::function<void(Record&)>>(&w.edit)) (*edit)(record);
  }
  // The rows with a write waiting, each once, oldest first.
  QStringList waitingRows() const;

 Q_SIGNALS:
  // "Enregistrement impossible : <cause>", also shown over the form.
  void failed(const QString& message);
  void savingChanged(bool saving);
  // A store that answers later has answered (stored or refused).
  void answered(bool stored);
  void saved();
  // Around the waiting writes being run: the page tells its own writes from others'.
  void aboutToWrite();
  void writeDone();

 private:
  QWidget* form() const;
  // The form's own question; then runs once the edits are stored or dropped by the answer.
  void ask(const std::function<void()>& then);
  void ask(const Question& question, const std::function<void()>& then);
  // The store that answers later: started, and once answered.
  void storeLater();
  void onAnswer(const QString& error, quint64 storedUpTo);
  // Runs fn with the next answer of the store that answers later.
  void whenAnswered(std::function<void(bool stored)> fn) { answers_.push_back(std::move(fn)); }
  // The way out of a form whose store answers later: waits for it, asks once refused
  // (unless the answer was to try again).
  void leaveLater(const std::function<void()>& proceed, bool retry = false);
  void askRefused(const std::function<void()>& then);
  void report(const QString& message);
  void settle();
  struct Waiting;
  bool storeEdit(Waiting edit);
  // Runs the waiting writes, oldest first; false after saying why (they wait on).
  bool storeWaiting();

  Store store_;
  std::optional<Question> question_;
  std::vector<std::function<void()>> settles_;
  bool new_ = true;
  bool dirty_ = false;
  bool quiet_ = false;

  LaterStore later_;
  bool pending_ = false;
  bool refused_ = false;
  QString refusal_;
  std::vector<std::function<void(bool)>> answers_;

  std::unique_ptr<SaveTimer> timer_;
  bool saving_ = false;
  bool rerun_ = false;

  // When each field was last touched, by edit count.
  QHash<QString, quint64> touched_;
  quint64 edits_ = 0;

  struct Waiting {
    QString key;
    std::function<void()> write;
    // The row and what it sets there, for over() and layOver().
    QString row;
    Columns columns;
    std::any edit;
  };
  QList<Waiting> waiting_;
};
