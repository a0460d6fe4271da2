#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "shared/spreadsheet_sheet.h"

class DpeicRepository;

// The dwelling list of a building read from a workbook: the first row names the columns
// (lot, porte, étage or niveau, type or typologie, surface), each following row with a lot
// or a door gives a dwelling.
class DpeicLogementsImport {
 public:
  struct Ligne {
    QString lot;
    QString porte;
    QString etage;
    QString typologie;
    std::optional<double> surface;
    bool operator==(const Ligne&) const = default;
  };

  static QList<Ligne> linesOf(const SpreadsheetSheet& sheet);
  // "f3" and "3" give "T3"; the empty text stays empty.
  static QString typologieOf(const QString& text);
  // "65,5" and "1 024.5" read as numbers; what does not read gives nothing.
  static std::optional<double> surfaceOf(const QString& text);
  // Appends the dwellings after those already there, all or none; returns how many.
  static int importInto(DpeicRepository& repo, const QList<Ligne>& lignes);
};
