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

class MesurageReportTest : public ::testing::Test {
 protected:
  MesurageReportTest() { dossier.fillMesurage(); }
  QString build(const QString& variant, const QList<Json>& rooms) {
    return builders.buildMesuragePdf(ReportDossier::records(), rooms, variant);
  }
  QString build(const QString& variant) { return build(variant, dossier.liveRows("pieces_mesures")); }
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
    const char* accent;
    const char* label;
    const char* counted;
    const char* total;
    const char* legalStart;
  } cases[] = {
      {"carrez", "ATTESTATION DE SUPERFICIE PRIVATIVE", "Loi n° 96-1107 du 18 décembre 1996 (Loi Carrez)", "#1E40AF",
       "Surface privative (m²)", "3 / 4", "45,42",
       "Cadre juridique — Loi Carrez</div>\n<div class=\"mention-legale\"><strong>Loi n° 96-1107 du 18 décembre "
       "1996</strong> — Article 46 de la loi du 10 juillet 1965"},
      {"boutin", "ATTESTATION DE SURFACE HABITABLE", "Loi n° 89-462 du 6 juillet 1989 (Loi Boutin) — Location",
       "#7C3AED", "Surface habitable (m²)", "4 / 4", "51,42",
       "Cadre juridique — Loi Boutin</div>\n<div class=\"mention-legale\"><strong>Loi n° 89-462 du 6 juillet "
       "1989</strong> modifiée par la loi n° 2009-323 du 25 mars 2009 (Loi Boutin), article 3-1."},
      {"habitable", "ATTESTATION DE SURFACE HABITABLE", "Article R. 111-2 du Code de la construction et de l'habitation",
       "#059669", "Surface habitable (m²)", "4 / 4", "51,42",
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
    EXPECT_TRUE(html.contains("<span>Pièces non visitées</span><strong>1</strong>"));
    EXPECT_TRUE(html.contains(QString("<span>Pièces comptabilisées</span><strong>%1</strong>").arg(c.counted)));
    EXPECT_TRUE(html.contains(QString("<div class=\"summary-row\" style=\"font-size:14pt;padding:8px 0\"><span>%1</span>"
                                      "<strong style=\"color:%2;font-size:18pt\">%3 m²</strong></div>")
                                  .arg(c.label, c.accent, c.total)));
    EXPECT_TRUE(html.contains(QString("<td colspan=\"4\"><strong>TOTAL</strong></td><td><strong>%1 m²</strong>").arg(c.total)));
    EXPECT_TRUE(html.contains(QString::fromUtf8(c.legalStart)));
    EXPECT_TRUE(html.contains("Rapport n° 2026-0042-MES"));
    EXPECT_TRUE(html.contains("Signature de l'opérateur"));
    EXPECT_FALSE(html.contains("Assurance RC Pro"));
  }
  // The loggia (Carrez 0, habitable 1) is counted for a lease and left out of the sale.
  const QString carrez = build("carrez");
  EXPECT_TRUE(section(carrez, "Pièces non comptabilisées", "</table>")
                  .contains("<tr><td>Loggia</td><td>R+1</td><td>4,00</td><td>Non incluse</td></tr>"));
  EXPECT_TRUE(section(build("boutin"), "Détail par pièce", "</table>").contains("<strong>Loggia</strong>"));
}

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
    if (r["nom"] == "Combles") r["hauteur_sous_plafond"] = 2.2;  // not visited, no reason
    if (r["nom"] == "Loggia") {
      r["niveau"] = "";
      r["non_visite"] = 1;
      r["motif_non_visite"] = "Clé absente";
      r["surface_brute"] = nullptr;
    }
    if (r["nom"] == "Chambre 1") {
      r["surface_nette"] = nullptr;
      r["hauteur_sous_plafond"] = 1.75;  // counted: the flag decides
      r["methode"] = "lidar";
    }
    if (r["nom"] == "Séjour") r["methode"] = "triangulation";
  }
  const QString edited = build("carrez", rooms);
  EXPECT_TRUE(edited.contains("<tr><td>Combles</td><td>R+2</td><td>—</td><td>Non visitée</td></tr>"));
  EXPECT_TRUE(edited.contains("<tr><td>Loggia</td><td>RDC</td><td>—</td><td>Non visitée : Clé absente</td></tr>"));
  EXPECT_TRUE(edited.contains("<tr><td><strong>Chambre 1</strong></td><td>R+1</td><td>1,75</td><td>LiDAR</td><td>"
                              "<strong>0,00</strong></td></tr>"));
  EXPECT_TRUE(edited.contains("<td>Triangulation</td>"));
  EXPECT_TRUE(edited.contains("<strong>33,30 m²</strong>"));
}

