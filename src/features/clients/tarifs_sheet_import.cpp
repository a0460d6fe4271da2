#include "features/clients/tarifs_sheet_import.h"

#include <QStringList>

#include <stdexcept>

#include "shared/spreadsheet_reader.h"
#include "shared/text_format.h"

namespace {

// The first column whose header equals one of the names, ignoring case; -1 when none.
int columnOf(const QStringList& headers, const QStringList& names) {
  for (int i = 0; i < headers.size(); ++i)
    for (const QString& n : names)
      if (headers[i].toLower() == n.toLower()) return i;
  return -1;
}

QString cellText(const SpreadsheetSheet& sheet, qsizetype row, int column) {
  return column < 0 ? QString() : sheet.cell(row, column).trimmed();
}

}  // namespace

std::optional<double> TarifsSheetImport::parseAmount(const QString& text) {
  QString t = text;
  t.remove(QStringLiteral("€"));
  return text_format::parseDecimal(t);
}

QList<ClientTarif> TarifsSheetImport::linesOf(const SpreadsheetSheet& sheet) {
  if (sheet.rowCount() < 2) throw std::runtime_error("Feuille vide");
  QStringList headers;
  for (const QString& h : sheet.row(0)) headers << h.trimmed();
  const int code = columnOf(headers, {"code_produit", "code", "Code Produit", "Code"});
  const int label = columnOf(headers, {"label", "libelle", "Libellé", "designation", "Désignation"});
  const int prix = columnOf(headers, {"prix_ht", "prix", "Prix HT", "Prix Unitaire", "prix_unitaire"});
  const int tva = columnOf(headers, {"tva", "TVA", "taux_tva", "Taux TVA"});

  QList<ClientTarif> lines;
  for (const int r : sheet.filledRows()) {
    if (r == 0) continue;
    ClientTarif line;
    line.codeProduit = cellText(sheet, r, code);
    line.label = cellText(sheet, r, label);
    if (line.codeProduit.isEmpty() && line.label.isEmpty()) continue;
    line.prixHt = parseAmount(cellText(sheet, r, prix)).value_or(0.0);
    const QString rate = cellText(sheet, r, tva);
    line.tva = rate.isEmpty() ? 20.0 : parseAmount(rate).value_or(0.0);
    lines << line;
  }
  return lines;
}

QList<ClientTarif> TarifsSheetImport::readFile(const QString& path) {
  return linesOf(SpreadsheetReader::firstSheet(path));
}
