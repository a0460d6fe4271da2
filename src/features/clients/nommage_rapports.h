#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The report-naming masks of a client (column `nommage_rapports`): a mask per
// diagnostic type label, in the order the object was stored.
class NommageRapports {
 public:
  using Entry = QPair<QString, QString>;

  NommageRapports() = default;
  explicit NommageRapports(QList<Entry> entries) : entries_(std::move(entries)) {}

  // A JSON object; every value read as text (5 -> "5"). Any failure: no mask.
  static NommageRapports parse(const QString& text);
  // Compact JSON object, in entry order.
  QString toJsonText() const;

  bool contains(const QString& label) const;
  // The mask of a type label, empty when there is none.
  QString value(const QString& label) const;
  // Replaces the mask of an existing label in place, else appends it.
  void set(const QString& label, const QString& mask);
  void remove(const QString& label);
  const QList<Entry>& entries() const { return entries_; }
  bool isEmpty() const { return entries_.isEmpty(); }
  bool operator==(const NommageRapports&) const = default;

 private:
  QList<Entry> entries_;
};

inline NommageRapports parseNommageRapports(const QString& text) { return NommageRapports::parse(text); }
