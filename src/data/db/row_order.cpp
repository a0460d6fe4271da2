/*
 * Reproduces in memory the order SQLite gives to text under its built-in collations, and reads an
 * ORDER BY list into terms that can be compared that way. Whatever falls outside this subset gives
 * nullopt rather than an approximate order, so a caller must handle that case.
 */
#include "data/db/row_order.h"

#include <QRegularExpression>

#include <sqlite3.h>

namespace row_order {

namespace {

// UTF-16 units shifted so that they compare in code-point order: surrogates
// (above U+FFFF once paired) after U+E000..U+FFFF.
int codePointOrder(char16_t u) {
  // Surrogates move to F800..FFFF and E000..FFFF down to D800..F7FF. U+1F600 starts with D83D,
  // which becomes F83D and sorts after U+FF5E, now F75E; the raw units would sort the other way.
  if (u >= 0xD800 && u <= 0xDFFF) return u + 0x2000;
  if (u >= 0xE000) return u - 0x800;
  return u;
}

// NOCASE folds only the 26 ASCII letters, so "É" and "é" stay different.
char16_t foldAscii(char16_t u) { return u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u; }

QStringView withoutTrailingSpaces(QStringView s) {
  while (!s.isEmpty() && s.back() == u' ') s.chop(1);
  return s;
}

std::optional<Collation> collationNamed(const QString& name) {
  if (name.compare(QLatin1String("BINARY"), Qt::CaseInsensitive) == 0) return Collation::Binary;
  if (name.compare(QLatin1String("NOCASE"), Qt::CaseInsensitive) == 0) return Collation::NoCase;
  if (name.compare(QLatin1String("RTRIM"), Qt::CaseInsensitive) == 0) return Collation::RTrim;
  return std::nullopt;
}

}  // namespace

int compareText(QStringView a, QStringView b, Collation collation) {
  if (collation == Collation::RTrim) {
    a = withoutTrailingSpaces(a);
    b = withoutTrailingSpaces(b);
  }
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    char16_t x = a[i].unicode();
    char16_t y = b[i].unicode();
    if (collation == Collation::NoCase) {
      x = foldAscii(x);
      y = foldAscii(y);
    }
    if (x != y) return codePointOrder(x) - codePointOrder(y);
  }
  // When one text starts with the other, the shorter comes first.
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::optional<std::vector<Term>> parseColumns(const QString& orderBy) {
  static const QRegularExpression term(
      QStringLiteral(R"re(^\s*"?([A-Za-z_][A-Za-z0-9_]*)"?(?:\s+COLLATE\s+([A-Za-z_]+))?(?:\s+(ASC|DESC))?\s*$)re"),
      QRegularExpression::CaseInsensitiveOption);
  std::vector<Term> terms;
  // An empty clause is a valid empty list, distinct from the nullopt of an unreadable one.
  if (orderBy.trimmed().isEmpty()) return terms;
  // An expression such as "max(a, b)" is cut at its comma into pieces that do not match, so the
  // whole clause is refused.
  for (const QString& text : orderBy.split(',')) {
    const auto m = term.match(text);
    if (!m.hasMatch()) return std::nullopt;
    Term t;
    t.column = m.captured(1).toLower();
    // SQLite accepts these names as aliases of rowid; a single spelling spares later comparisons.
    if (t.column == QLatin1String("oid") || t.column == QLatin1String("_rowid_")) t.column = QStringLiteral("rowid");
    if (m.hasCaptured(2)) {
      t.collation = collationNamed(m.captured(2));
      if (!t.collation) return std::nullopt;
    }
    // Without a direction the capture is empty, which means ascending.
    t.descending = m.captured(3).compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
    terms.push_back(t);
  }
  return terms;
}

std::optional<Collation> declaredCollation(SqliteDb& db, const QString& table, const QString& column) {
  const char* collation = nullptr;
  // Looks in the "main" database only. An unknown column or a custom collation gives nullopt.
  if (sqlite3_table_column_metadata(db.handle(), "main", table.toUtf8().constData(), column.toUtf8().constData(),
                                    nullptr, &collation, nullptr, nullptr, nullptr) != SQLITE_OK ||
      !collation)
    return std::nullopt;
  return collationNamed(QString::fromUtf8(collation));
}

}  // namespace row_order
