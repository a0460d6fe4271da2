#pragma once

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "data/db/sqlite_db.h"

// The statements a database runs while it lives (those a trigger runs not counted),
// and their texts, to tell which table was read how often; and the rows they returned.
class StatementCount {
 public:
  explicit StatementCount(SqliteDb& db) : db_(db.handle()) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW, &StatementCount::onStatement, this);
  }
  ~StatementCount() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  StatementCount(const StatementCount&) = delete;
  StatementCount& operator=(const StatementCount&) = delete;

  int count() const { return int(texts_.size()); }
  const QStringList& texts() const { return texts_; }
  // How many of them name the table (as a word, in any clause).
  int naming(const QString& table) const {
    int n = 0;
    const QRegularExpression word("\\b" + QRegularExpression::escape(table) + "\\b");
    for (const QString& text : texts_)
      if (word.match(text).hasMatch()) ++n;
    return n;
  }
  // How many rows the statements naming the table returned.
  int rowsNaming(const QString& table) const {
    int n = 0;
    const QRegularExpression word("\\b" + QRegularExpression::escape(table) + "\\b");
    for (auto it = rows_.begin(); it != rows_.end(); ++it)
      if (word.match(it.key()).hasMatch()) n += it.value();
    return n;
  }

 private:
  static int onStatement(unsigned what, void* self, void* statement, void* text) {
    if (what == SQLITE_TRACE_ROW) {
      const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
      if (sql) ++static_cast<StatementCount*>(self)->rows_[QString::fromUtf8(sql)];
      return 0;
    }
    const char* sql = static_cast<const char*>(text);
    // A trigger's statements come as "-- <text>".
    if (sql && !(sql[0] == '-' && sql[1] == '-')) static_cast<StatementCount*>(self)->texts_ << QString::fromUtf8(sql);
    return 0;
  }
  sqlite3* db_;
  QStringList texts_;
  QHash<QString, int> rows_;  // by statement text
};

// The rows read on a connection since the last take(), by table, as "dpe_murs:1 diag_dpe:1".
class RowsRead {
 public:
  RowsRead(SqliteDb& db, QStringList tables)
      : db_(db), tables_(std::move(tables)), reads_(std::make_unique<StatementCount>(db)) {}
  QString take() {
    QStringList out;
    for (const QString& table : tables_)
      if (const int n = reads_->rowsNaming(table)) out << QString("%1:%2").arg(table).arg(n);
    reads_.reset();  // its tracing ends before the next one's starts
    reads_ = std::make_unique<StatementCount>(db_);
    return out.join(' ');
  }

 private:
  SqliteDb& db_;
  const QStringList tables_;
  std::unique_ptr<StatementCount> reads_;
};

// The times widgets under root, already styled, are styled again (a move to another
// parent, a style sheet set after they were shown): each one walks the style sheet's
// rules for that widget again.
class RestyleCount : public QObject {
 public:
  explicit RestyleCount(QWidget* root) : root_(root) { qApp->installEventFilter(this); }
  ~RestyleCount() override { qApp->removeEventFilter(this); }
  int count() const { return int(widgets_.size()); }
  // Which ones, as class and object name, for a failure to say.
  QString which() const { return widgets_.join(QStringLiteral(", ")); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::StyleChange && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      // A scroll area styled styles its bars again: Qt's own doing, whatever the page does.
      const bool qtsBar = widget->parentWidget() && widget->parentWidget()->objectName().startsWith("qt_scrollarea_");
      if (widget->testAttribute(Qt::WA_WState_Polished) && !qtsBar && root_ &&
          (widget == root_ || root_->isAncestorOf(widget)))
        widgets_ << QString::fromLatin1(widget->metaObject()->className()) + '#' + widget->objectName() + " in " +
                        (widget->parentWidget() ? QString::fromLatin1(widget->parentWidget()->metaObject()->className()) + '#' +
                                                      widget->parentWidget()->objectName()
                                                : QString());
    }
    return false;
  }

 private:
  QPointer<QWidget> root_;
  QStringList widgets_;
};

// Widgets moved to another parent once filled: each move tells every widget of the moved
// tree that its style changed (and styles again those already styled). A page made where
// it is shown moves at most a few small pieces; one built aside and then put in place
// moves its body or its sections whole.
class MovedTrees : public QObject {
 public:
  MovedTrees() { qApp->installEventFilter(this); }
  ~MovedTrees() override { qApp->removeEventFilter(this); }
  // The widgets told again by the moves (each moved tree's widgets, at each move).
  int widgetsTold() const { return told_; }
  // The moves of trees of at least `size` widgets, as class#name (size).
  QStringList largerThan(int size) const {
    QStringList out;
    for (const auto& [name, widgets] : moves_)
      if (widgets >= size) out << name + " (" + QString::number(widgets) + ")";
    return out;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ParentChange && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      const int size = int(widget->findChildren<QWidget*>().size());
      // A popup a widget keeps for itself (a combo box's list) is Qt's own doing.
      if (size > 0 && !widget->isWindow()) {
        told_ += size + 1;
        moves_.push_back({QString::fromLatin1(widget->metaObject()->className()) + '#' + widget->objectName(), size + 1});
      }
    }
    return false;
  }

 private:
  int told_ = 0;
  std::vector<std::pair<QString, int>> moves_;
};

// The times a widget is painted. A change laid out over several event-loop turns paints
// the window after each of them: the part of the page that moved once for each.
class PaintCount : public QObject {
 public:
  explicit PaintCount(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
  // The paints since the last take().
  int take() { return std::exchange(paints_, 0); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Paint) ++paints_;
    return false;
  }

 private:
  QPointer<QWidget> widget_;
  int paints_ = 0;
};

// An item view's delegate that counts the items it is asked to measure.
class MeasuringDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  int measured() const { return measured_; }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    ++measured_;
    return QStyledItemDelegate::sizeHint(option, index);
  }

 private:
  mutable int measured_ = 0;
};
