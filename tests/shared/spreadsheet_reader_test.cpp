#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <stdexcept>

#include "shared/spreadsheet_reader.h"
#include "shared/xlsx_reader.h"
#include "shared/zip_writer.h"
#include "shared/zip_reader.h"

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

// Every row up to the last filled one, as lists of texts.
QList<QStringList> rowsOf(const SpreadsheetSheet& sheet) {
  QList<QStringList> rows;
  for (qsizetype r = 0; r < sheet.rowCount(); ++r) rows << sheet.row(r);
  return rows;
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
    EXPECT_EQ(rowsOf(sheet), kTarifRows) << name;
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
  EXPECT_EQ(rowsOf(prix), expected);
  EXPECT_EQ(rowsOf(reader.sheet(1)), (QList<QStringList>{{"Hors feuille"}}));
  EXPECT_EQ(SpreadsheetReader::firstSheet(fixture("excel_like.xlsx")).name, "Prix");
}

TEST(SpreadsheetReaderTest, ZipBombIsRefusedAfterReadingAtMostItsCap) {
  // One sheet inflating to 80 MB of blanks: refused on its declared size before
  // anything is inflated, and, when the archive lies about that size, as soon as
  // the cap is passed.
  struct Case {
    const char* name;
    int64_t maxInflated;
  } cases[] = {{"bomb.xlsx", 0}, {"bomb_lying.xlsx", XlsxReader::kMaxInflatedBytes + 1}};
  for (const Case& c : cases) {
    const std::string error = errorOf([&] { SpreadsheetReader::firstSheet(fixture(c.name)); });
    EXPECT_NE(error.find("décompressé dépasse 8 Mo"), std::string::npos) << c.name << ": " << error;
    ZipReader zip(bytesOf(fixture(c.name)), XlsxReader::kMaxInflatedBytes);
    EXPECT_NE(errorOf([&] { zip.read("xl/worksheets/sheet1.xml"); }).find("dépasse 8 Mo"), std::string::npos) << c.name;
    EXPECT_LE(zip.bytesInflated(), c.maxInflated) << c.name;
  }
  // Members read one after the other count together: the second one's declared
  // size no longer fits, so it is refused before anything of it is inflated.
  ZipReader small(bytesOf(fixture("tarifs.xlsx")), 1000);
  EXPECT_EQ(small.read("_rels/.rels").size(), 531);
  EXPECT_THROW(small.read("xl/workbook.xml"), std::runtime_error);
  EXPECT_EQ(small.bytesInflated(), 531);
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

// Thousands of rows whose one cell sits in the last column, and one cell in the
// last row: a few kilobytes of archive, held as the cells they are.
TEST(SpreadsheetReaderTest, FarCellsCostWhatTheyHold) {
  constexpr int kRows = 4000;
  QByteArray cells;
  for (int r = 1; r <= kRows; ++r)
    cells += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"XFD" + QByteArray::number(r) +
             "\" t=\"inlineStr\"><is><t>x</t></is></c></row>";
  cells += "<row r=\"1048576\"><c r=\"B1048576\"><v>7</v></c></row>";
  QTemporaryDir dir;
  const QString path = dir.filePath("loin.xlsx");
  ZipWriter zip(path);
  zip.addBytes("xl/workbook.xml",
               "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Loin\" r:id=\"s1\"/></sheets></workbook>");
  zip.addBytes("xl/_rels/workbook.xml.rels",
               "<Relationships><Relationship Id=\"s1\" Type=\"x/worksheet\" Target=\"sheet1.xml\"/></Relationships>");
  zip.addBytes("xl/sheet1.xml", "<worksheet><sheetData>" + cells + "</sheetData></worksheet>");
  zip.commit();
  ASSERT_LT(QFileInfo(path).size(), 64 * 1024);

  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const SpreadsheetSheet sheet = SpreadsheetReader::firstSheet(path);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);

  EXPECT_EQ(sheet.filledRows().size(), kRows + 1);
  EXPECT_EQ(sheet.rowCount(), 1048576);
  EXPECT_EQ(sheet.cell(kRows - 1, 16383), "x");
  EXPECT_EQ(sheet.cell(1048575, 1), "7");
  EXPECT_EQ(sheet.cell(5, 0), "");
  // Padding each row to its far cell would take about 1.5 GB here.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200L * 1024) << "kB";
}

TEST(SpreadsheetReaderTest, WorkbookWithoutSheets) {
  XlsxReader reader(bytesOf(fixture("tarifs.xlsx")));
  EXPECT_EQ(errorOf([&] { reader.sheet(5); }), "aucune feuille dans le classeur");
}

}  // namespace
