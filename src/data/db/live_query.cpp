#include "data/db/live_query.h"

#include <exception>
#include <utility>

#include "data/db/sqlite_db.h"

LiveQueryBase::LiveQueryBase(SqliteDb& db, const QStringList& tables, QObject* parent)
    : QObject(parent) {
  for (const QString& t : tables) tables_.insert(t.toLower());
  connect(&db, &SqliteDb::changed, this, &LiveQueryBase::onChanged);
}

LiveQueryBase* LiveQueryBase::running_ = nullptr;

void LiveQueryBase::noteUnreadableRow(const QString& why) {
  if (running_) running_->unreadable_ << why;
}

void LiveQueryBase::runOnce(const TableChanges* changes) {
  ++runs_;
  unreadable_.clear();
  LiveQueryBase* const outer = std::exchange(running_, this);
  try {
    compute(changes);
    error_.clear();
  } catch (const std::exception& e) {
    error_ = QString::fromUtf8(e.what());
    if (error_.isEmpty()) error_ = QStringLiteral("Erreur inconnue");
  }
  running_ = outer;
}

void LiveQueryBase::refresh() {
  runOnce();
  Q_EMIT updated();
}

void LiveQueryBase::setPaused(bool paused) {
  paused_ = paused;
  if (paused_ || !behind_) return;
  behind_ = false;
  refresh();
}

void LiveQueryBase::onChanged(const TableChanges& changes) {
  for (const QString& t : changes.tables) {
    if (tables_.contains(t.toLower())) {
      if (paused_) {
        behind_ = true;
        return;
      }
      runOnce(&changes);
      Q_EMIT updated();
      return;
    }
  }
}