TEST_F(MesurageReportTest, CarrezTotalIsTheDashboardTotal) {
  // The kitchen's alcove is excluded from the Carrez surface by its part's own flag.
  const QString html = build("carrez");
  EXPECT_TRUE(html.contains("<tr><td><strong>Cuisine</strong></td><td>RDC</td><td>2,50</td><td>Simple</td><td><strong>"
                            "9,00</strong></td></tr>"));
  const SurfaceTotaux totaux = MesurageRepository(dossier.dossier()).totaux();
  EXPECT_TRUE(html.contains(QString("<strong>%1 m²</strong>").arg(text_format::french(totaux.carrez, 2))));
  EXPECT_TRUE(build("habitable").contains(QString("%1 m²</strong>").arg(text_format::french(totaux.habitable, 2))));
}

TEST_F(MesurageReportTest, TheLotNumberAndALowCeilingCountedAreShown) {
  ReportRecords records = ReportDossier::records();
  QList<Json> rooms = dossier.liveRows("pieces_mesures");
  const QString plain = builders.buildMesuragePdf(records, rooms, "carrez");
  EXPECT_FALSE(plain.contains("Lot n°"));
  const auto flagged = [](const QString& html) {
    const QString intro = "⚠ Pièce(s) comptée(s) avec une hauteur sous plafond inférieure à 1,80 m : ";
    const int at = html.indexOf(intro);
    return at < 0 ? QString() : html.mid(at + intro.size(), html.indexOf("</p>", at) - at - intro.size());
  };
  EXPECT_EQ(flagged(plain), "") << "the fixture's attic at 1.75 m is not counted";

  records.bien["numero_lot"] = "12";
  Json& low = rooms[0];
  low["hauteur_sous_plafond"] = 1.5;
  low["inclure_carrez"] = 1;
  const QString html = builders.buildMesuragePdf(records, rooms, "carrez");
  EXPECT_TRUE(html.contains("<span>Lot n°</span><strong>12</strong>")) << section(html, "Résultat", "Détail").toStdString();
  EXPECT_EQ(flagged(html), json::text(low, "nom") + ".");
  EXPECT_EQ(flagged(builders.buildMesuragePdf(records, rooms, "habitable")), "") << "the Carrez rule's only";
  EXPECT_TRUE(html.contains("<tr><td><strong>" + json::text(low, "nom") + "</strong>")) << "still counted";
}

TEST_F(MesurageReportTest, EveryRoomCountedHidesTheOtherTable) {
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
  ASSERT_GE(signedAt, 0);
  EXPECT_LT(signedAt, html.indexOf("⚠️ Mesurage incomplet"));
  EXPECT_LT(html.indexOf("⚠️ Mesurage incomplet"), html.indexOf("Signature de l'opérateur"));

  // The dashboard's total is the attestation's, without the rooms to measure.
  const SurfaceTotaux after = MesurageRepository(dossier.dossier()).totaux();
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
  int unmeasured = 0;
  for (const Json& item : word.at("_loops").at("pieces"))
    if (item.at("surface_carrez") == "non mesurée") ++unmeasured;
  EXPECT_EQ(unmeasured, 2);
  QStringList unvisited;
  for (const Json& item : word.at("_loops").at("pieces.non_visitees")) unvisited << json::text(item, "nom");
  EXPECT_EQ(unvisited, QStringList{"Combles"});
}

TEST_F(MesurageReportTest, UnknownVariantFails) {
  EXPECT_THROW(build("loi_alur"), std::runtime_error);
  EXPECT_THROW(build("Carrez"), std::runtime_error);
}

}  // namespace
