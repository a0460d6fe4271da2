#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "data/db/sqlite_db.h"

// How SQLite orders stored values, for rows already decoded: a live list puts a
// row that a write changed where its ORDER BY would have put it.
namespace row_order {

enum class Collation { Binary, NoCase, RTrim };

// SQLite's comparison of two texts (their code points; NOCASE folds ASCII
// letters; RTRIM ignores trailing spaces): negative, zero or positive.
int compareText(QStringView a, QStringView b, Collation collation);

inline int compareNumbers(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }
inline int compareNumbers(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// One term of an ORDER BY that names a column: "updated_at DESC", "nom COLLATE NOCASE".
struct Term {
  QString column;  // lower case; "rowid" for the rowid
  std::optional<Collation> collation;  // when written in the term
  bool descending = false;
};

// The terms of an ORDER BY made of columns only (a term may name a collation and a
// direction); nothing for any other text. An empty text gives no term.
std::optional<std::vector<Term>> parseColumns(const QString& orderBy);

// The collation a column declares, or nothing when SQLite does not know the
// column or its collation is not one of the three built-in ones.
std::optional<Collation> declaredCollation(SqliteDb& db, const QString& table, const QString& column);

// The order of a table's decoded rows under an ORDER BY made of its columns,
// ties broken by rowid as "ORDER BY <terms>, rowid" does.
//   auto order = RowOrder<ClientsTable>::of(db, "updated_at DESC");
//   if (order && order->less(a, rowidA, b, rowidB)) ...
template <class Table>
class RowOrder {
 public:
  using Row = typename Table::Row;

  static std::optional<RowOrder> of(SqliteDb& db, const QString& orderBy) {
    const auto terms = parseColumns(orderBy);
    if (!terms) return std::nullopt;
    RowOrder order;
    for (const Term& term : *terms) {
      if (term.column == QLatin1String("rowid")) {
        order.keys_.push_back({nullptr, term.descending});
        continue;
      }
      const auto* column = columnNamed(term.column);
      if (!column) return std::nullopt;
      const auto collation =
          term.collation ? term.collation : declaredCollation(db, QString::fromLatin1(Table::name), column->name);
      if (!collation) return std::nullopt;
      order.keys_.push_back({comparer(*column, *collation), term.descending});
    }
    return order;
  }

  // Whether row a comes before row b.
  bool less(const Row& a, int64_t rowidA, const Row& b, int64_t rowidB) const {
    for (const Key& key : keys_) {
      const int c = key.compare ? key.compare(a, b) : compareNumbers(rowidA, rowidB);
      if (c != 0) return key.descending ? c > 0 : c < 0;
    }
    return rowidA < rowidB;
  }

 private:
  using Column = std::decay_t<decltype(Table::columns().front())>;
  struct Key {
    std::function<int(const Row&, const Row&)> compare;  // none: the rowid
    bool descending;
  };

  static const Column* columnNamed(const QString& name) {
    for (const auto& c : Table::columns())
      if (c.name.compare(name, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
  }

  static int compareValues(const QString& a, const QString& b, Collation c) { return compareText(a, b, c); }
  static int compareValues(int64_t a, int64_t b, Collation) { return compareNumbers(a, b); }
  static int compareValues(double a, double b, Collation) { return compareNumbers(a, b); }
  // NULL comes before any value.
  template <class T>
  static int compareValues(const std::optional<T>& a, const std::optional<T>& b, Collation c) {
    if (!a || !b) return int(bool(a)) - int(bool(b));
    return compareValues(*a, *b, c);
  }

  static std::function<int(const Row&, const Row&)> comparer(const Column& column, Collation collation) {
    return std::visit(
        [collation](const auto& binding) -> std::function<int(const Row&, const Row&)> {
          const auto field = binding.row;
          return [field, collation](const Row& a, const Row& b) {
            return compareValues(a.*field, b.*field, collation);
          };
        },
        column.binding);
  }

  std::vector<Key> keys_;
};

}  // namespace row_order
