#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <variant>

#include "data/db/tables/value.h"

// The three value types of the typed tables, as their columns declare them.
enum class SqlType { Text, Integer, Real };

// One column of a typed table: its SQL name, its field name (lower camel case)
// and where the value lives in the row and in the write record. The nullable
// fields are the std::optional members.
template <class Row, class Companion>
struct TableColumn {
  template <class T>
  struct Binding {
    T Row::*row;
    Value<T> Companion::*companion;
  };
  using AnyBinding =
      std::variant<Binding<QString>, Binding<std::optional<QString>>, Binding<int64_t>,
                   Binding<std::optional<int64_t>>, Binding<double>, Binding<std::optional<double>>>;

  QString name;
  QString field;
  AnyBinding binding;
  bool requiredOnInsert = false;

  SqlType type() const {
    switch (binding.index()) {
      case 0:
      case 1: return SqlType::Text;
      case 2:
      case 3: return SqlType::Integer;
      default: return SqlType::Real;
    }
  }
  bool nullable() const { return binding.index() % 2 == 1; }
};

enum class OnInsert { Optional, Required };

template <class Row, class Companion, class T>
TableColumn<Row, Companion> column(const char* name, const char* field, T Row::*row,
                                   Value<T> Companion::*companion,
                                   OnInsert onInsert = OnInsert::Optional) {
  return {QString::fromLatin1(name), QString::fromLatin1(field),
          typename TableColumn<Row, Companion>::template Binding<T>{row, companion},
          onInsert == OnInsert::Required};
}
