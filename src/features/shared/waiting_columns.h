#pragma once

#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "data/dossier/survey_table.h"
#include "features/shared/dossier_page.h"

// The columns of one survey row that a page stores through its edit session, each set of
// them in one write, as the user set it (so trying again is safe). A write that failed
// waits, and the row the page shows lays what waits over what is stored.
class WaitingColumns {
 public:
  // row names the row among those the page stores (its edits' keys).
  explicit WaitingColumns(QString row = QStringLiteral("row")) : row_(std::move(row)) {}

  // Stores the columns set together; it owns what it needs, as it may run once the page is gone.
  using Write = std::function<void(const ColumnValues& values)>;

  // True when the columns were stored.
  bool store(DossierPage* page, const ColumnValues& values, Write write) {
    if (values.isEmpty()) return true;
    QStringList columns;
    for (const auto& [column, value] : values) columns << column;
    const QString edit = row_ + '/' + columns.join('+');
    for (const auto& [column, value] : values) waiting_.insert(column, {value, edit});
    return page->storeEdit(edit, [write = std::move(write), values] { write(values); });
  }

  QVariantMap over(const DossierPage* page, QVariantMap row) {
    waiting_.removeIf([page](const auto& w) { return !page->unstored(w.value().second); });
    for (auto it = waiting_.cbegin(); it != waiting_.cend(); ++it) row.insert(it.key(), it.value().first);
    return row;
  }

 private:
  QString row_;
  // Each column set here and not stored yet: its value, and the edit that writes it.
  QMap<QString, std::pair<QVariant, QString>> waiting_;
};
