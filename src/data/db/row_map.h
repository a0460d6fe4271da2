#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>

// Rows by id, decoded once and shared like a RowList: a copy of the map is cheap
// and stays as it was when the live map follows a write. Reads like a QHash of
// rows.
//
//   const RowMap<Client>& clients = clientsById->value();
//   if (const Client* c = clients.row(mission.clientId)) ...
template <class Row>
class RowMap {
 public:
  using Ptr = std::shared_ptr<const Row>;
  using Hash = QHash<QString, Ptr>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Row;
    using difference_type = std::ptrdiff_t;
    using pointer = const Row*;
    using reference = const Row&;

    const_iterator() = default;
    explicit const_iterator(typename Hash::const_iterator it) : it_(it) {}
    const QString& key() const { return it_.key(); }
    const Row& value() const { return *it_.value(); }
    const Row& operator*() const { return *it_.value(); }
    const Row* operator->() const { return it_.value().get(); }
    const_iterator& operator++() { ++it_; return *this; }
    const_iterator operator++(int) { return const_iterator(it_++); }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.it_ == b.it_; }

   private:
    typename Hash::const_iterator it_;
  };
  using iterator = const_iterator;

  RowMap() = default;
  // Each row copied into a shared one (rows made by hand, in tests...).
  RowMap(const QHash<QString, Row>& rows) {  // NOLINT: a hash of rows reads as a row map
    rows_.reserve(rows.size());
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) rows_.insert(it.key(), std::make_shared<const Row>(*it));
  }
  RowMap(std::initializer_list<std::pair<QString, Row>> rows) {
    for (const auto& [id, row] : rows) rows_.insert(id, std::make_shared<const Row>(row));
  }

  qsizetype size() const { return rows_.size(); }
  qsizetype count() const { return rows_.size(); }
  bool isEmpty() const { return rows_.isEmpty(); }
  bool empty() const { return rows_.isEmpty(); }
  bool contains(const QString& id) const { return rows_.contains(id); }
  // The row with that id, or none.
  const Row* row(const QString& id) const {
    auto it = rows_.constFind(id);
    return it == rows_.constEnd() ? nullptr : it.value().get();
  }
  Ptr ptr(const QString& id) const { return rows_.value(id); }
  // A copy of the row, or `fallback` when there is none.
  Row value(const QString& id, const Row& fallback = Row{}) const {
    const Row* found = row(id);
    return found ? *found : fallback;
  }
  Row operator[](const QString& id) const { return value(id); }
  QList<QString> keys() const { return rows_.keys(); }
  // Copies of the rows.
  QList<Row> values() const {
    QList<Row> out;
    out.reserve(rows_.size());
    for (const Ptr& p : rows_) out << *p;
    return out;
  }

  const_iterator constFind(const QString& id) const { return const_iterator(rows_.constFind(id)); }
  const_iterator find(const QString& id) const { return constFind(id); }
  const_iterator begin() const { return const_iterator(rows_.cbegin()); }
  const_iterator end() const { return const_iterator(rows_.cend()); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  const_iterator constBegin() const { return begin(); }
  const_iterator constEnd() const { return end(); }

  const Hash& ptrs() const { return rows_; }
  Hash& ptrs() { return rows_; }

  friend bool operator==(const RowMap& a, const RowMap& b) {
    if (a.size() != b.size()) return false;
    for (auto it = a.rows_.cbegin(); it != a.rows_.cend(); ++it) {
      const Row* other = b.row(it.key());
      if (!other || !(*other == *it.value())) return false;
    }
    return true;
  }
  friend bool operator==(const RowMap& a, const QHash<QString, Row>& b) {
    if (a.size() != b.size()) return false;
    for (auto it = b.cbegin(); it != b.cend(); ++it) {
      const Row* row = a.row(it.key());
      if (!row || !(*row == *it)) return false;
    }
    return true;
  }

 private:
  Hash rows_;
};
