/*
 * Keeps a query's value in step with the tables it reads, either by running on this thread or by
 * taking over a value read on a worker. A change signal goes through `onChanged`, which ignores
 * it, holds it while paused, marks a running read as stale, or calls `catchUp`. From there
 * `runHere` computes at once, and `readAside` starts a worker whose result comes back through
 * `run`. `behind_` says that the value is out of date, and `reading_` names the one worker read
 * that still counts.
 */
#include "data/db/live_query.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <utility>

#include "data/db/sqlite_db.h"
#include "platform/background_pool.h"
#include "platform/error_text.h"

LiveQueryBase::LiveQueryBase(SqliteDb& db, const QStringList& tables, QObject* parent)
    : QObject(parent), db_(&db) {
  // Changed tables are lowered in the same way before the lookup, so the case of a name does not
  // matter.
  for (const QString& t : tables) tables_.insert(t.toLower());
  connect(&db, &SqliteDb::changed, this, &LiveQueryBase::onChanged);
}

LiveQueryBase::~LiveQueryBase() = default;

thread_local LiveQueryBase* LiveQueryBase::running_ = nullptr;

void LiveQueryBase::noteUnreadableRow(const QString& why) {
  if (running_) running_->unreadable_ << why;
}

void LiveQueryBase::runOnce(const TableChanges* changes) { run(changes, nullptr); }

void LiveQueryBase::run(const TableChanges* changes, AsideRead* read) {
  ++runs_;
  unreadable_.clear();
  lastChanges_ = changes ? std::make_shared<const TableChanges>(*changes) : nullptr;
  lastReadAside_ = read != nullptr;
  // Queries can nest on one thread: the outer one is put back afterwards, so each unreadable row
  // is noted on the query that was reading it.
  LiveQueryBase* const outer = std::exchange(running_, this);
  try {
    if (read)
      adopt(*read);
    else
      compute(changes);
    error_.clear();
  } catch (const std::exception& e) {
    error_ = userErrorText(e);
    // `hasError` only looks for a non-empty text, so a failure without a message needs one.
    if (error_.isEmpty()) error_ = QStringLiteral("Erreur inconnue");
    lastChanges_.reset();
  }
  running_ = outer;
}

void LiveQueryBase::refresh() {
  dropReadAside();
  missed_.reset();
  behind_ = false;
  runOnce();
  Q_EMIT updated();
}

void LiveQueryBase::readAgainAside() {
  if (!alwaysAside_) return refresh();
  dropReadAside();
  if (!paused_) return readAside();
  behind_ = true;
  missed_.reset();
}

void LiveQueryBase::setPaused(bool paused) {
  paused_ = paused;
  // A read still under way brings the value up to date when it ends, so resuming starts no second
  // one.
  if (paused_ || !behind_ || reading_) return;
  // Taken out of the member first, because `runHere` resets `missed_` while it still needs these
  // changes.
  const std::unique_ptr<TableChanges> missed = std::move(missed_);
  catchUp(missed.get());
}

bool LiveQueryBase::namesRows(const TableChanges& changes) const {
  for (const QString& t : changes.tables)
    if (tables_.contains(t.toLower()) && !changes.rowidsOf(t)) return false;
  return true;
}

void LiveQueryBase::catchUp(const TableChanges* missed) {
  if (readsAside_ && (alwaysAside_ || !(missed && namesRows(*missed)))) return readAside();
  runHere(missed);
}

void LiveQueryBase::runHere(const TableChanges* missed) {
  behind_ = false;
  missed_.reset();
  runOnce(missed);
  Q_EMIT updated();
}

void LiveQueryBase::onChanged(const TableChanges& changes) {
  bool reads = false;
  for (const QString& t : changes.tables) reads = reads || tables_.contains(t.toLower());
  if (!reads) return;
  if (reading_) {
    changedSinceRead_ = true;  // what is being read may be older: read again once it comes
    return;
  }
  if (paused_) {
    // Followed as one write when resumed, unless the first missed one was not.
    if (!behind_) missed_ = std::make_unique<TableChanges>(changes);
    else if (missed_) missed_->merge(changes);
    behind_ = true;
    return;
  }
  catchUp(&changes);
}

void LiveQueryBase::readAside() {
  // The query counts as behind until the value arrives. A full read covers the missed writes, so
  // their list can go.
  behind_ = true;
  missed_.reset();
  const AsideReader reader = asideReader();
  const QString path = db_->path();
  int64_t writes = -1;
  QVariant version;
  // A path starting with ":" is an in-memory database, which a second connection could not see.
  if (reader && !path.isEmpty() && !path.startsWith(QLatin1Char(':')) && QFileInfo::exists(path)) {
    try {
      // Both marks are taken before the worker starts. `data_version` moves only for commits of
      // other connections, so this connection's own count is needed beside it.
      writes = db_->totalChanges();
      version = db_->scalar(QStringLiteral("PRAGMA data_version"));
    } catch (const std::exception&) {
      writes = -1;  // run here, where the error is kept
    }
  }
  if (writes < 0) return runHere(nullptr);

  using Result = std::shared_ptr<AsideRead>;
  auto* watcher = new QFutureWatcher<Result>(this);
  reading_ = watcher;
  changedSinceRead_ = false;
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, writes, version] {
    watcher->deleteLater();
    if (reading_ != watcher) return;  // dropped
    reading_ = nullptr;
    const Result read = watcher->result();
    // Taken over only when the file is still as it was read: a write in between, here or
    // through another connection, and the read starts again.
    bool current = !std::exchange(changedSinceRead_, false);
    try {
      current = current && db_->totalChanges() == writes && db_->scalar(QStringLiteral("PRAGMA data_version")) == version;
    } catch (const std::exception&) {
      current = true;  // adopting fails the same way, and says so
    }
    if (read && !current) {
      if (paused_) return;  // behind, read aside once resumed
      return readAside();
    }
    behind_ = false;
    missed_.reset();
    run(nullptr, read.get());  // no value read there: read here, where its error is kept
    Q_EMIT updated();
  });
  // The path and the reader are copied into the task, which opens its own connection, so it
  // touches nothing of the query even if that is destroyed.
  watcher->setFuture(QtConcurrent::run(backgroundPool(), [path, reader]() -> Result {
    try {
      SqliteDb db(path, SqliteDb::OpenMode::ReadOnly, nullptr, SqliteDb::Threads::OneThreadAtATime);
      return reader(db);
    } catch (const std::exception&) {
      return nullptr;
    }
  }));
}

void LiveQueryBase::dropReadAside() {
  if (!reading_) return;
  reading_ = nullptr;  // its watcher goes when the read ends
  changedSinceRead_ = false;
}
