#include <gtest/gtest.h>

#include <stdexcept>

#include "features/rapports/report_builders.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"

namespace {

class DpeReportTest : public ::testing::Test {
 protected:
  DpeReportTest() { dossier.fillDpe(); }
  QString build(const Json& diag) { return builders.buildDpePdf(ReportDossier::records(), dossier.dpeTables(), diag); }
  // The bar of one letter in a panel's HTML.
  static QString bar(const QString& html, const QString& caption, char letter) {
    const int panel = html.indexOf(caption);
    const int at = html.indexOf(QString("font-weight:800;border-radius:3px;"), panel);
    int pos = at;
    for (char l = 'A'; l < letter; ++l) pos = html.indexOf("font-weight:800;border-radius:3px;", pos + 1);
    return html.mid(pos, html.indexOf("</div>", pos) - pos);
  }

  TempDocuments docs;
  TestClock clock{"2026-03-05T11:00:00Z"};
  ReportDossier dossier = ReportDossier::open();
  ReportBuilders builders{docs.root()};
};

TEST_F(DpeReportTest, CalculatedDpeDrawsItsLabelsAndTables) {
  const QString html = build(dossier.row("diag_dpe"));
  EXPECT_TRUE(html.contains("<h1>DIAGNOSTIC DE PERFORMANCE ÉNERGÉTIQUE</h1>"));
  EXPECT_TRUE(html.contains("<strong>3CL-DPE v1.3 — Arrêté du 31 mars 2021</strong>"));
  EXPECT_TRUE(html.contains("<span>Surface de référence :</span><strong>64,5 m²</strong>"));
  EXPECT_TRUE(html.contains("<span>Département / zone climatique :</span><strong>69 / H1c</strong>"));
  EXPECT_TRUE(html.contains("<span>Moteur de calcul :</span><strong>3CL-2021 (open3cl)</strong>"));
  const QString energie = "Étiquette ÉNERGIE (kWh/m²/an)";
  EXPECT_EQ(bar(html, energie, 'D'), "font-weight:800;border-radius:3px;outline:3px solid #111\">D — 182");
  EXPECT_EQ(bar(html, energie, 'A'), "font-weight:800;border-radius:3px;opacity:.55\">A");
  EXPECT_EQ(bar(html, energie, 'G'), "font-weight:800;border-radius:3px;opacity:.55\">G");
  EXPECT_TRUE(html.contains("width:57%;background:#FBFE06;color:#333;"));
  EXPECT_TRUE(html.contains("width:30%;background:#319834;color:#fff;"));
  EXPECT_TRUE(html.contains("width:84%;background:#FC0205;color:#fff;"));
  EXPECT_EQ(bar(html, "Étiquette CLIMAT (kgCO₂/m²/an)", 'D'),
            "font-weight:800;border-radius:3px;outline:3px solid #111\">D — 33");
  EXPECT_TRUE(html.contains("<strong>Consommation énergie primaire (CEP)</strong></td><td>182 kWh/m²/an</td>"));
  EXPECT_TRUE(html.contains("<strong>Émissions de GES</strong></td><td>33 kgCO₂/m²/an</td>"));
  EXPECT_TRUE(html.contains("<strong>Coûts annuels estimés</strong></td><td>1\u202F180 — 1\u202F620 €</td>"));
  EXPECT_TRUE(html.contains("<strong>Déperditions totales (GV)</strong></td><td>212,3 W/K</td>"));
  // Walls: three live rows, the removed one left out, their codes by their labels.
  EXPECT_TRUE(html.contains("<div class=\"sub-section\">Murs (3)</div>"));
  EXPECT_TRUE(html.contains("<tr><td>Béton banché</td><td>21,5</td><td>Isolé</td><td>Extérieur</td></tr>"));
  EXPECT_FALSE(html.contains("Planchers bas ("));
  EXPECT_TRUE(html.contains("</table>\n<br>\n<div class=\"sub-section\">Baies vitrées (1)</div>"));
  EXPECT_TRUE(html.contains("<div class=\"sub-section\">Chauffage (1)</div>"));
  EXPECT_FALSE(html.contains("Climatisation ("));
  EXPECT_FALSE(html.contains("Calcul non effectué"));
  EXPECT_TRUE(html.contains("il est valable 10 ans."));
  EXPECT_TRUE(html.contains("Rapport n° 2026-0042-DPE"));
}

// Every coded column prints the label the section screens show; a code no list knows
// prints as its words marked "(type non répertorié)", never as a key; an absent value as "—".
TEST_F(DpeReportTest, CodesArePrintedByTheirFrenchLabels) {
  QMap<QString, QList<Json>> tables;
  tables["dpe_murs"] = {Json{{"type_mur", "code_inconnu"}, {"surface_m2", 10}, {"etat_isolation", "non_isole"},
                             {"donne_sur", "local_non_chauffe"}}};
  tables["dpe_planchers"] = {Json{{"type_plancher", "dalle_beton"}, {"etat_isolation", "inconnu"}}};
  tables["dpe_baies"] = {Json{{"type_baie", "porte_fenetre_coulissante"}, {"type_vitrage", "double_argon"},
                              {"materiau", "metal_rpt"}}};
  tables["dpe_portes"] = {Json{{"type_porte", "opaque_pleine"}}};
  tables["dpe_chauffages"] = {Json{{"type_generateur", "pac_air_eau"}, {"type_emetteur", "radiateurs_eau_monotube"},
                                   {"ademe_energie_id", "2"}}};
  tables["dpe_ecs"] = {Json{{"type_ecs", "chauffe_eau_thermo_air_extrait"}, {"energie", "bois_granules"}}};
  tables["dpe_ventilations"] = {Json{{"type_ventilation", "vmc_sf_auto"}}};
  tables["dpe_climatisations"] = {Json{{"type_systeme", "pac_air_air_monosplit"}}};
  const QString html = builders.buildDpePdf(ReportDossier::records(), tables, dossier.row("diag_dpe"));
  const QStringList rows = {
      "<tr><td>Code inconnu (type non répertorié)</td><td>10</td><td>Aucune</td><td>Local non chauffé</td></tr>",
      "<tr><td>Porte-fenêtre coulissante</td><td>Double vitrage argon</td><td>—</td>"
      "<td>Métal avec rupture de pont thermique</td></tr>",
      "<tr><td>PAC air/eau</td><td>Radiateurs à eau (réseau monotube)</td><td>Gaz naturel</td></tr>",
      "<tr><td>Chauffe-eau thermodynamique sur air extrait</td><td>Bois (granulés)</td></tr>",
  };
  for (const QString& row : rows) EXPECT_TRUE(html.contains(row)) << row.toStdString();
  for (const char* code : {"code_inconnu", "pac_air_eau", "radiateurs_eau_monotube", "dalle_beton", "opaque_pleine", "chauffe_eau_thermo_air_extrait",
                           "vmc_sf_auto", "pac_air_air_monosplit", "double_argon", "metal_rpt", "non_isole",
                           "local_non_chauffe", "bois_granules"})
    EXPECT_FALSE(html.contains(QString(">%1<").arg(code))) << code;
  EXPECT_TRUE(html.contains("Climatisation (1)"));
}

TEST_F(DpeReportTest, CasesOfTheCalculationRow) {
  const Json base = dossier.row("diag_dpe");
  {
    Json d = base;
    d["classe_energie"] = "d";
    const QString html = build(d);
    EXPECT_EQ(html.count("outline:3px solid #111"), 1);  // only the climate label keeps its bar
  }
  {
    Json d = base;
    d["cep_m2_an"] = nullptr;
    const QString html = build(d);
    EXPECT_TRUE(html.contains("<div class=\"conclusion conclusion-warn\"><h3>Calcul non effectué</h3><p>Le calcul 3CL "
                              "n'a pas encore été lancé pour ce bien.</p></div>"));
    EXPECT_FALSE(html.contains("Étiquette ÉNERGIE"));
    EXPECT_TRUE(html.contains("Murs (3)"));
  }
  {
    Json d = base;
    d["cout_annuel_min"] = nullptr;
    d["deperditions_json"] = "pas du JSON";
    d["surface_reference_m2"] = nullptr;
    d["eges_m2_an"] = nullptr;
    const QString html = build(d);
    EXPECT_FALSE(html.contains("Coûts annuels estimés"));
    EXPECT_FALSE(html.contains("Déperditions totales"));
    EXPECT_TRUE(html.contains("<span>Surface de référence :</span><strong>— m²</strong>"));
    EXPECT_TRUE(html.contains("<strong>Émissions de GES</strong></td><td>—</td>"));
  }
  {
    // An energy without a published price: the report says the cost is not estimated, and why.
    Json d = base;
    d["cout_annuel_min"] = nullptr;
    d["cout_annuel_max"] = nullptr;
    d["resultats_json"] = R"({"moteur":"open3cl","cout_non_estime":"Non estimés : l'énergie « autre combustible fossile » n'a pas de prix publié pour le DPE"})";
    const QString html = build(d);
    EXPECT_TRUE(html.contains("<strong>Coûts annuels estimés</strong></td><td>Non estimés : l'énergie « autre "
                              "combustible fossile » n'a pas de prix publié pour le DPE</td>"))
        << html.toStdString();
  }
  {
    // An urban cold network: the report says why the emissions are not calculated.
    Json d = base;
    d["eges_m2_an"] = nullptr;
    d["classe_ges"] = nullptr;
    d["resultats_json"] = R"({"moteur":"open3cl","ges_non_calcule":"Non calculées : le contenu CO₂ d'un « réseau de froid urbain » est publié réseau par réseau, et le réseau n'est pas identifié"})";
    const QString html = build(d);
    EXPECT_TRUE(html.contains("<strong>Émissions de GES</strong></td><td>Non calculées : le contenu CO₂ d'un « réseau "
                              "de froid urbain » est publié réseau par réseau, et le réseau n'est pas identifié</td>"))
        << html.toStdString();
  }
  {
    Json d = base;
    d["cout_annuel_max"] = nullptr;
    EXPECT_TRUE(build(d).contains("<td>1\u202F180 €</td>"));
  }
}

TEST_F(DpeReportTest, NumbersStoredAsTextFailTheReport) {
  for (const char* key : {"cep_m2_an", "cout_annuel_min"}) {
    Json d = dossier.row("diag_dpe");
    d[key] = "182.46";
    EXPECT_THROW(build(d), std::runtime_error) << key;
  }
  Json d = dossier.row("diag_dpe");
  d["deperditions_json"] = "{\"gv\": \"212\"}";
  EXPECT_THROW(build(d), std::runtime_error);
}

TEST_F(DpeReportTest, NoComponentAtAll) {
  const QString html = builders.buildDpePdf(ReportDossier::records(), {}, dossier.row("diag_dpe"));
  EXPECT_TRUE(html.contains("Description de l'enveloppe</div>\n<div class=\"section-title\">Systèmes</div>\n<div "
                            "class=\"mention-legale\">"));
}

}  // namespace
