#include <gtest/gtest.h>

#include <stdexcept>

#include "features/clients/tarifs_sheet_import.h"

// Readable failures.
void PrintTo(const ClientTarif& t, std::ostream* os) {
  *os << json::dump(t.toJson()).toStdString();
}

namespace {

QString tarifsFixture(const QString& name) { return QStringLiteral(TEST_FIXTURES_DIR "/spreadsheets/") + name; }

std::string errorOf(const SpreadsheetSheet& sheet) {
  try {
    TarifsSheetImport::linesOf(sheet);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(TarifsSheetImportTest, ReadsBothFixtures) {
  const QList<ClientTarif> expected = {
      {.codeProduit = "DPE01", .label = "Diagnostic DPE", .prixHt = 120, .tva = 20},
      {.codeProduit = "AMI", .label = "Amiante avant vente", .prixHt = 125.5, .tva = 20},  // empty rate: 20
      {.codeProduit = "MES", .label = "Mesurage Carrez", .prixHt = 90.5, .tva = 0},        // letters: 0
      {.codeProduit = "ELEC", .label = "État de l'installation électrique", .prixHt = 1250.5, .tva = 5.5},
  };
  EXPECT_EQ(TarifsSheetImport::readFile(tarifsFixture("tarifs.xlsx")), expected);
  EXPECT_EQ(TarifsSheetImport::readFile(tarifsFixture("tarifs.xls")), expected);
}

TEST(TarifsSheetImportTest, HeaderSynonymsAndMissingColumns) {
  const SpreadsheetSheet sheet = SpreadsheetSheet::fromRows({{" désignation ", "Prix Unitaire", "Remarque"},
                                                              {"Diagnostic gaz", "125,50 €", "x"},
                                                              {"", "", "ligne sans code ni libellé"},
                                                              {"DPE", "1 250,50 €"},
                                                              {"Court"}});
  const QList<ClientTarif> expected = {
      {.label = "Diagnostic gaz", .prixHt = 125.5, .tva = 20},
      {.label = "DPE", .prixHt = 1250.5, .tva = 20},  // as French users write prices
      {.label = "Court", .prixHt = 0, .tva = 20},
  };
  EXPECT_EQ(TarifsSheetImport::linesOf(sheet), expected);
}

TEST(TarifsSheetImportTest, FirstMatchingHeaderWins) {
  const SpreadsheetSheet sheet = SpreadsheetSheet::fromRows(
      {{"CODE", "code_produit", "LABEL", "prix", "Prix HT", "taux-tva", "Taux TVA"}, {"a", "b", "c", "1", "2", "3", "4"}});
  const QList<ClientTarif> expected = {{.codeProduit = "a", .label = "c", .prixHt = 1, .tva = 4}};
  EXPECT_EQ(TarifsSheetImport::linesOf(sheet), expected);
}

TEST(TarifsSheetImportTest, EmptySheets) {
  EXPECT_EQ(errorOf(SpreadsheetSheet{}), "Feuille vide");
  EXPECT_EQ(errorOf(SpreadsheetSheet::fromRows({{"Code", "Libellé"}})), "Feuille vide");
  EXPECT_EQ(errorOf(SpreadsheetSheet::fromRows({{"Code", "Libellé"}, {}})), "(no error)");
}

TEST(TarifsSheetImportTest, Amounts) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"125,50 €", 125.5}, {"€90", 90.0}, {" 12.5 ", 12.5}, {"1 250,50 €", 1250.5}, {"1 25", std::nullopt},
               {"abc", std::nullopt}, {"", std::nullopt}, {"-3", -3.0}};
  for (const Case& c : cases) EXPECT_EQ(TarifsSheetImport::parseAmount(QString::fromUtf8(c.text)), c.value) << c.text;
}

}  // namespace
