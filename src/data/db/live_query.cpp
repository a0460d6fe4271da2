#include "data/db/live_query.h"

#include <exception>
#include <utility>

#include "data/db/sqlite_db.h"
#include "platform/error_text.h"

LiveQueryBase::LiveQueryBase(SqliteDb& db, const QStringList& tables, QObject* parent)
    : QObject(parent) {
  for (const QString& t : tables) tables_.insert(t.toLower());
  connect(&db, &SqliteDb::changed, this, &LiveQueryBase::onChanged);
}

LiveQueryBase::~LiveQueryBase() = default;

thread_local LiveQueryBase* LiveQueryBase::running_ = nullptr;

void LiveQueryBase::noteUnreadableRow(const QString& why) {
  if (running_) running_->unreadable_ << why;
}

void LiveQueryBase::runOnce(const TableChanges* changes) {
  ++runs_;
  unreadable_.clear();
  lastChanges_ = changes ? std::make_shared<const TableChanges>(*changes) : nullptr;
  LiveQueryBase* const outer = std::exchange(running_, this);
  try {
    compute(changes);
    error_.clear();
  } catch (const std::exception& e) {
    error_ = userErrorText(e);
    if (error_.isEmpty()) error_ = QStringLiteral("Erreur inconnue");
    lastChanges_.reset();
  }
  running_ = outer;
}

void LiveQueryBase::refresh() {
  missed_.reset();
  behind_ = false;
  runOnce();
  Q_EMIT updated();
}

void LiveQueryBase::setPaused(bool paused) {
  paused_ = paused;
  if (paused_ || !behind_) return;
  behind_ = false;
  const std::unique_ptr<TableChanges> missed = std::move(missed_);
  runOnce(missed.get());
  Q_EMIT updated();
}

void LiveQueryBase::onChanged(const TableChanges& changes) {
  for (const QString& t : changes.tables) {
    if (tables_.contains(t.toLower())) {
      if (paused_) {
        // Followed as one write when resumed, unless the first missed one was not.
        if (!behind_) missed_ = std::make_unique<TableChanges>(changes);
        else if (missed_) missed_->merge(changes);
        behind_ = true;
        return;
      }
      runOnce(&changes);
      Q_EMIT updated();
      return;
    }
  }
}
