#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class SqliteDb;
struct TableChanges;

// A query that stays current: it runs once when created and again after every
// event-loop turn in which a committed write touched one of the tables it
// declares (several writes in one turn give one re-run). Screens and providers
// listen to updated(); a failed run keeps the last value and sets error().
class LiveQueryBase : public QObject {
  Q_OBJECT
 public:
  LiveQueryBase(SqliteDb& db, const QStringList& tables, QObject* parent = nullptr);
  ~LiveQueryBase() override;

  const QSet<QString>& tables() const { return tables_; }
  // How many times the query ran (the first run included).
  int runCount() const { return runs_; }
  bool hasError() const { return !error_.isEmpty(); }
  const QString& error() const { return error_; }
  // The rows the last run left out because their stored values could not be read,
  // one cause each; the other rows are in the value.
  const QStringList& unreadableRows() const { return unreadable_; }
  // Called by a reader while a query runs: that query's value leaves the row out.
  static void noteUnreadableRow(const QString& why);
  // Runs the query again now and emits updated().
  void refresh();
  // A query that nobody looks at for a while (a page hidden under another) can
  // wait: while paused, a write only marks it behind; resuming then follows every
  // write it missed at once.
  void setPaused(bool paused);
  bool isPaused() const { return paused_; }
  // A query that reads a whole table keeps its value after a write made elsewhere (an
  // import, a restore: no row named) and reads again on a worker, through a connection
  // of its own; the value read there is taken over at a later turn and updated()
  // emitted, unless the file changed meanwhile: then it reads again. Resuming after
  // such a write does the same. Only for a query that says how it is read elsewhere
  // (asideReader()) and a file on disk; otherwise it runs here, as before.
  void setReadsAside(bool on) { readsAside_ = on; }
  // Every value is read on a worker, as above: the first one (readAgainAside()), each write's,
  // each resume's; meanwhile the value here stays as it was (empty before the first read).
  void setReadsAlwaysAside() { readsAside_ = alwaysAside_ = true; }
  // Reads the value again: on a worker when every value is read there, else here (refresh()).
  void readAgainAside();
  // A value is being read on a worker: the one here may be behind.
  bool isReadingAside() const { return reading_ != nullptr; }
  // Whether the last run took over a value read on a worker.
  bool lastReadAside() const { return lastReadAside_; }
  // The writes the last run followed (rows inserted, updated, deleted), or nothing
  // when it ran in full (its first run, refresh(), a new query): a view of the value
  // patches the rows they name, and lays itself out anew otherwise.
  const TableChanges* lastChanges() const { return lastChanges_.get(); }

 Q_SIGNALS:
  void updated();

 protected:
  void runOnce(const TableChanges* changes = nullptr);
  // For a query that starts from a value read elsewhere.
  void setUnreadableRows(QStringList causes) { unreadable_ = std::move(causes); }
  // Brings the value up to date: in full when `changes` is null, else after
  // these writes, which touched at least one table the query reads.
  virtual void compute(const TableChanges* changes) = 0;

  // What a query read through a worker's connection, for adopt().
  struct AsideRead {
    virtual ~AsideRead() = default;
  };
  // Reads the whole value through `db` and returns it: runs on a worker, so it holds
  // copies of what it needs, nothing of the query.
  using AsideReader = std::function<std::unique_ptr<AsideRead>(SqliteDb& db)>;
  // None: the query cannot be read elsewhere.
  virtual AsideReader asideReader() const { return {}; }
  // Takes over what was read aside, the file being still as it was read; nothing is read.
  virtual void adopt(AsideRead& read) { (void)read; }

 private:
  void onChanged(const TableChanges& changes);
  // Whether these writes name every row they wrote in the tables the query reads.
  bool namesRows(const TableChanges& changes) const;
  // Brings the value up to date after writes that named no row: aside when it can.
  void catchUp(const TableChanges* missed);
  void runHere(const TableChanges* missed);
  void readAside();
  void dropReadAside();
  // Computes the value, or takes over `read` when given.
  void run(const TableChanges* changes, AsideRead* read);
  SqliteDb* db_;
  QSet<QString> tables_;
  std::shared_ptr<const TableChanges> lastChanges_;
  std::unique_ptr<TableChanges> missed_;  // while paused
  QString error_;
  QStringList unreadable_;
  // Per thread: a worker may read through a query of its own while the window runs one.
  static thread_local LiveQueryBase* running_;
  int runs_ = 0;
  bool paused_ = false;
  bool behind_ = false;
  bool readsAside_ = false;
  bool alwaysAside_ = false;
  QObject* reading_ = nullptr;  // the watcher of the read aside
  bool changedSinceRead_ = false;
  bool lastReadAside_ = false;
};

template <class T>
class LiveQuery : public LiveQueryBase {
 public:
  using Compute = std::function<T()>;

  LiveQuery(SqliteDb& db, const QStringList& tables, Compute fn, QObject* parent = nullptr)
      : LiveQueryBase(db, tables, parent), fn_(std::move(fn)) {
    runOnce();
  }

  // Starts from a value this query gave a moment ago (run ahead, on another
  // thread) instead of running now; writes from now on run it as usual.
  static std::unique_ptr<LiveQuery> startingFrom(SqliteDb& db, const QStringList& tables, Compute fn, T value) {
    std::unique_ptr<LiveQuery> q(new LiveQuery(db, tables, static_cast<QObject*>(nullptr)));
    q->fn_ = std::move(fn);
    q->value_ = std::move(value);
    return q;
  }

  // The latest result (a default value when the very first run failed).
  const T& value() const { return value_; }
  // Replaces the query (a new search text, ...), runs it and emits updated().
  void setQuery(Compute fn) {
    fn_ = std::move(fn);
    refresh();
  }

 protected:
  // For a subclass that keeps the value current itself; its constructor runs it
  // the first time. Once given a Compute through setQuery, the query runs that.
  LiveQuery(SqliteDb& db, const QStringList& tables, QObject* parent) : LiveQueryBase(db, tables, parent) {}
  bool hasCompute() const { return bool(fn_); }
  void compute(const TableChanges*) override { value_ = fn_(); }

  T value_{};

 private:
  Compute fn_;
};
