#pragma once

#include <QVariantMap>
#include <functional>

#include "data/dossier/survey_table.h"
#include "features/shared/dossier_page.h"

// The columns of one survey row that a page stores one by one through its edit session,
// each as the user set it (so trying again is safe). A write that failed waits, and the
// row the page shows lays what waits over what is stored.
class WaitingColumns {
 public:
  // Stores one column; it owns what it needs, as it may run once the page is gone.
  using WriteOne = std::function<void(const QString& column, const QVariant& value)>;

  // True when every column was stored.
  bool store(DossierPage* page, const ColumnValues& values, const WriteOne& writeOne) {
    bool stored = true;
    for (const auto& [column, value] : values) {
      waiting_.insert(column, value);
      stored = page->storeEdit(key(column), [writeOne, column = column, value = value] { writeOne(column, value); }) &&
               stored;
    }
    return stored;
  }

  QVariantMap over(const DossierPage* page, QVariantMap row) {
    waiting_.removeIf([page](const auto& w) { return !page->unstored(key(w.key())); });
    for (auto it = waiting_.cbegin(); it != waiting_.cend(); ++it) row.insert(it.key(), it.value());
    return row;
  }

 private:
  static QString key(const QString& column) { return QStringLiteral("row/") + column; }
  QVariantMap waiting_;
};
