#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "data/dossier/dossier_db.h"
#include "features/dpeic/dpeic_logements_import.h"
#include "features/dpeic/dpeic_repository.h"
#include "shared/spreadsheet_reader.h"
#include "shared/zip_writer.h"
#include "support/temp_documents.h"

namespace {

using Ligne = DpeicLogementsImport::Ligne;

QString fixture(const char* name) { return QStringLiteral(TEST_FIXTURES_DIR "/spreadsheets/") + name; }

// A workbook of one sheet; a cell holding a number is written as a number.
QString writeXlsx(const QString& path, const QList<QStringList>& rows) {
  QByteArray cells;
  for (int r = 0; r < rows.size(); ++r) {
    cells += "<row r=\"" + QByteArray::number(r + 1) + "\">";
    for (int c = 0; c < rows[r].size(); ++c) {
      if (rows[r][c].isEmpty()) continue;
      const QByteArray ref = QByteArray(1, char('A' + c)) + QByteArray::number(r + 1);
      bool number = false;
      rows[r][c].toDouble(&number);
      cells += number ? "<c r=\"" + ref + "\"><v>" + rows[r][c].toUtf8() + "</v></c>"
                      : "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + rows[r][c].toHtmlEscaped().toUtf8() +
                            "</t></is></c>";
    }
    cells += "</row>";
  }
  ZipWriter zip(path);
  zip.addBytes("xl/workbook.xml",
               "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Logements\" r:id=\"s1\"/></sheets></workbook>");
  zip.addBytes("xl/_rels/workbook.xml.rels",
               "<Relationships><Relationship Id=\"s1\" Type=\"x/worksheet\" Target=\"sheet1.xml\"/></Relationships>");
  zip.addBytes("xl/sheet1.xml", "<worksheet><sheetData>" + cells + "</sheetData></worksheet>");
  zip.commit();
  return path;
}

TEST(DpeicLogementsImportTest, ColumnsFoundByTheirHeaders) {
  QTemporaryDir dir;
  const QString path = writeXlsx(dir.filePath("lots.xlsx"),
                                 {{"Bâtiment", "N° de lot", "Niveau", "ÉTAGE", "Type de logement", "Surface Hab."},
                                  {"A", "12", "R+2", "3e", "f4", "65,5"},
                                  {"A", "", "", "", "", ""},
                                  {"A", "14", "RDC", "", "3", "1 024.5"},
                                  {"A", "15", "", "", "", "n.c."}});
  const QList<Ligne> lignes = DpeicLogementsImport::linesOf(SpreadsheetReader::firstSheet(path));
  // No door column: its cells read as empty; a row without lot nor door is skipped.
  EXPECT_EQ(lignes, (QList<Ligne>{{"12", "", "R+2", "T4", 65.5},
                                  {"14", "", "RDC", "T3", 1024.5},
                                  {"15", "", "", "", std::nullopt}}));
}

TEST(DpeicLogementsImportTest, CommittedXlsWorkbook) {
  const QList<Ligne> lignes = DpeicLogementsImport::linesOf(SpreadsheetReader::firstSheet(fixture("logements_dpeic.xls")));
  EXPECT_EQ(lignes, (QList<Ligne>{{"12", "", "R+2", "T4", 65.5},
                                  {"13", "B", "RDC", "T2", 41.25},
                                  {"", "C", "Sous-sol", "TSTUDIO", std::nullopt}}));
}

TEST(DpeicLogementsImportTest, TypesAndAreas) {
  const std::vector<std::pair<QString, QString>> types{{"f3", "T3"}, {"3", "T3"}, {"T2", "T2"}, {"", ""}, {"t1 bis", "T1 BIS"}};
  for (const auto& [in, out] : types) EXPECT_EQ(DpeicLogementsImport::typologieOf(in), out) << in.toStdString();
  EXPECT_EQ(DpeicLogementsImport::surfaceOf("65,5"), 65.5);
  EXPECT_EQ(DpeicLogementsImport::surfaceOf(" 1 024,5 "), 1024.5);
  EXPECT_EQ(DpeicLogementsImport::surfaceOf(""), std::nullopt);
  EXPECT_EQ(DpeicLogementsImport::surfaceOf("inf"), std::nullopt);
}

class DpeicImportIntoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2026/IMP");
    repo = std::make_unique<DpeicRepository>(dossier);
  }
  TempDocuments docs;
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<DpeicRepository> repo;
};

TEST_F(DpeicImportIntoTest, TwiceAppendsAndContinuesTheOrder) {
  const QList<Ligne> lignes{{"12", "", "R+2", "T4", 65.5}, {"13", "B", "Combles", "T2", std::nullopt}};
  EXPECT_EQ(DpeicLogementsImport::importInto(*repo, lignes), 2);
  EXPECT_EQ(DpeicLogementsImport::importInto(*repo, lignes), 2);
  const std::vector<SqlRow> rows = repo->logements();
  ASSERT_EQ(rows.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[i].value("ordre").toInt(), i);
  const SqlRow& first = rows[0];
  EXPECT_EQ(first.value("numero_lot").toString(), "12");
  EXPECT_EQ(first.value("etage").toString(), "R+2");
  EXPECT_EQ(first.value("niveau_numerique").toInt(), 2);
  EXPECT_EQ(first.value("typologie").toString(), "T4");
  EXPECT_EQ(first.value("surface").toDouble(), 65.5);
  EXPECT_TRUE(rows[1].value("niveau_numerique").isNull());
  EXPECT_TRUE(rows[1].value("surface").isNull());
  EXPECT_EQ(rows[2].value("numero_lot").toString(), "12");
}

TEST_F(DpeicImportIntoTest, AFailureHalfwayLeavesNoDwelling) {
  repo->insert(DpeicRepository::kLogements, {{"numero_lot", "1"}});
  // The third insert breaks: the two before it go back with it.
  dossier->db().exec(
      "CREATE TRIGGER casse BEFORE INSERT ON logements_dpeic WHEN NEW.numero_lot = 'X' "
      "BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  const QList<Ligne> lignes{{"2", "", "", "", {}}, {"3", "", "", "", {}}, {"X", "", "", "", {}}};
  EXPECT_THROW(DpeicLogementsImport::importInto(*repo, lignes), SqliteError);
  const std::vector<SqlRow> rows = repo->logements();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value("numero_lot").toString(), "1");
}

}  // namespace
