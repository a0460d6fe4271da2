#include "data/db/live_query.h"

#include <exception>

#include "data/db/sqlite_db.h"

LiveQueryBase::LiveQueryBase(SqliteDb& db, const QStringList& tables, QObject* parent)
    : QObject(parent) {
  for (const QString& t : tables) tables_.insert(t.toLower());
  connect(&db, &SqliteDb::tablesChanged, this, &LiveQueryBase::onTablesChanged);
}

void LiveQueryBase::runOnce() {
  ++runs_;
  try {
    compute();
    error_.clear();
  } catch (const std::exception& e) {
    error_ = QString::fromUtf8(e.what());
    if (error_.isEmpty()) error_ = QStringLiteral("Erreur inconnue");
  }
}

void LiveQueryBase::refresh() {
  runOnce();
  Q_EMIT updated();
}

void LiveQueryBase::onTablesChanged(const QSet<QString>& changed) {
  for (const QString& t : changed) {
    if (tables_.contains(t.toLower())) {
      refresh();
      return;
    }
  }
}
