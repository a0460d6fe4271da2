/*
 * Builds the surface attestation from a sample dossier of rooms and searches the returned HTML for
 * titles, rows, counts and totals. The fixture opens and fills the dossier before a test body
 * runs; a test then hands room rows to the report builder, as stored, edited in memory or changed
 * in the database first. The sample has five rooms, four of them visited, and gives 45,42 m² under
 * the Carrez rule and 51,42 m² as habitable surface. Three tests also hold the attestation against
 * the repository's totals, and two of those against the Word data.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "data/db/sqlite_db.h"
#include "shared/text_format.h"
#include "features/mesurage/mesurage_repository.h"
#include "features/rapports/report_builders.h"
#include "features/rapports/word_context.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"

namespace {

// Members are built in the order they are declared, ahead of the constructor's body: docs must
// come before the builders that ask for its root, and the clock is set before the dossier opens.
// Destruction runs the other way round.
class MesurageReportTest : public ::testing::Test {
 protected:
  MesurageReportTest() { dossier.fillMesurage(); }
  // The rows go in as given, so a test can edit copies without touching the database.
  QString build(const QString& variant, const QList<Json>& rooms) {
    return builders.buildMesuragePdf(ReportDossier::records(), rooms, variant);
  }
  // Reads the rooms anew at each call, so a row inserted or updated in the dossier shows in the
  // next report.
  QString build(const QString& variant) { return build(variant, dossier.liveRows("pieces_mesures")); }
  // Cuts from the first occurrence of the heading up to the end marker, which is left out. The end
  // is searched from the heading on, so a closing table tag found is that of the wanted table and
  // not of an earlier one. The heading has to be present: a miss gives -1, which is no position to
  // cut from.
  static QString section(const QString& html, const QString& from, const QString& to) {
    const int a = html.indexOf(from);
    return html.mid(a, html.indexOf(to, a) - a);
  }

  TempDocuments docs;
  TestClock clock{"2026-03-05T11:00:00Z"};
  ReportDossier dossier = ReportDossier::open();
  ReportBuilders builders{docs.root()};
};

TEST_F(MesurageReportTest, VariantsCountTheirRooms) {
  struct Case {
    const char* variant;
    const char* title;
    const char* basis;
    // Checked in two places, the border of the header and the colour of the total.
    const char* accent;
    const char* label;
    // Rooms in the total over all rooms, the unvisited one included: Séjour, Cuisine and Chambre 1
    // make 3 / 5 for Carrez, and the loggia makes it 4 / 5 for the other two variants.
    const char* counted;
    // Carrez: 24.30 + 9.00 + 12.125 = 45.425, printed 45,42; adding the printed 12,13 instead
    // would give 45,43. The other variants add the loggia's 4.00 and 2.00 more that Carrez leaves
    // out, hence 51,42.
    const char* total;
    // Heading and first words of the law in one string, so a heading followed by another variant's
    // law does not match.
    const char* legalStart;
  } cases[] = {
      {"carrez", "ATTESTATION DE SUPERFICIE PRIVATIVE", "Loi n° 96-1107 du 18 décembre 1996 (Loi Carrez)", "#1E40AF",
       "Surface privative (m²)", "3 / 5", "45,42",
       "Cadre juridique — Loi Carrez</div>\n<div class=\"mention-legale\"><strong>Loi n° 96-1107 du 18 décembre "
       "1996</strong> — Article 46 de la loi du 10 juillet 1965"},
      {"boutin", "ATTESTATION DE SURFACE HABITABLE", "Loi n° 89-462 du 6 juillet 1989 (Loi Boutin) — Location",
       "#7C3AED", "Surface habitable (m²)", "4 / 5", "51,42",
       "Cadre juridique — Loi Boutin</div>\n<div class=\"mention-legale\"><strong>Loi n° 89-462 du 6 juillet "
       "1989</strong> modifiée par la loi n° 2009-323 du 25 mars 2009 (Loi Boutin), article 3-1."},
      {"habitable", "ATTESTATION DE SURFACE HABITABLE", "Article R. 111-2 du Code de la construction et de l'habitation",
       "#059669", "Surface habitable (m²)", "4 / 5", "51,42",
       "Cadre juridique — Surface habitable</div>\n<div class=\"mention-legale\"><strong>Article R. 111-2 du Code de "
       "la construction et de l'habitation :</strong>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    const QString html = build(c.variant);
    EXPECT_TRUE(html.contains(QString("<title>%1</title>").arg(c.title)));
    EXPECT_TRUE(html.contains(QString("<h1>%1</h1>").arg(c.title)));
    EXPECT_TRUE(html.contains(QString("Norme applicable : <strong>%1</strong>").arg(c.basis)));
    EXPECT_TRUE(html.contains(QString("border-bottom: 3px solid %1").arg(c.accent)));
    // The attic, not visited, is no measured room.
    EXPECT_TRUE(html.contains("<span>Nombre de pièces mesurées</span><strong>4</strong>"));
    // Combles is the one. Measured and unvisited rooms are counted apart, and 4 + 1 gives the 5 of
    // the line below.
    EXPECT_TRUE(html.contains("<span>Pièces non visitées</span><strong>1</strong>"));
    EXPECT_TRUE(html.contains(QString("<span>Pièces comptabilisées</span><strong>%1</strong>").arg(c.counted)));
    EXPECT_TRUE(html.contains(QString("<div class=\"summary-row\" style=\"font-size:14pt;padding:8px 0\"><span>%1</span>"
                                      "<strong style=\"color:%2;font-size:18pt\">%3 m²</strong></div>")
                                  .arg(c.label, c.accent, c.total)));
    // The total stands a second time at the foot of the room table and must be the same there.
    EXPECT_TRUE(html.contains(QString("<td colspan=\"4\"><strong>TOTAL</strong></td><td><strong>%1 m²</strong>").arg(c.total)));
    EXPECT_TRUE(html.contains(QString::fromUtf8(c.legalStart)));
    EXPECT_TRUE(html.contains("Rapport n° 2026-0042-MES"));
    EXPECT_TRUE(html.contains("Signature de l'opérateur"));
    // The operator's identity is the same on every report, insurance included.
    EXPECT_TRUE(html.contains("<h3>Assurance RC Pro</h3><p>Hiscox, contrat n° RC-778, valable jusqu'au 31/12/2026</p>"));
  }
  // The loggia (Carrez 0, habitable 1) is counted for a lease and left out of the sale.
  const QString carrez = build("carrez");
  // The search is cut to the table of rooms left out. The loggia keeps its 4,00 m² in that row
  // though it adds nothing to the total.
  EXPECT_TRUE(section(carrez, "Pièces non comptabilisées", "</table>")
                  .contains("<tr><td>Loggia</td><td>R+1</td><td>4,00</td><td>Non incluse</td></tr>"));
  EXPECT_TRUE(section(build("boutin"), "Détail par pièce", "</table>").contains("<strong>Loggia</strong>"));
}

// First the sample as stored, then the same rows with fields emptied or changed in memory, to fix
// what is printed when a value is missing.
TEST_F(MesurageReportTest, RoomsAndReasons) {
  const QString html = build("carrez");
  const QString detail = section(html, "Détail par pièce", "</table>");
  EXPECT_TRUE(detail.contains("<tr><td><strong>Séjour</strong></td><td>RDC</td><td>2,50</td><td>Simple</td><td><strong>"
                              "24,30</strong></td></tr>"));
  // 12.125 prints 12,13; the total adds the unrounded surfaces.
  EXPECT_TRUE(detail.contains("<td><strong>12,13</strong></td>"));
  // Combles: 1.75 m and not visited: it is said not visited, with no surface.
  EXPECT_TRUE(html.contains("<tr><td>Combles</td><td>R+2</td><td>—</td><td>Non visitée</td></tr>"));

  QList<Json> rooms = dossier.liveRows("pieces_mesures");
  for (Json& r : rooms) {
    // Above 1.80 m the height can no longer be the cause, and the row must stay as it was.
    if (r["nom"] == "Combles") r["hauteur_sous_plafond"] = 2.2;  // not visited, no reason
    if (r["nom"] == "Loggia") {
      // An empty level prints as RDC, the reason follows the colon, and the missing gross surface
      // prints as a dash, not as 0,00.
      r["niveau"] = "";
      r["non_visite"] = 1;
      r["motif_non_visite"] = "Clé absente";
      r["surface_brute"] = nullptr;
    }
    if (r["nom"] == "Chambre 1") {
      // The net surface alone is emptied. The room keeps its row in the detail with 0,00, whereas
      // the later test that zeroes both gross and net gets "non mesurée".
      r["surface_nette"] = nullptr;
      r["methode"] = "lidar";
    }
    if (r["nom"] == "Séjour") r["methode"] = "triangulation";
  }
  const QString edited = build("carrez", rooms);
  EXPECT_TRUE(edited.contains("<tr><td>Combles</td><td>R+2</td><td>—</td><td>Non visitée</td></tr>"));
  EXPECT_TRUE(edited.contains("<tr><td>Loggia</td><td>RDC</td><td>—</td><td>Non visitée : Clé absente</td></tr>"));
  EXPECT_TRUE(edited.contains("<tr><td><strong>Chambre 1</strong></td><td>R+1</td><td>2,45</td><td>LiDAR</td><td>"
                              "<strong>0,00</strong></td></tr>"));
  EXPECT_TRUE(edited.contains("<td>Triangulation</td>"));
  // Séjour 24.30 + Cuisine 9.00: Chambre 1 now adds 0, and the other two rooms are not counted.
  EXPECT_TRUE(edited.contains("<strong>33,30 m²</strong>"));
}

TEST_F(MesurageReportTest, CarrezTotalIsTheDashboardTotal) {
  // The kitchen's alcove is excluded from the Carrez surface by its part's own flag.
  const QString html = build("carrez");
  EXPECT_TRUE(html.contains("<tr><td><strong>Cuisine</strong></td><td>RDC</td><td>2,50</td><td>Simple</td><td><strong>"
                            "9,00</strong></td></tr>"));
  // The repository works from the dossier, the report from the rows handed to it. Both figures are
  // compared as printed, so a difference below the second decimal does not show.
  const SurfaceTotaux totaux = MesurageRepository(dossier.dossier()).totaux();
  EXPECT_TRUE(html.contains(QString("<strong>%1 m²</strong>").arg(text_format::french(totaux.carrez, 2))));
  EXPECT_TRUE(build("habitable").contains(QString("%1 m²</strong>").arg(text_format::french(totaux.habitable, 2))));
}

// The same rooms are built twice with one field set in between: without a lot number the label
// goes too, instead of standing before a blank.
TEST_F(MesurageReportTest, TheLotNumberIsShown) {
  ReportRecords records = ReportDossier::records();
  const QList<Json> rooms = dossier.liveRows("pieces_mesures");
  EXPECT_FALSE(builders.buildMesuragePdf(records, rooms, "carrez").contains("Lot n°"));
  records.bien["numero_lot"] = "12";
  EXPECT_TRUE(builders.buildMesuragePdf(records, rooms, "carrez").contains("<span>Lot n°</span><strong>12</strong>"));
}

// Floor under a ceiling lower than 1.80 m is never in the Carrez surface: a room wholly
// that low is left out whatever its flag, a sloped room keeps what its split leaves.
// The attestation, the dashboard totals and the Word data say the same.
TEST_F(MesurageReportTest, FloorUnder180IsNeverCountedInCarrez) {
  // A scanned room of 20 m²: its 4 m wall carries a slope from 1.20 m to 2.40 m over 2 m.
  const Json scan = Json::array({Json{{"type", "lidar_scan"},
                                      {"result", Json{{"murs", Json::array({Json{{"start_x", 0},
                                                                                 {"start_z", 0},
                                                                                 {"end_x", 4},
                                                                                 {"end_z", 0},
                                                                                 {"hauteur", 1.2}}})}}}}});
  // The slope reaches 1.80 m halfway: (1.80 - 1.20) / (2.40 - 1.20) × 2 m = 1 m from the wall.
  // Along the 4 m wall that makes 4 m² too low, so 20 - 4 = 16 m² are left for Carrez. Index 0 is
  // the scan's single wall.
  const Json slope = Json::array({Json{{"wallIndex", 0}, {"heightLow", 1.2}, {"heightHigh", 2.4}, {"runDistance", 2.0}}});
  // Each case adds one room to the fixture's five, so the counts are out of 6. In order, the room
  // adds 0, 6, 16 and 6 m² to the Carrez total, but its full 6 or 20 m² to the habitable one.
  struct Case {
    const char* name;
    // Kept as Json so that one case can be null: an unknown height does not leave the room out.
    Json hsp;
    bool sloped;
    const char* carrezTotal;     // fixture: 45,42
    const char* counted;         // Carrez rooms counted / all rooms
    const char* habitableTotal;  // fixture: 51,42
  } cases[] = {
      {"a mezzanine of 6 m² at 1.50 m", 1.5, false, "45,42", "3 / 6", "57,42"},
      {"a room of 6 m² at 2.20 m", 2.2, false, "51,42", "4 / 6", "57,42"},
      {"a room of 20 m² with a sloped ceiling", 2.4, true, "61,42", "4 / 6", "71,42"},
      {"a room of 6 m² of unknown height", nullptr, false, "51,42", "4 / 6", "57,42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The constructor has already filled the dossier once. The counts out of 6 hold only if
    // filling again does not add a second set of rooms.
    dossier.fillMesurage();
    const double surface = c.sloped ? 20.0 : 6.0;
    // Both inclusion flags are 1 in each case, so a room missing from the Carrez total is out for
    // its height and not for its flag.
    dossier.insert("pieces_mesures", {{"nom", "Mezzanine"},
                                      {"niveau", "R+1"},
                                      {"methode", c.sloped ? "lidar" : "triangulation"},
                                      {"hauteur_sous_plafond", c.hsp},
                                      {"surface_brute", surface},
                                      {"surface_nette", surface},
                                      {"inclure_habitable", 1},
                                      {"inclure_carrez", 1},
                                      {"parties_json", c.sloped ? scan : Json::array()},
                                      {"rampant_zones_json", c.sloped ? slope : Json::array()}});
    const QString html = build("carrez");
    EXPECT_TRUE(html.contains(QString("<td colspan=\"4\"><strong>TOTAL</strong></td><td><strong>%1 m²</strong>")
                                  .arg(c.carrezTotal)))
        << section(html, "Détail par pièce", "</table>").toStdString();
    EXPECT_TRUE(html.contains(QString("<span>Pièces comptabilisées</span><strong>%1</strong>").arg(c.counted)));
    // Null is ruled out first, because get<double>() throws on it.
    const bool low = c.hsp.is_number() && c.hsp.get<double>() < 1.8;
    // Comparing with low checks both directions: a low room is listed among those left out and is
    // absent from the detail, and any other height gives the reverse.
    EXPECT_EQ(html.contains("<tr><td>Mezzanine</td><td>R+1</td><td>6,00</td><td>HSP &lt; 1,80 m</td></tr>"), low);
    EXPECT_EQ(section(html, "Détail par pièce", "</table>").contains("Mezzanine"), !low);
    if (c.sloped) EXPECT_TRUE(html.contains("<td>LiDAR</td><td><strong>16,00</strong></td>"));
    EXPECT_TRUE(build("habitable").contains(QString("<strong>%1 m²</strong>").arg(c.habitableTotal)))
        << "the Carrez rule's only";

    const SurfaceTotaux totaux = MesurageRepository(dossier.dossier()).totaux();
    EXPECT_EQ(text_format::french(totaux.carrez, 2), c.carrezTotal);
    WordContextInputs inputs;
    inputs.pieces = Json::array();
    for (const Json& room : dossier.liveRows("pieces_mesures")) inputs.pieces.push_back(room);
    const Json word = buildWordContext(Json::object(), Json::object(), Json::object(), Json::object(), "mesurage",
                                       Json{{"reference", "R-1"}}, inputs);
    // The dotted names are plain keys of one flat object. A missing key makes at() throw, which
    // fails the test.
    EXPECT_EQ(word.at("pieces.total_carrez"), c.carrezTotal);
    EXPECT_EQ(word.at("pieces.sous_hauteur").get<std::string>().empty(), !low);
    // Takes the added room out again, so the next case starts from the fixture's five.
    dossier.db().execute("DELETE FROM pieces_mesures WHERE nom = 'Mezzanine'");
  }
}

TEST_F(MesurageReportTest, EveryRoomCountedHidesTheOtherTable) {
  // The first three rows are the rooms counted for Carrez. One is then repeated, and 4 / 4 shows
  // that a duplicate is counted again, not merged.
  QList<Json> rooms = dossier.liveRows("pieces_mesures").mid(0, 3);
  rooms << rooms.first();
  const QString html = build("carrez", rooms);
  EXPECT_TRUE(html.contains("<span>Pièces comptabilisées</span><strong>4 / 4</strong>"));
  EXPECT_FALSE(html.contains("Pièces non comptabilisées"));
}

// Only measured rooms count: a room still to be measured is listed "non mesurée", never
// as 0 m², and the total says it is incomplete; a room not visited is left out with its
// reason. The dashboard's totals, the PDF and the Word data read rooms alike.
TEST_F(MesurageReportTest, UnmeasuredRoomsAreListedAndLeaveTheTotalIncomplete) {
  const auto roomId = [&](const char* nom) { return json::text(dossier.rowWhere("pieces_mesures", "nom", nom), "id"); };
  // Built before anything is zeroed: the warnings must be absent here, although Combles is
  // unvisited, or finding them later would prove nothing.
  const QString complete = build("carrez");
  EXPECT_FALSE(complete.contains("non mesurée"));
  EXPECT_FALSE(complete.contains("incomplet"));
  const SurfaceTotaux before = MesurageRepository(dossier.dossier()).totaux();

  dossier.update("pieces_mesures", roomId("Séjour"), {{"surface_brute", 0}, {"surface_nette", 0}});
  dossier.update("pieces_mesures", roomId("Cuisine"), {{"surface_brute", 0}, {"surface_nette", 0}});
  const QString html = build("carrez");
  EXPECT_TRUE(html.contains("<span>Pièces non mesurées</span><strong style=\"color:#b45309\">2</strong>"));
  EXPECT_TRUE(html.contains("<tr class=\"anomalie-row\"><td><strong>Séjour</strong></td><td>RDC</td><td>2,50</td>"
                            "<td>Simple</td><td><em>non mesurée</em></td></tr>"));
  EXPECT_TRUE(html.contains("<strong>TOTAL (incomplet)</strong>"));
  EXPECT_TRUE(html.contains("⚠ Total incomplet : 2 pièce(s) non mesurée(s)."));
  EXPECT_TRUE(html.contains("<h3>⚠️ Mesurage incomplet</h3>"));
  EXPECT_FALSE(html.contains("<td><strong>0,00</strong></td>"));
  // The signature closes the attestation with its conclusion.
  const int signedAt = html.indexOf("<div class=\"signed-conclusion\">");
  // An index of -1 would pass the comparison that follows, so a missing block has to stop the test
  // here.
  ASSERT_GE(signedAt, 0);
  EXPECT_LT(signedAt, html.indexOf("⚠️ Mesurage incomplet"));
  EXPECT_LT(html.indexOf("⚠️ Mesurage incomplet"), html.indexOf("Signature de l'opérateur"));

  // The dashboard's total is the attestation's, without the rooms to measure.
  const SurfaceTotaux after = MesurageRepository(dossier.dossier()).totaux();
  // Of the Carrez rooms, Chambre 1 alone is still measured: 12.125 m² against 45.425 before.
  EXPECT_LT(after.carrez, before.carrez);
  EXPECT_TRUE(html.contains(QString("%1 m²</strong>").arg(text_format::french(after.carrez, 2))));

  // The Word data: the same rooms, the same total, the same flags.
  WordContextInputs inputs;
  inputs.pieces = Json::array();
  for (const Json& room : dossier.liveRows("pieces_mesures")) inputs.pieces.push_back(room);
  const Json word = buildWordContext(Json::object(), Json::object(), Json::object(), Json::object(), "mesurage",
                                     Json{{"reference", "R-1"}, {"date_rdv", "2026-03-02"}}, inputs);
  EXPECT_EQ(word.at("pieces.total_carrez"), text_format::french(after.carrez, 2).toStdString());
  EXPECT_EQ(word.at("pieces.nb_non_mesurees"), "2");
  EXPECT_EQ(word.at("pieces.total_statut"),
            "Total incomplet : 2 pièce(s) non mesurée(s) ; seules les pièces mesurées sont comptées.");
  EXPECT_EQ(word.at("date_visite"), "02/03/2026");
  // The number of unmeasured rooms and the rows of the list are separate entries of the Word data,
  // so the rows are counted as well.
  int unmeasured = 0;
  for (const Json& item : word.at("_loops").at("pieces"))
    if (item.at("surface_carrez") == "non mesurée") ++unmeasured;
  EXPECT_EQ(unmeasured, 2);
  // A room still to be measured is not an unvisited one: Séjour and Cuisine must stay out of this
  // list.
  QStringList unvisited;
  for (const Json& item : word.at("_loops").at("pieces.non_visitees")) unvisited << json::text(item, "nom");
  EXPECT_EQ(unvisited, QStringList{"Combles"});
}

// The variant is matched exactly, capitals included, and an unknown one throws instead of falling
// back to another attestation.
TEST_F(MesurageReportTest, UnknownVariantFails) {
  EXPECT_THROW(build("loi_alur"), std::runtime_error);
  EXPECT_THROW(build("Carrez"), std::runtime_error);
}

}  // namespace
