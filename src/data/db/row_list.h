#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

// An ordered list of rows decoded once and shared: a live list, the screens that
// show it and their copies all point to the same rows, and a row that a write
// changed is replaced, not edited. Reads like a vector of rows.
//
//   for (const Mission& m : missionsList->value()) ...
//   const Mission& first = list.front();
template <class Row>
class RowList {
 public:
  using Ptr = std::shared_ptr<const Row>;
  using value_type = Row;
  using size_type = std::size_t;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Row;
    using difference_type = std::ptrdiff_t;
    using pointer = const Row*;
    using reference = const Row&;

    const_iterator() = default;
    explicit const_iterator(typename std::vector<Ptr>::const_iterator it) : it_(it) {}
    reference operator*() const { return **it_; }
    pointer operator->() const { return it_->get(); }
    reference operator[](difference_type n) const { return *it_[n]; }
    const_iterator& operator++() { ++it_; return *this; }
    const_iterator operator++(int) { return const_iterator(it_++); }
    const_iterator& operator--() { --it_; return *this; }
    const_iterator operator--(int) { return const_iterator(it_--); }
    const_iterator& operator+=(difference_type n) { it_ += n; return *this; }
    const_iterator& operator-=(difference_type n) { it_ -= n; return *this; }
    friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
    friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
    friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.it_ - b.it_; }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.it_ == b.it_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.it_ <=> b.it_; }
    // The shared row itself, to keep it beyond the list.
    const Ptr& ptr() const { return *it_; }

   private:
    typename std::vector<Ptr>::const_iterator it_;
  };
  using iterator = const_iterator;

  RowList() = default;
  // Each row moved into a shared one (rows made by hand, in tests...).
  RowList(std::vector<Row> rows) {  // NOLINT: a vector of rows reads as a row list
    rows_.reserve(rows.size());
    for (Row& row : rows) rows_.push_back(std::make_shared<const Row>(std::move(row)));
  }
  RowList(std::initializer_list<Row> rows) : RowList(std::vector<Row>(rows)) {}
  explicit RowList(std::vector<Ptr> rows) : rows_(std::move(rows)) {}

  size_type size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const Row& operator[](size_type i) const { return *rows_[i]; }
  const Row& at(size_type i) const { return *rows_.at(i); }
  const Row& front() const { return *rows_.front(); }
  const Row& back() const { return *rows_.back(); }
  const_iterator begin() const { return const_iterator(rows_.cbegin()); }
  const_iterator end() const { return const_iterator(rows_.cend()); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  const Ptr& ptr(size_type i) const { return rows_[i]; }
  const std::vector<Ptr>& ptrs() const { return rows_; }
  std::vector<Ptr>& ptrs() { return rows_; }

  // Copies of the rows, for code that edits them.
  std::vector<Row> toVector() const {
    std::vector<Row> out;
    out.reserve(rows_.size());
    for (const Ptr& row : rows_) out.push_back(*row);
    return out;
  }

  friend bool operator==(const RowList& a, const RowList& b) {
    if (a.size() != b.size()) return false;
    for (size_type i = 0; i < a.size(); ++i)
      if (a.rows_[i] != b.rows_[i] && !(*a.rows_[i] == *b.rows_[i])) return false;
    return true;
  }
  friend bool operator==(const RowList& a, const std::vector<Row>& b) {
    if (a.size() != b.size()) return false;
    for (size_type i = 0; i < a.size(); ++i)
      if (!(a[i] == b[i])) return false;
    return true;
  }

 private:
  std::vector<Ptr> rows_;
};
