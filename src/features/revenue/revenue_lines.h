#pragma once

#include <QString>
#include <QStyledItemDelegate>

#include "shared/keyed_list_model.h"

class QListView;

// One line of the revenue page's lists: a client of the ranking ("Agence du Centre",
// "2 mission(s)", "1100 €") or a mission of the month ("MIS-2026-001", "Agence du
// Centre · 05/03/2026", "1000 €", "Terminée").
struct RevenueLine {
  QString id;  // the client's or the mission's
  QString title;
  QString subtitle;
  QString amount;
  QString status;  // missions only
  bool operator==(const RevenueLine&) const = default;
};

// A list of revenue lines, following its data row by row.
class RevenueLinesModel : public KeyedListModel<RevenueLine> {
 public:
  static constexpr int SubtitleRole = Qt::UserRole + 1;
  static constexpr int AmountRole = Qt::UserRole + 2;
  static constexpr int StatusRole = Qt::UserRole + 3;
  static constexpr int IdRole = Qt::UserRole + 4;
  explicit RevenueLinesModel(QObject* parent = nullptr);
};

// Paints a revenue line: title over subtitle on the left, amount over status on the right.
class RevenueLineDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Every line has this height in a view of this font.
  static int lineHeight(const QFont& font);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A view of all the lines of its model at once, as tall as they are: the page around it
// scrolls, and only the lines in sight are painted.
QListView* makeRevenueList(RevenueLinesModel* model, QWidget* parent);
