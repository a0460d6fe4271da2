#pragma once

#include <QList>
#include <QString>

#include "features/clients/client_tarif.h"
#include "shared/spreadsheet_sheet.h"

// Client price lines read from a workbook: the first row names the columns
// (code, label, price, VAT under their usual names), each following row with
// a code or a label gives a line. Lines come without a diagnostic type.
class TarifsSheetImport {
 public:
  // Throws std::runtime_error("Feuille vide") for a sheet of fewer than 2 rows.
  static QList<ClientTarif> linesOf(const SpreadsheetSheet& sheet);
  // The first sheet of the workbook at path; throws with the reader's or the sheet's cause.
  static QList<ClientTarif> readFile(const QString& path);
  // A price cell: "125,50 €" gives 125.5; what does not read as a number gives nothing.
  static std::optional<double> parseAmount(const QString& text);
};
