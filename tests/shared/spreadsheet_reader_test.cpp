#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#include "shared/spreadsheet_reader.h"
#include "shared/xlsx_reader.h"

namespace {

QString fixture(const QString& name) { return QStringLiteral(TEST_FIXTURES_DIR "/spreadsheets/") + name; }

QByteArray bytesOf(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

const QList<QStringList> kTarifRows = {
    {"Code", "Désignation", "Prix HT", "TVA"},
    {"DPE01", "Diagnostic DPE", "120", "20"},
    {"AMI", "Amiante avant vente", "125,50 €"},
    {},
    {"MES", "Mesurage Carrez", "90.5", "abc"},
    {"ELEC", "État de l'installation électrique", "1 250,50 €", "5.5"},
};

// The same sheet written by two different programs in the two formats reads the same.
TEST(SpreadsheetReaderTest, FirstSheetOfBothFormats) {
  for (const char* name : {"tarifs.xlsx", "tarifs.xls"}) {
    const SpreadsheetSheet sheet = SpreadsheetReader::firstSheet(fixture(name));
    EXPECT_EQ(sheet.name, "Tarifs") << name;
    EXPECT_EQ(sheet.rows, kTarifRows) << name;
    EXPECT_EQ(sheet.cell(2, 3), "") << name;
    EXPECT_EQ(sheet.cell(99, 0), "") << name;
  }
}

TEST(SpreadsheetReaderTest, XlsxWrittenTheWayExcelDoes) {
  XlsxReader reader(bytesOf(fixture("excel_like.xlsx")));
  EXPECT_EQ(reader.sheetNames(), (QStringList{"Prix", "Notes"}));
  const SpreadsheetSheet prix = reader.sheet(0);
  EXPECT_EQ(prix.name, "Prix");
  QStringList row5(28);
  row5[0] = "VRAI";
  row5[27] = "0.001";
  const QList<QStringList> expected = {
      {"Libellé", "Prix Unitaire", "taux_tva"},
      {"Gaz naturel", "89.9", "20"},
      {},
      {"Plomb\r CREP", "179.8"},
      row5,
  };
  EXPECT_EQ(prix.rows, expected);
  EXPECT_EQ(reader.sheet(1).rows, (QList<QStringList>{{"Hors feuille"}}));
  EXPECT_EQ(SpreadsheetReader::firstSheet(fixture("excel_like.xlsx")).name, "Prix");
}

TEST(SpreadsheetReaderTest, ZipBombIsRefused) {
  // One sheet inflating to 80 MB of blanks: refused on its declared size, and
  // still refused when the archive lies about that size.
  for (const char* name : {"bomb.xlsx", "bomb_lying.xlsx"}) {
    const std::string error = errorOf([&] { SpreadsheetReader::firstSheet(fixture(name)); });
    EXPECT_NE(error.find("décompressé dépasse 64 Mo"), std::string::npos) << name << ": " << error;
  }
}

TEST(SpreadsheetReaderTest, UnreadableFilesGiveFrenchCauses) {
  QTemporaryDir dir;
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return dir.filePath(name);
  };
  const QByteArray xls = bytesOf(fixture("tarifs.xls"));
  const QByteArray xlsx = bytesOf(fixture("tarifs.xlsx"));
  struct Case {
    QString path;
    const char* error;
  } cases[] = {
      {dir.filePath("absent.xlsx"), "fichier introuvable"},
      {write("texte.xlsx", "Code;Prix\nA;1\n"), "fichier illisible : ce n'est pas un classeur Excel"},
      {write("vide.xls", ""), "fichier illisible : ce n'est pas un classeur Excel"},
      {write("coupe.xlsx", xlsx.left(xlsx.size() / 2)), "fichier illisible : ce n'est pas un classeur Excel"},
      {write("coupe.xls", xls.left(600)), "fichier illisible : ce n'est pas un classeur Excel"},
      // A file named .xls holding an .xlsx is read for what it is.
      {write("renomme.xls", xlsx), nullptr},
  };
  for (const Case& c : cases) {
    const std::string error = errorOf([&] { SpreadsheetReader::firstSheet(c.path); });
    EXPECT_EQ(error, c.error ? std::string(c.error) : std::string("(no error)")) << c.path.toStdString();
  }
}

TEST(SpreadsheetReaderTest, WorkbookWithoutSheets) {
  XlsxReader reader(bytesOf(fixture("tarifs.xlsx")));
  EXPECT_EQ(errorOf([&] { reader.sheet(5); }), "aucune feuille dans le classeur");
}

}  // namespace
