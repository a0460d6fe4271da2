#include <QRegularExpression>

#include <gtest/gtest.h>

#include "features/erp/erp_cover.h"
#include "features/erp/erp_synthesis.h"

namespace {

Json coverJson(const char* text) { return Json::parse(text); }

QStringList tileKeys(const QString& html) {
  QStringList out;
  static const QRegularExpression key(R"re(class="tile" data-key="([^"]*)")re");
  for (auto it = key.globalMatch(html); it.hasNext();) out << it.next().captured(1);
  return out;
}

// The HTML of the key fact labelled so.
QString fact(const QString& html, const QString& label) {
  const qsizetype at = html.indexOf("<div class=\"lbl\">" + label + "</div>");
  if (at < 0) return {};
  return html.mid(at, html.indexOf("</div></div>", at) - at);
}

TEST(ErpCoverTest, TilesShowInDisplayOrderColouredByStatus) {
  const Json synth = erp::buildSynthesis(Json::object(), 0, nullptr, Json::array(), nullptr, nullptr, nullptr);
  const QString tiles = erp::renderTiles(synth);
  EXPECT_EQ(tileKeys(tiles), (QStringList{"seisme", "radon", "mvt", "inondation", "feu", "old", "ensa", "cote", "rga", "tech",
                                          "minier", "sites"}));
  Json withStranger = synth;
  withStranger.push_back(coverJson(R"({"key":"autre","title":"Autre","status":"bizarre","value":"?","detail":"à voir"})"));
  const QString html = erp::renderTiles(withStranger);
  EXPECT_EQ(tileKeys(html).value(0), "autre") << "a key outside the display order comes first";
  EXPECT_TRUE(html.contains("background:#F1F5F9;color:#334155;border-color:#94A3B8")) << "unknown status: grey";
  EXPECT_TRUE(html.contains("<div class=\"td\">à voir</div>"));
  EXPECT_TRUE(html.contains("stroke=\"#94A3B8\"") && html.contains("d=\"M12 2a10 10 0 1 0 10 10\""));
  const erp::StatusColors concerned = erp::statusColor("concerned");
  EXPECT_STREQ(concerned.valueBg, "#B91C1C");
  EXPECT_STREQ(erp::statusColor("moderate").accent, "#F59E0B");
  EXPECT_TRUE(erp::tileGlyph("seisme", "#22C55E").contains("d=\"M3 12h3l2-7 4 14 2-7 3 7h4\""));
}

TEST(ErpCoverTest, HeroWithAndWithoutAerialView) {
  Json cover = coverJson(R"({"zonageDataUrl":"data:image/png;base64,ZZZ","adresse":"1 rue A","codePostal":"75001",
                         "commune":"Paris","dateValiditeFin":"05/09/2026"})");
  QString html = erp::renderErpCoverHtml(cover);
  EXPECT_TRUE(html.contains("Vue satellite non disponible"));
  EXPECT_FALSE(html.contains("ZZZ")) << "no overlay without the view under it";
  EXPECT_FALSE(html.contains("Retrait-gonflement des argiles"));
  EXPECT_TRUE(html.contains("<div class=\"addr\">1 rue A</div><div>75001 Paris</div>"));

  cover["satelliteDataUrl"] = "data:image/jpeg;base64,SSS";
  html = erp::renderErpCoverHtml(cover);
  EXPECT_FALSE(html.contains("Vue satellite non disponible"));
  EXPECT_TRUE(html.contains("src=\"data:image/jpeg;base64,SSS\"") && html.contains("src=\"data:image/png;base64,ZZZ\""));
  EXPECT_TRUE(html.contains("Retrait-gonflement des argiles"));
  cover.erase("zonageDataUrl");
  EXPECT_FALSE(erp::renderErpCoverHtml(cover).contains("Retrait-gonflement des argiles"));
}

TEST(ErpCoverTest, KeyFactsParcelAndParties) {
  struct Case {
    const char* cover;
    const char* parcel;
  };
  const Case cases[] = {
      {R"({"parcelleSection":"AB","parcelleNumero":"12","parcelleCode":"75104000AB0012"})",
       "Section AB / Parcelle 12<br><span class=\"mono small\">75104000AB0012</span>"},
      {R"({"parcelleSection":"AB","parcelleCode":"75104000AB0012"})", "<br><span class=\"mono small\">75104000AB0012</span>"},
      {R"({"parcelleSection":"AB","parcelleNumero":"12"})", "Section AB / Parcelle 12"},
      {R"({"parcelleSection":"AB"})", "<span class=\"small\">Non renseignée</span>"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(fact(erp::renderErpCoverHtml(coverJson(c.cover)), "Parcelle cadastrale").endsWith("<div class=\"val\">" + QString(c.parcel)))
        << c.cover;

  const QString html = erp::renderErpCoverHtml(
      coverJson(R"({"lat":48.8566,"lon":2.35,"codeInsee":"75104","vendeurNom":"SCI <Les Tilleuls>","acquereurNom":"M. Durand"})"));
  EXPECT_TRUE(fact(html, "Localisation").contains("<span class=\"mono\">48.85660, 2.35000</span><br><span class=\"small\">INSEE 75104"));
  EXPECT_TRUE(fact(html, "Vendeur · Bailleur")
                  .endsWith("SCI &lt;Les Tilleuls&gt;<br><span class=\"small\">Acquéreur · Locataire : M. Durand</span>"));
  EXPECT_TRUE(fact(erp::renderErpCoverHtml(Json::object()), "Vendeur · Bailleur").contains("Non renseigné"));
}

TEST(ErpCoverTest, HeaderWithAndWithoutProfile) {
  const QString bare = erp::renderErpCoverHtml(coverJson(R"({"numeroCommande":"ERP-2026-001"})"));
  EXPECT_TRUE(bare.contains("<div class=\"diag\"></div>"));
  EXPECT_TRUE(bare.contains("<div class=\"val\">ERP-2026-001</div>"));
  EXPECT_TRUE(erp::renderErpCoverHtml(Json::object()).contains("<div class=\"lbl\">Rapport</div><div class=\"val\">—</div>"));
  EXPECT_TRUE(bare.contains("<title>État des Risques et Pollutions</title>"));

  const QString html = erp::renderErpCoverHtml(coverJson(R"({"diag":{"raisonSociale":"Diag & Co","adresse":"","codePostal":"30000",
      "ville":"","siret":"123","logoDataUrl":"data:image/png;base64,LLL"},"dateCommande":"05/03/2026"})"));
  EXPECT_TRUE(html.contains("<div class=\"diag\"><img src=\"data:image/png;base64,LLL\" alt=\"\"><div class=\"name\">Diag &amp; "
                            "Co</div><div class=\"grey\">30000</div><div class=\"grey\">SIRET 123</div></div>"));
  EXPECT_TRUE(html.contains("Rapport établi selon les données officielles au 05/03/2026"));
}

// The conclusion names the property's town once, whatever its address already holds.
TEST(ErpCoverTest, TheSignedConclusionNamesThePlaceOnce) {
  struct Case {
    const char* cover;
    const char* place;
  } cases[] = {
      {R"({"adresse":"31000 Toulouse","codePostal":"31000","commune":"Toulouse"})", "situé 31000 Toulouse."},
      {R"({"adresse":"2 rue Alsace","codePostal":"31000","commune":"Toulouse"})", "situé 2 rue Alsace, 31000 Toulouse."},
      {R"({"adresse":"","codePostal":"31000","commune":"Toulouse"})", "situé 31000 Toulouse."},
  };
  for (const Case& c : cases) {
    const QString html = erp::renderErpSignedConclusionHtml(coverJson(c.cover), Json::object(), {});
    EXPECT_TRUE(html.contains(QString::fromUtf8(c.place))) << c.cover;
    EXPECT_EQ(html.count("Toulouse"), 1) << c.cover;
  }
}

}  // namespace
