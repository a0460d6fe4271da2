/*
 * Checks the XML text built by LicielExportService and the Windows-1252 bytes it becomes. These
 * are two steps: the document functions return escaped text with \r between lines, and
 * encodeWindows1252 then turns such text into bytes. The first two tests chain both and compare
 * whole outputs, and others call one step alone. Index, component key and file name helpers are
 * checked last.
 */
#include <gtest/gtest.h>

#include "features/missions/exports/liciel_export_service.h"
#include "shared/clock.h"

namespace {

QByteArray bytes(const char* s) { return QByteArray(s); }

TEST(LicielXmlTest, ListDocumentGoldenBytes) {
  const QList<XmlRow> rows = {
      {{"LiColonne_Local", QString::fromUtf8("Séjour & cuisine")}, {"LiColonne_Prix", QString::fromUtf8("12 €")}},
      {{"LiColonne_Local", "Chambre <1>"}, {"LiColonne_Prix", ""}}};
  const QByteArray out = LicielExportService::encodeWindows1252(
      LicielExportService::xmlListDocument("LiTable_General_Pieces_Toutes", "LiItem_table_General_Pieces_Toutes", rows));
  const QByteArray expected = bytes(
      "<LiTable_General_Pieces_Toutes>\r"
      "     <LiItem_table_General_Pieces_Toutes>\r"
      "          <LiColonne_Local>S\xE9jour &amp; cuisine</LiColonne_Local>\r"
      "          <LiColonne_Prix>12 \x80</LiColonne_Prix>\r"
      "     </LiItem_table_General_Pieces_Toutes>\r"
      "     <LiItem_table_General_Pieces_Toutes>\r"
      "          <LiColonne_Local>Chambre &lt;1&gt;</LiColonne_Local>\r"
      "          <LiColonne_Prix></LiColonne_Prix>\r"
      "     </LiItem_table_General_Pieces_Toutes>\r"
      "</LiTable_General_Pieces_Toutes>");
  EXPECT_EQ(out, expected);
  EXPECT_FALSE(out.contains('\n'));
}

TEST(LicielXmlTest, SingleDocumentGoldenBytes) {
  // Quotes become &quot; but the apostrophe stays as it is, and the \r\n inside a value is kept
  // whole, unlike the lone \r between lines.
  const XmlRow row = {{"LiColonne_Doc_Remis", QString::fromUtf8("Néant")},
                      {"LiColonne_Observation", QString::fromUtf8("l'œil \"vu\"\r\n[Photos : a.jpg]")}};
  // The literal is cut after \xE9 because a hex escape takes every hex digit that follows: the a
  // of "ant" would join it.
  EXPECT_EQ(LicielExportService::encodeWindows1252(LicielExportService::xmlSingleDocument("LiTable_Z_Gaz_General", row)),
            bytes("<LiTable_Z_Gaz_General>\r"
                  "     <LiColonne_Doc_Remis>N\xE9" "ant</LiColonne_Doc_Remis>\r"
                  "     <LiColonne_Observation>l'\x9Cil &quot;vu&quot;\r\n[Photos : a.jpg]</LiColonne_Observation>\r"
                  "</LiTable_Z_Gaz_General>"));
}

TEST(LicielXmlTest, EmptyDocumentsKeepTheirTwoSeparators) {
  // One \r follows the opening tag and one precedes the closing tag, with nothing between them
  // when there are no rows.
  EXPECT_EQ(LicielExportService::xmlListDocument("LiTable_Z_Gaz", "LiItem_table_Z_Gaz", {}),
            "<LiTable_Z_Gaz>\r\r</LiTable_Z_Gaz>");
  EXPECT_EQ(LicielExportService::xmlSingleDocument("LiTable_Z_Gaz_General2", {}),
            "<LiTable_Z_Gaz_General2>\r\r</LiTable_Z_Gaz_General2>");
}

TEST(LicielXmlTest, ElementAloneHasNoOuterSeparator) {
  // Text that already looks escaped is escaped again, so a reader of the XML gets back the literal
  // &amp; that was given.
  EXPECT_EQ(LicielExportService::xmlElement("LiItem", {{"A", "&amp;"}}),
            "     <LiItem>\r          <A>&amp;amp;</A>\r     </LiItem>");
}

TEST(LicielXmlTest, Windows1252Bytes) {
  struct Case {
    QString text;
    QByteArray bytes;
  };
  // A character with no byte of its own and no wording gives one ? per UTF-16 unit: Ā is one unit,
  // the emoji a surrogate pair and so two.
  const Case cases[] = {
      {QString::fromUtf8("é"), bytes("\xE9")},
      {QString::fromUtf8("€"), bytes("\x80")},
      {QString::fromUtf8("œ"), bytes("\x9C")},
      {QString::fromUtf8("’"), bytes("\x92")},
      {QString::fromUtf8("Ÿ"), bytes("\x9F")},
      {QString::fromUtf8("Ā"), bytes("?")},
      {QString::fromUtf8("😀"), bytes("??")},
      {QString(QChar(0x81)), bytes("\x81")},
      {QString::fromUtf8("a'b"), bytes("a'b")},
      // Signs the code page lacks are written in words.
      {QString::fromUtf8("≤ 30 mA"), bytes("inf\xE9rieur ou \xE9gal \xE0 30 mA")},
      {QString::fromUtf8("≥ 50"), bytes("sup\xE9rieur ou \xE9gal \xE0 50")},
      {QString::fromUtf8("24\u202f000"), bytes("24\xA0" "000")},
  };
  for (const Case& c : cases) EXPECT_EQ(LicielExportService::encodeWindows1252(c.text), c.bytes) << c.text.toStdString();
  EXPECT_EQ(LicielExportService::encodeWindows1252(QString::fromUtf8("x😀y")).size(), 4);
}

TEST(LicielXmlTest, IndexAndComponentKey) {
  EXPECT_EQ(LicielExportService::padIndex(7), "00007");
  EXPECT_EQ(LicielExportService::padIndex(123456), "123456");
  Clock::setFixed(QDateTime(QDate(2025, 3, 14), QTime(9, 30, 5)));
  EXPECT_EQ(LicielExportService::generateClefComposant(3), "2025_03_14_09_30_05_000003");
  // Clock keeps its setting between tests; the checks above are EXPECT, so this line runs even
  // when one fails.
  Clock::setNow({});
}

TEST(LicielXmlTest, ExportFileNameKeepsOnlySafeCharacters) {
  EXPECT_EQ(LicielExportService::exportFileName("MIS 2025/12"), "Export_MIS_2025_12.zip");
  EXPECT_EQ(LicielExportService::exportFileName(QString::fromUtf8("Réf-1_a")), "Export_R_f-1_a.zip");
}

}  // namespace
