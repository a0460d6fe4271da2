#pragma once

#include <QString>
#include <QStringList>

#include "data/db/typed_table.h"

// Narrows a query to rows where one of the columns holds the trimmed search
// text (SQL LIKE, so ASCII letters only are case-insensitive and the user's % and
// _ act as wildcards). A blank search leaves the query as it is. The column names
// come from the caller's code, never from outside input.
inline void addSearchCondition(Query& q, const QStringList& columns, const QString& search) {
  const QString s = search.trimmed();
  if (s.isEmpty()) return;
  const QString pattern = "%" + s + "%";
  QStringList likes;
  for (const QString& c : columns) {
    likes << c + " LIKE ?";
    q.params << pattern;
  }
  const QString any = "(" + likes.join(" OR ") + ")";
  q.where = q.where.isEmpty() ? any : q.where + " AND " + any;
}
