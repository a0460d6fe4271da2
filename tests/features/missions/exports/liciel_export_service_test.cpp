/*
 * Exercises the export of a property survey dossier to a Liciel zip package: the XML tables, the
 * photos packed beside them and the grids that drive both. The fixture opens a real dossier
 * database in a temporary folder. Tests insert survey rows by SQL, read them back through
 * readDossier, pass the result to a table builder and compare columns picked out of the XML by
 * regular expression. Most of these tests use a small hand-written grid set, so the expected row
 * numbers can be counted from it. The last two load the bundled grids, to check that their codes
 * agree and that real anomalies come out once. The clock is fixed for the fixture's tests because
 * exported values contain the current time.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "data/dossier/dossier_db.h"
#include "features/missions/exports/liciel_export_service.h"
#include "shared/asset_bundle.h"
#include "shared/clock.h"
#include "support/temp_documents.h"
#include "support/zip_contents.h"

namespace {

using Item = QMap<QString, QString>;

// The columns of each item (or of the single document) of a table, values still escaped.
QList<Item> items(const QString& document) {
  // The back-reference \1 ends a match only at the closing tag of the same name, so an item is not
  // cut short at the end of one of its columns. The dot must match line breaks too, since items
  // span lines and observations contain \r\n.
  static const QRegularExpression itemRe("<(LiItem_\\w+)>(.*?)</\\1>", QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression colRe("<(LiColonne_\\w+)>(.*?)</\\1>", QRegularExpression::DotMatchesEverythingOption);
  const auto columns = [](const QString& text) {
    Item item;
    for (auto it = colRe.globalMatch(text); it.hasNext();) {
      const auto m = it.next();
      // A column name repeated within an item would overwrite the earlier value, so the size of an
      // Item counts distinct names.
      item.insert(m.captured(1), m.captured(2));
    }
    return item;
  };
  QList<Item> out;
  for (auto it = itemRe.globalMatch(document); it.hasNext();) out << columns(it.next().captured(2));
  // A document with no LiItem element is read as one item. An empty table therefore gives a list
  // of one empty Item, not an empty list, which is why tests of empty tables compare the raw text
  // instead.
  if (out.isEmpty()) out << columns(document);
  return out;
}

Json parse(const char* text) { return Json::parse(text); }

// Small grids that show each rule: a compensating measure, a gas control whose anomaly
// answer is "N", a heading row, a row found through the index table.
LicielExportService service() {
  // The four arguments are, in order, the electricity rows, the gas rows with their code index,
  // the gas grid and the appliance controls. Tests address rows by position, so adding or moving a
  // template row shifts their expectations. Some values vary on purpose: an index is a number or a
  // string, the last electricity row has no code, the heading row shares the code G.1 with a real
  // row, and group C2 has no controls.
  return LicielExportService::fromAssets(parse(R"({"ELEC_DETAIL_TEMPLATE": [
      {"_appCode": "E.1.a", "LiColonne_Type": "B1", "LiColonne_Points_a_verifier": "Terre présente", "LiColonne_Index": 11, "LiColonne_Index_classement": "001"},
      {"_appCode": "E.1.mc", "LiColonne_Type": "B1", "LiColonne_Points_a_verifier": "Mesure compensatoire", "LiColonne_Index": "12", "LiColonne_Index_classement": "002", "_isMesureCompensatoire": true, "_compenseCodes": ["E.1.a"]},
      {"_appCode": "E.2.a", "LiColonne_Type": "B2", "LiColonne_Points_a_verifier": "Différentiel", "LiColonne_Index": "21", "LiColonne_Index_classement": "003"},
      {"_appCode": "E.3.a", "LiColonne_Type": "B3", "LiColonne_Points_a_verifier": "Zones", "LiColonne_Index": "31", "LiColonne_Index_classement": "004"},
      {"LiColonne_Type": "B4", "LiColonne_Points_a_verifier": "Sans code", "LiColonne_Index": "41"}]})"),
                                         parse(R"({"GAZ_DETAIL_TEMPLATE": [
      {"_isHeader": true, "_appCode": "G.1", "LiColonne_Type": "C.1", "LiColonne_Points_a_verifier": "Tuyauteries", "LiColonne_Danger": "", "LiColonne_Index": "100"},
      {"_appCode": "G.1", "LiColonne_Type": "C.1", "LiColonne_Points_a_verifier": "Matériau adapté", "LiColonne_Danger": "A1", "LiColonne_Index": "101"},
      {"LiColonne_Type": "C.1", "LiColonne_Points_a_verifier": "Corrosion", "LiColonne_Danger": "A2", "LiColonne_Index": "102"},
      {"_appCode": "D.1", "LiColonne_Type": "App", "LiColonne_Points_a_verifier": "Conduit", "LiColonne_Danger": "A2", "LiColonne_Index": "201"}],
      "GAZ_CODE_TO_INDEX": {"G.1": "101", "G.2": 102, "D.1": "201"}})"),
                                         parse(R"({"NFP45500_GRID": [{"id": "C1", "controles": [
      {"code": "G.1", "sens_anomalie": "N"}, {"code": "G.2", "sens_anomalie": "O"}]}, {"id": "C2"}]})"),
                                         parse(R"({"APPAREILS_GAZ_DEFINITIONS": [{"type": "Chaudière murale", "sections": [
      {"nom": "Raccordement", "controles": [{"code": "D.1", "sens_anomalie": "N"}]}]}]})"));
}

// Gives each test an empty dossier of its own, helpers that insert one survey row each, and a
// fixed time.
class LicielExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shows up in the output in two forms: 2025_03_14_09_30_05_000000 in the component key and
    // 14032025_093005 in a boiler reference.
    Clock::setFixed(QDateTime(QDate(2025, 3, 14), QTime(9, 30, 5)));
    dossier = DossierDb::open(docs.root(), "dossiers/2025/MIS-1");
  }
  // The clock is set through static calls, so a fixed time would otherwise outlast the fixture and
  // reach later tests.
  void TearDown() override { Clock::setNow({}); }

  SqliteDb& db() { return dossier->db(); }

  // A photo file under the mission's folder; returns its stored path.
  std::string photo(const QString& name, const QByteArray& bytes = "jpeg-bytes") {
    // The path is stored relative to the documents root, as the database columns hold it, while
    // the file itself is written under the temporary root. QFile closes on leaving the function,
    // so the bytes are on disk before the caller uses the path.
    const QString relative = "dossiers/2025/MIS-1/photos/" + name;
    QDir().mkpath(docs.path("dossiers/2025/MIS-1/photos"));
    QFile f(docs.path(relative));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return relative.toStdString();
  }

  // The id is fixed, so a test that loops over several cases deletes the row before calling this
  // again.
  void elec(const Json& points, int alimentee = 1) {
    db().execute("INSERT INTO diag_electricite (id, updated_at, points_controle, installation_alimentee, numero_compteur) "
                 "VALUES ('e1', 'now', ?, ?, '123')",
                 {json::dump(points), alimentee});
  }
  // The stray spaces around the first and last name are deliberate: the holder's name is expected
  // as "Ana Dupré". The tank is recorded for each gas type, natural gas included.
  void gaz(const Json& points, const QString& typeGaz = "naturel") {
    db().execute("INSERT INTO diag_gaz (id, updated_at, points_controle, type_gaz, gpl_recipient, titulaire_prenom, "
                 "titulaire_nom) VALUES ('g1', 'now', ?, ?, 'citerne', ' Ana', 'Dupré ')",
                 {json::dump(points), typeGaz});
  }
  // The double space in the make checks how the boiler reference is cleaned. The room is always
  // p1, which has a name only in tests that insert that room.
  void appareil(const QString& id, const Json& photos, const Json& controls, const QString& description = QStringLiteral("")) {
    db().execute("INSERT INTO gaz_appareils (id, updated_at, type_appareil, marque, modele, description, "
                 "localisation_piece_id, photos, controles_json) VALUES (?, 'now', 'Chaudière murale', 'De  Dietrich', "
                 "'MS 24', ?, 'p1', ?, ?)",
                 {id, description, json::dump(photos), json::dump(controls)});
  }

  // Declared before the dossier so that it is destroyed after it: members go in reverse order, and
  // the fixture lets go of the database before the temporary folder object ends.
  TempDocuments docs;
  std::shared_ptr<DossierDb> dossier;
};

// Puts photos at each level (electricity point, gas point, appliance, appliance control, meter)
// and mixes in entries that must leave no member: an empty path, a missing file and files outside
// the missions' folders.
TEST_F(LicielExportTest, PackageMembersInOrderWithPhotos) {
  // The empty level is exported as "Rez de chaussée", and the accents in both values serve the
  // encoding checks below.
  db().execute("INSERT INTO pieces_mesures (id, updated_at, nom, niveau) VALUES ('p1', 'now', 'Séjour', '')");
  // Of the three entries only the first is packed, and its extension JPEG becomes jpg in the
  // member name.
  elec(Json::array({{{"code", "E.1.a"}, {"statut", "N"}, {"photos", {photo("IMG_1.JPEG"), "", "rapports/x.png"}}}}));
  gaz(Json::array({{{"code", "G.1"}, {"statut", "O"}, {"photos", {photo("g.webp")}}}}));
  // Characters that do not suit a file name become underscores, so "A 1" gives A_1 and "D.1" gives
  // D_1. The control's photo has no extension and is packed as jpg.
  appareil("A 1", {photo("app.png")}, Json::array({{{"code", "D.1"}, {"photos", {photo("ctl")}}}}));
  db().execute("UPDATE diag_gaz SET photo_compteur = ?, photo_compteur_pres = 'dossiers/2025/MIS-1/photos/gone.jpg'",
               {QString::fromStdString(photo("meter.HEIC"))});
  // Files that exist but lie outside the missions' folders never travel.
  QFile outside(docs.path("rapports/x.png"));
  // The file has to exist before the export runs. Otherwise its absence from the package would
  // only show that there was nothing to read, not that its place ruled it out.
  QDir().mkpath(docs.path("rapports"));
  outside.open(QIODevice::WriteOnly);
  outside.write("secret");
  outside.close();
  // Starts with the right folder name but resolves outside it, so a plain prefix test on the
  // stored path would let it through.
  db().execute("UPDATE diag_electricite SET photo_compteur = 'dossiers/../rapports/x.png'");

  // The space and the slash in the reference both become underscores. A slash kept as is would
  // name a subfolder of exports.
  const QString file = service().createExport(docs.root(), *dossier, "MIS 2025/12");
  EXPECT_EQ(file, docs.path("exports/Export_MIS_2025_12.zip"));
  const auto members = readZip(file);
  EXPECT_EQ(zipNames(members), (QStringList{"Dossier_Terrain.xml",
                                            "XML/Table_General_Pieces_Toutes.xml",
                                            "XML/Table_Z_Elec_General.xml",
                                            "XML/Table_Z_Elec_Reperage_Arrete.xml",
                                            "XML/Table_Z_Elec.xml",
                                            "XML/Table_Z_Gaz_General.xml",
                                            "XML/Table_Z_Gaz_General2.xml",
                                            "XML/Table_Z_Gaz_Appareil.xml",
                                            "XML/Table_Z_Gaz.xml",
                                            "Photos/photo_elec_E_1_a_0.jpg",
                                            "Photos/photo_gaz_G_1_0.webp",
                                            "Photos/photo_appareil_A_1_0.png",
                                            "Photos/photo_appareil_A_1_D_1_0.jpg",
                                            "Photos/photo_compteur_gaz.heic"}));
  // One marker file, eight tables and five photos. This is an ASSERT because the lines below index
  // into the list and would run past its end if members were missing.
  ASSERT_EQ(members.size(), 14u);
  EXPECT_EQ(members[0].bytes, QByteArray("\"\""));
  EXPECT_EQ(members[9].bytes, QByteArray("jpeg-bytes"));
  EXPECT_TRUE(members[9].stored);
  // Each table is the Windows-1252 form of its document.
  const LicielDossierData data = LicielExportService::readDossier(db());
  // Building the tables a second time gives the same bytes only because the clock is fixed and the
  // database has not changed since the export.
  const auto tables = service().buildTables(data);
  // Table i is member i + 1, since member 0 is Dossier_Terrain.xml. The first photo is therefore
  // member 9.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(members[size_t(i) + 1].bytes, LicielExportService::encodeWindows1252(tables[i].second)) << i;
  // In Windows-1252 é is the single byte E9, where UTF-8 would take two bytes.
  EXPECT_TRUE(members[1].bytes.contains("<LiColonne_Local>S\xE9jour</LiColonne_Local>"));
  // The literal is split after \xE9 because the next letter, e, is a hexadecimal digit and would
  // be read as part of the escape. "S\xE9jour" above needs no split, as j is not one.
  EXPECT_TRUE(members[1].bytes.contains("<LiColonne_Batiment>Rez de chauss\xE9" "e</LiColonne_Batiment>"));
  EXPECT_TRUE(members[1].bytes.contains("<LiColonne_ClefComposant>2025_03_14_09_30_05_000000</LiColonne_ClefComposant>"));
}

TEST_F(LicielExportTest, ExistingPackageIsReplaced) {
  QDir().mkpath(docs.path("exports"));
  QFile old(docs.path("exports/Export_R.zip"));
  old.open(QIODevice::WriteOnly);
  old.write("old bytes");
  old.close();
  service().createExport(docs.root(), *dossier, "R");
  // The old content was not a zip at all, so reading nine members (the marker and eight tables,
  // with no photos) shows that it was replaced, not appended to.
  EXPECT_EQ(readZip(docs.path("exports/Export_R.zip")).size(), 9u);
}

// With no survey rows the detail tables still follow the template, and the general tables still
// give their full set of columns with default values.
TEST_F(LicielExportTest, MissionWithoutSurveysStillGivesEveryTable) {
  const LicielDossierData data = LicielExportService::readDossier(db());
  const LicielExportService s = service();
  const QList<Item> elecRows = items(s.buildElecDetailXml(data));
  ASSERT_EQ(elecRows.size(), 5);
  for (const Item& row : elecRows) {
    // An unanswered point has all four answer columns at "0", so it does not pass for "not
    // applicable" or "not visible".
    for (const char* col : {"LiColonne_Oui", "LiColonne_Non", "LiColonne_Neant", "LiColonne_NonVisible"})
      EXPECT_EQ(row.value(col), "0") << col;
    EXPECT_EQ(row.value("LiColonne_Localisation"), QString::fromUtf8("Général"));
  }
  // The template holds this index as a number and the others as strings; both come out as plain
  // digits. The last row has no ranking index, which is exported as the word null.
  EXPECT_EQ(elecRows[0].value("LiColonne_Index"), "11");
  EXPECT_EQ(elecRows[4].value("LiColonne_Index_classement"), "null");
  EXPECT_EQ(items(LicielExportService::buildElecGeneralXml(data))[0].value("LiColonne_Install_elec"), "NON");
  const Item gazGeneral = items(LicielExportService::buildGazGeneralXml(data))[0];
  EXPECT_EQ(gazGeneral.value("LiColonne_Nature_gaz"), "Gaz naturel");
  EXPECT_EQ(gazGeneral.value("LiColonne_Recipient_contenant_gaz"), QString::fromUtf8("Pas de récipient"));
  EXPECT_EQ(gazGeneral.value("LiColonne_Tutulaire1"), "");
  EXPECT_EQ(gazGeneral.value("LiColonne_Type_batiment"), "");
  // The column counts pin the layout of the general tables: a column dropped or added fails here
  // even if no other test reads it.
  EXPECT_EQ(gazGeneral.size(), 58);
  EXPECT_EQ(items(LicielExportService::buildElecGeneralXml(data))[0].size(), 35);
  // Compared as text because items() would return one empty item for a table without rows.
  EXPECT_EQ(LicielExportService::buildPiecesXml(data),
            "<LiTable_General_Pieces_Toutes>\r\r</LiTable_General_Pieces_Toutes>");
  EXPECT_EQ(s.buildGazAppareilXml(data), "<LiTable_Z_Gaz_Appareil>\r\r</LiTable_Z_Gaz_Appareil>");
}

// E.1.mc lists E.1.a among the codes it compensates. When the measure is answered "O", the failed
// point E.1.a drops from Non "1" to "0" and is marked as compensated. With "N" or "SO" the anomaly
// stands. The observation is kept in each case.
TEST_F(LicielExportTest, ElectricityAnswersAndCompensatingMeasure) {
  struct Case {
    const char* measure;
    const char* non;
    const char* compensatoire;
  };
  for (const Case& c : {Case{"O", "0", "1"}, Case{"N", "1", ""}, Case{"SO", "1", ""}}) {
    db().execute("DELETE FROM diag_electricite");
    elec(Json::array({{{"code", "E.1.a"}, {"statut", "N"}, {"observations", "Pas de terre"}},
                      {{"code", "E.1.mc"}, {"statut", c.measure}},
                      {{"code", "E.2.a"}, {"statut", "SO"}},
                      {{"code", "E.3.a"}, {"statut", "NV"}}}));
    const QList<Item> rows = items(service().buildElecReperageXml(LicielExportService::readDossier(db())));
    EXPECT_EQ(rows[0].value("LiColonne_Non"), c.non) << c.measure;
    EXPECT_EQ(rows[0].value("LiColonne_M_compensatoires"), c.compensatoire) << c.measure;
    // A compensated point is no anomaly: no anomaly wording.
    EXPECT_EQ(rows[0].value("LiColonne_Libelle_Anomalie_Manuel"),
              QString(c.non) == "1" ? QString::fromUtf8("Anomalie relevée sur le point de contrôle : Terre présente")
                                  : QString())
        << c.measure;
    EXPECT_EQ(rows[0].value("LiColonne_Observation"), "Pas de terre");
  }
  // Uses the row left by the last pass of the loop, where the measure was "SO". That is why its
  // own row, rows[1], has Oui at "0".
  const QList<Item> rows = items(service().buildElecReperageXml(LicielExportService::readDossier(db())));
  EXPECT_EQ(rows[2].value("LiColonne_Neant"), "1");
  EXPECT_EQ(rows[3].value("LiColonne_NonVisible"), "1");
  EXPECT_EQ(rows[1].value("LiColonne_Oui"), "0");
  EXPECT_EQ(items(LicielExportService::buildElecGeneralXml(LicielExportService::readDossier(db())))[0].value(
                "LiColonne_Install_elec"),
            "OUI");
}

// A point's rooms may be recorded as an id, a name or free text. Here r1 is looked up and becomes
// Cuisine, while Cave matches no room and is kept as written.
TEST_F(LicielExportTest, RoomsAndPhotoNamesOfElectricityPoints) {
  db().execute("INSERT INTO pieces (id, niveau_id, nom) VALUES ('r1', 'n1', 'Cuisine')");
  db().execute("INSERT INTO pieces_mesures (id, updated_at, nom) VALUES ('r2', 'now', 'Salon')");
  elec(Json::array({{{"code", "E.1.a"},
                     {"statut", "N"},
                     {"pieces", {"r1", "Cave", "Salon"}},
                     {"photos", {photo("a.jpg"), photo("b.bin")}},
                     {"observations", ""}},
                    {{"code", "E.2.a"}, {"statut", "O"}, {"observations", "ok"}, {"photos", {photo("c.png")}}}}));
  const QList<Item> rows = items(service().buildElecDetailXml(LicielExportService::readDossier(db())));
  EXPECT_EQ(rows[0].value("LiColonne_Localisation"), "Cuisine, Cave, Salon") << "a room not described, as recorded";
  // Names are numbered from 0 within each point, matching the members of the Photos folder, and
  // the extension bin becomes jpg. With an empty observation the photo list stands alone; in the
  // row below, a line break separates it from the text.
  EXPECT_EQ(rows[0].value("LiColonne_Observation"), "[Photos : photo_elec_E_1_a_0.jpg, photo_elec_E_1_a_1.jpg]");
  EXPECT_EQ(rows[2].value("LiColonne_Observation"), "ok\r\n[Photos : photo_elec_E_2_a_0.png]");
  EXPECT_EQ(rows[2].value("LiColonne_Localisation"), QString::fromUtf8("Général"));
  // The same point listed three rooms in the detail table, but this table gives the general
  // location whatever rooms were recorded.
  const QList<Item> reperage = items(service().buildElecReperageXml(LicielExportService::readDossier(db())));
  EXPECT_EQ(reperage[0].value("LiColonne_Localisation"), QString::fromUtf8("Général"));
}

// Oui and Non state conformity, not the answer given. G.1 is an anomaly when answered "N", so "N"
// gives Non. G.2 is an anomaly when answered "O", so there "O" gives Non. "NV" and "SO" both count
// as not applicable, and an unknown answer such as "X" leaves the three columns at "0" and the
// result blank.
TEST_F(LicielExportTest, GasAnswersFollowTheAnomalyDirection) {
  struct Case {
    const char* statut;
    const char* oui;
    const char* non;
    const char* neant;
    const char* resultat;
  };
  // G.1 is an anomaly when answered "N".
  for (const Case& c : {Case{"N", "0", "1", "0", "Non"}, Case{"O", "1", "0", "0", "Oui"},
                        Case{"NV", "0", "0", "1", "S.O."}, Case{"SO", "0", "0", "1", "S.O."},
                        Case{"X", "0", "0", "0", ""}}) {
    db().execute("DELETE FROM diag_gaz");
    gaz(Json::array({{{"code", "G.1"}, {"statut", c.statut}}, {{"code", "G.2"}, {"statut", "O"}}}));
    const QList<Item> rows = items(service().buildGazDetailXml(LicielExportService::readDossier(db())));
    // Without any appliance the row for D.1 is still there once, so the table has exactly the
    // template's four rows.
    ASSERT_EQ(rows.size(), 4);
    // The heading carries the same code as the row below it, yet must not take that row's answer.
    // Joining the three columns checks them in one comparison.
    EXPECT_EQ(rows[0].value("LiColonne_Oui") + rows[0].value("LiColonne_Non") + rows[0].value("LiColonne_Neant"),
              "000");  // heading row
    EXPECT_EQ(rows[0].value("LiColonne_Resultats"), "");
    EXPECT_EQ(rows[1].value("LiColonne_Oui"), c.oui) << c.statut;
    EXPECT_EQ(rows[1].value("LiColonne_Non"), c.non) << c.statut;
    EXPECT_EQ(rows[1].value("LiColonne_Neant"), c.neant) << c.statut;
    EXPECT_EQ(rows[1].value("LiColonne_Resultats"), c.resultat) << c.statut;
    // G.2 (found through its index, anomaly when "O") answered "O".
    EXPECT_EQ(rows[2].value("LiColonne_Non"), "1");
    EXPECT_EQ(rows[2].value("LiColonne_Resultats"), "Non");
    // The danger class comes from the template row, as the recorded answer holds none.
    EXPECT_EQ(rows[2].value("LiColonne_Danger"), "A2");
  }
}

// Counterpart of the defaults seen without a survey: the tank is named and the two gas type flags
// swap over. The supply point number goes to the second general table, not the first.
TEST_F(LicielExportTest, GasGeneralForLpg) {
  gaz(Json::array(), "gpl");
  db().execute("UPDATE diag_gaz SET type_batiment = 'appartement', numero_pce = 'PCE-9'");
  const LicielDossierData data = LicielExportService::readDossier(db());
  const Item g = items(LicielExportService::buildGazGeneralXml(data))[0];
  EXPECT_EQ(g.value("LiColonne_Nature_gaz"), "GPL");
  EXPECT_EQ(g.value("LiColonne_Recipient_contenant_gaz"), "Citerne");
  EXPECT_EQ(g.value("LiColonne_Gaz_naturel"), "0");
  EXPECT_EQ(g.value("LiColonne_GPL"), "1");
  EXPECT_EQ(g.value("LiColonne_Type_batiment"), "Habitation (appartement)");
  EXPECT_EQ(g.value("LiColonne_Tutulaire1"), QString::fromUtf8("Ana Dupré"));
  EXPECT_EQ(items(LicielExportService::buildGazGeneral2Xml(data))[0].value("LiColonne_Tutulaire_num_enregistrement"),
            "PCE-9");
}

// Two appliances of the same type answer the same control differently, so any mixing of their
// answers, photos or observations shows.
TEST_F(LicielExportTest, AppliancesAndTheirControls) {
  db().execute("INSERT INTO pieces (id, niveau_id, nom) VALUES ('p1', 'n1', 'Cuisine')");
  gaz(Json::array());
  appareil("a1", {photo("one.jpg")}, Json::array({{{"code", "D.1"}, {"statut", "O"}, {"observations", "premier"},
                                                   {"photos", {photo("c1.jpg")}}}}));
  appareil("a2", {photo("x.jpg"), photo("y.jpg"), photo("z.jpg")},
           Json::array({{{"code", "D.1"}, {"statut", "N"}, {"observations", "second"}, {"photos", {photo("c2.jpg")}}}}),
           "Vue\u00e9");
  const LicielDossierData data = LicielExportService::readDossier(db());
  const QList<Item> apps = items(service().buildGazAppareilXml(data));
  ASSERT_EQ(apps.size(), 2);
  EXPECT_EQ(apps[0].value("LiColonne_Localisation"), "Cuisine");
  // A single appliance photo goes in its own column and is left out of the extra information,
  // which then lists only the photos of the controls. With three photos, as for a2, the extra
  // information names them all after the description.
  EXPECT_EQ(apps[0].value("LiColonne_Photo"), "photo_appareil_a1_0.jpg");
  EXPECT_EQ(apps[0].value("LiColonne_Informations_Sup"), QString::fromUtf8("Photos contrôles : photo_appareil_a1_D_1_0.jpg"));
  // D.1 is an anomaly when answered "N", so a1 with "O" conforms and a2 with "N" does not.
  EXPECT_EQ(apps[0].value("LiColonne_Resultats"), "Conforme");
  // Joins type, make and model with underscores, then two underscores and the fixed date and time.
  // The double space in the make gives a single underscore.
  EXPECT_EQ(apps[0].value("LiColonne_Reference_chaudiere"),
            QString::fromUtf8("Chaudière_murale_De_Dietrich_MS_24__14032025_093005"));
  EXPECT_EQ(apps[1].value("LiColonne_Resultats"), "Non conforme");
  EXPECT_EQ(apps[1].value("LiColonne_Informations_Sup"),
            QString::fromUtf8("Vueé\r\nPhotos appareil : photo_appareil_a2_0.jpg, photo_appareil_a2_1.jpg, "
                              "photo_appareil_a2_2.jpg\r\nPhotos contrôles : photo_appareil_a2_D_1_0.jpg"));
  // Each appliance's check is a row of its own: a hob that is fine beside a cooker whose
  // check fails still exports the cooker's anomaly.
  const QList<Item> detail = items(service().buildGazDetailXml(data));
  // Three template rows plus the D.1 row repeated for each appliance: 3 + 2 = 5. The repeats
  // follow the order of the appliances and both keep the index 201.
  ASSERT_EQ(detail.size(), 5);
  EXPECT_EQ(detail[3].value("LiColonne_Oui"), "1");
  EXPECT_EQ(detail[3].value("LiColonne_Non"), "0");
  EXPECT_EQ(detail[3].value("LiColonne_Appareil"), QString::fromUtf8("Chaudière murale"));
  EXPECT_EQ(detail[3].value("LiColonne_Localisation"), "Cuisine");
  EXPECT_EQ(detail[3].value("LiColonne_Observation"), "premier\r\n[Photos : photo_appareil_a1_D_1_0.jpg]");
  EXPECT_EQ(detail[4].value("LiColonne_Non"), "1");
  EXPECT_EQ(detail[4].value("LiColonne_Observation"), "second\r\n[Photos : photo_appareil_a2_D_1_0.jpg]");
  EXPECT_EQ(detail[4].value("LiColonne_Index"), "201");
}

TEST_F(LicielExportTest, UnreadableColumnsCountAsEmpty) {
  db().execute("INSERT INTO diag_electricite (id, updated_at, points_controle) VALUES ('e1', 'now', '{not json')");
  // Two kinds of bad column: '[' is not valid JSON, while '5' is valid but not a list. Both must
  // read as no entries.
  db().execute("INSERT INTO gaz_appareils (id, updated_at, photos, controles_json) VALUES ('a', 'now', '[', '5')");
  // A dossier database that lacks this table altogether must still be readable and exportable.
  db().execute("DROP TABLE pieces_mesures");
  const LicielDossierData data = LicielExportService::readDossier(db());
  EXPECT_TRUE(data.elecPoints.empty());
  EXPECT_TRUE(data.photos.names.isEmpty());
  // With no readable control there is no verdict, so the result is blank and not "Conforme".
  EXPECT_EQ(items(service().buildGazAppareilXml(data))[0].value("LiColonne_Resultats"), "");
  EXPECT_NO_THROW(service().createExport(docs.root(), *dossier, "R"));
}

// Guards the data files, not the code: a code misspelt in one asset would leave its answer without
// a row in the export. It needs no dossier, so it does not use the fixture.
TEST(LicielAssetsTest, BundledGridsLoadAndTheirCodesAgree) {
  EXPECT_NO_THROW(LicielExportService::load());
  QSet<QString> gridCodes;
  const Json grid = AssetBundle::json(LicielExportService::kGazGridAsset);
  const Json appareils = AssetBundle::json(LicielExportService::kAppareilsAsset);
  const Json elec = AssetBundle::json(LicielExportService::kElecTemplatesAsset);
  for (const Json& group : grid.at("NFP45500_GRID"))
    for (const Json& c : group.at("controles")) gridCodes.insert(json::qstr(c.at("code")));
  for (const Json& def : appareils.at("APPAREILS_GAZ_DEFINITIONS"))
    for (const Json& section : def.at("sections"))
      for (const Json& c : section.at("controles")) gridCodes.insert(json::qstr(c.at("code")));
  const Json gaz = AssetBundle::json(LicielExportService::kGazTemplatesAsset);
  QSet<QString> indexed;
  for (const auto& [code, index] : gaz.at("GAZ_CODE_TO_INDEX").items()) {
    // Checks each code on its own to name the faulty one in the message; the set comparison
    // further down also catches controls that the index lacks.
    EXPECT_TRUE(gridCodes.contains(json::qstr(code))) << code;
    indexed.insert(json::qstr(code));
  }
  for (const Json& row : gaz.at("GAZ_DETAIL_TEMPLATE"))
    if (row.contains("_appCode")) EXPECT_TRUE(gridCodes.contains(json::qstr(row.at("_appCode")))) << row.dump();
  EXPECT_EQ(indexed, gridCodes);  // every control has its Liciel row
  QSet<QString> elecCodes;
  for (const Json& row : elec.at("ELEC_DETAIL_TEMPLATE")) {
    const QString code = json::qstr(row.at("_appCode"));
    // Accepts B1 to B11 followed by a dot or a space: "B3.3.6 a1" and "B11 a1" match, "B12 a1"
    // does not. Each electricity row must have a code here, as at() throws when the key is absent.
    EXPECT_TRUE(QRegularExpression("^B([1-9]|1[01])[. ]").match(code).hasMatch()) << code.toStdString();
    elecCodes.insert(code);
  }
  // Needs a second pass because a measure may name a point listed after it, so the set of codes
  // has to be complete first.
  for (const Json& row : elec.at("ELEC_DETAIL_TEMPLATE"))
    if (row.contains("_compenseCodes"))
      for (const Json& c : row.at("_compenseCodes")) EXPECT_TRUE(elecCodes.contains(json::qstr(c))) << c;
}

}  // namespace

namespace {

// The rows of a table whose answer is an anomaly: "Non" with the standard's wording.
QList<Item> anomalyRows(const QList<Item>& rows) {
  // Asks for both the flag and the wording. An anomaly exported without its text is left out, and
  // the caller's count then comes up short.
  QList<Item> out;
  for (const Item& r : rows)
    if (r.value("LiColonne_Non") == "1" && !r.value("LiColonne_Libelle_Anomalie_Manuel").isEmpty()) out << r;
  return out;
}

}  // namespace

// Every anomaly travels with its wording, an earlier list's included; an answer of
// "Informations complémentaires" and a compensatory measure are no anomaly, and a
// measure not in place leaves one anomaly: the point it would have compensated.
TEST_F(LicielExportTest, BundledGridsExportEveryAnomalyOnceWithItsWording) {
  elec(Json::array({{{"code", "B3.3.6 a1"}, {"statut", "N"}, {"domaine", "B3"}},
                    {{"code", "B3.3.6.1"}, {"statut", "N"}, {"domaine", "B3"}},
                    {{"code", "B11 a1"}, {"statut", "N"}, {"domaine", "B11"}},
                    {{"code", "B1.1.a"}, {"statut", "N"}, {"domaine", "B1"}, {"observations", "ancienne"}}}));
  db().execute("UPDATE diag_electricite SET grille = 'FD C 16-600:2017'");
  gaz(Json::array({{{"code", "C.3.1"}, {"statut", "N"}, {"domaine", "C3"}}, {{"code", "6b1"}, {"statut", "N"}}}));
  const LicielExportService s = LicielExportService::load();
  const LicielDossierData data = LicielExportService::readDossier(db());
  for (const QString& table : {s.buildElecDetailXml(data), s.buildElecReperageXml(data)}) {
    const QList<Item> anomalies = anomalyRows(items(table));
    ASSERT_EQ(anomalies.size(), 2);
    EXPECT_TRUE(anomalies[0].value("LiColonne_Libelle_Anomalie_Manuel").startsWith("Au moins un socle"))
        << anomalies[0].value("LiColonne_Libelle_Anomalie_Manuel").toStdString();
    // The earlier list's point comes after the anomaly of the current grid and keeps the
    // observation recorded with it.
    EXPECT_TRUE(anomalies[1].value("LiColonne_Points_a_verifier").startsWith("B1.1.a"));
    EXPECT_EQ(anomalies[1].value("LiColonne_Observation"), "ancienne");
  }
  // Counted because the checks inside the loop would pass unnoticed if no row had these indexes,
  // and because each row must appear only once.
  int b11 = 0, mesure = 0;
  for (const Item& r : items(s.buildElecDetailXml(data))) {
    if (r.value("LiColonne_Index") == "B11a1") {
      ++b11;
      EXPECT_EQ(r.value("LiColonne_Libelle_Anomalie_Manuel"), "");
    }
    if (r.value("LiColonne_Index") == "B3361") {
      ++mesure;
      // Joining the flag and the wording tests both at once: "0" means that the flag is down and
      // the text empty.
      EXPECT_EQ(r.value("LiColonne_Non") + r.value("LiColonne_Libelle_Anomalie_Manuel"), "0");
    }
  }
  EXPECT_EQ(b11, 1);
  EXPECT_EQ(mesure, 1);

  QList<Item> gasAnomalies;
  // Selects on the flag alone, since the gas checks look for the explanation in the remarks
  // column. The survey lists C.3.1 first but its row comes second, so the output does not follow
  // the order of the answers.
  for (const Item& r : items(s.buildGazDetailXml(data)))
    if (r.value("LiColonne_Non") == "1") gasAnomalies << r;
  ASSERT_EQ(gasAnomalies.size(), 2);
  EXPECT_EQ(gasAnomalies[0].value("LiColonne_Danger"), "DGI");
  EXPECT_FALSE(gasAnomalies[0].value("LiColonne_Remarques").isEmpty());
  EXPECT_TRUE(gasAnomalies[1].value("LiColonne_Points_a_verifier").startsWith("C.3.1"));
  EXPECT_EQ(gasAnomalies[1].value("LiColonne_Danger"), "DGI");
}
