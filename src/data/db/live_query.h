#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class SqliteDb;

// A query that stays current: it runs once when created and again after every
// event-loop turn in which a committed write touched one of the tables it
// declares (several writes in one turn give one re-run). Screens and providers
// listen to updated(); a failed run keeps the last value and sets error().
class LiveQueryBase : public QObject {
  Q_OBJECT
 public:
  LiveQueryBase(SqliteDb& db, const QStringList& tables, QObject* parent = nullptr);

  const QSet<QString>& tables() const { return tables_; }
  // How many times the query ran (the first run included).
  int runCount() const { return runs_; }
  bool hasError() const { return !error_.isEmpty(); }
  const QString& error() const { return error_; }
  // Runs the query again now and emits updated().
  void refresh();

 Q_SIGNALS:
  void updated();

 protected:
  void runOnce();
  virtual void compute() = 0;

 private:
  void onTablesChanged(const QSet<QString>& tables);
  QSet<QString> tables_;
  QString error_;
  int runs_ = 0;
};

template <class T>
class LiveQuery final : public LiveQueryBase {
 public:
  using Compute = std::function<T()>;
  // Brings the last value up to date in place; must leave it untouched when it throws.
  using Update = std::function<void(T&)>;

  LiveQuery(SqliteDb& db, const QStringList& tables, Compute fn, QObject* parent = nullptr)
      : LiveQueryBase(db, tables, parent), fn_(std::move(fn)) {
    runOnce();
  }
  LiveQuery(SqliteDb& db, const QStringList& tables, Update update, QObject* parent = nullptr)
      : LiveQueryBase(db, tables, parent), update_(std::move(update)) {
    runOnce();
  }

  // The latest result (a default value when the very first run failed).
  const T& value() const { return value_; }
  // Replaces the query (a new search text, ...), runs it and emits updated().
  void setQuery(Compute fn) {
    fn_ = std::move(fn);
    update_ = nullptr;
    refresh();
  }

 protected:
  void compute() override {
    if (update_)
      update_(value_);
    else
      value_ = fn_();
  }

 private:
  Compute fn_;
  Update update_;
  T value_{};
};
