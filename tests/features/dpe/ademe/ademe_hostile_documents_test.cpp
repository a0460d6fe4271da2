/*
 * Gives the ADEME reader and import malformed, incomplete or extreme documents and checks that a
 * refusal states its reason and leaves the dossier as it was. Two helpers build the XML: one nests
 * elements to a given depth, the other wraps chosen values in an otherwise complete record. The
 * fixture opens a temporary dossier that already holds data, so that a partial write would show.
 * Refused documents go through its refusal method, which compares the dossier before and after;
 * those expected to pass are mostly imported directly and read back.
 */
#include <gtest/gtest.h>

#include "data/dossier/dossier_db.h"
#include "features/dpe/ademe/ademe_import.h"
#include "features/dpe/ademe/ademe_xml_reader.h"
#include "features/dpe/dpe_repository.h"
#include "shared/number_field.h"
#include "support/temp_documents.h"

namespace {

// An element nested depth levels deep (the root counts as one).
QString nested(int depth) {
  QString xml;
  // Each level takes 7 characters, 3 to open and 4 to close, so 8 per level also leaves room for
  // the text: 32 levels need 225 of the 256 reserved.
  xml.reserve(depth * 8);
  for (int i = 0; i < depth; ++i) xml += QStringLiteral("<a>");
  xml += QStringLiteral("x");
  for (int i = 0; i < depth; ++i) xml += QStringLiteral("</a>");
  return xml;
}

// The limit itself is accepted and one level more is refused. 100000 levels would exhaust the
// stack if the reader recursed to the bottom before measuring. In the last case the chain alone
// would pass, but r and c add two levels above it.
TEST(AdemeHostileXml, NestingDeeperThanAnyDpeIsRefusedWithoutExhaustingTheStack) {
  EXPECT_NO_THROW(parseAdemeXml(nested(kAdemeXmlMaxDepth)));
  for (int depth : {kAdemeXmlMaxDepth + 1, 100000}) {
    try {
      parseAdemeXml(nested(depth));
      ADD_FAILURE() << depth;
    } catch (const AdemeXmlError& e) {
      // The message contains the number 32, so it has to change together with kAdemeXmlMaxDepth.
      EXPECT_STREQ(e.what(), "XML refusé : éléments imbriqués sur plus de 32 niveaux") << depth;
    }
  }
  // Deep siblings after a shallow branch are measured too.
  EXPECT_THROW(parseAdemeXml("<r><b/><c>" + nested(kAdemeXmlMaxDepth) + "</c></r>"), AdemeXmlError);
}

// A published DPE's smallest shape, with one wall whose inner XML and general data are given.
QString publishedDpe(const QString& generale, const QString& mur, const QString& conso = QStringLiteral("200.5")) {
  // All the parts that the import demands are present, so a refusal comes from the inserted
  // values. Both arguments go in as raw XML: they may be empty or hold several elements, and
  // nothing is escaped.
  return "<dpe><numero_dpe>2299E0000001T</numero_dpe><logement><caracteristique_generale><hsp>2.5</hsp>" + generale +
         "</caracteristique_generale><enveloppe><mur_collection><mur><donnee_entree>" + mur +
         "</donnee_entree></mur></mur_collection></enveloppe><sortie><ep_conso><classe_bilan_dpe>D</classe_bilan_dpe>"
         "<ep_conso_5_usages_m2>" + conso + "</ep_conso_5_usages_m2></ep_conso></sortie></logement></dpe>";
}

// GoogleTest builds a new fixture for each test, so each starts from its own temporary dossier
// with the same content.
class AdemeHostileImport : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2026/DPE");
    repo = std::make_unique<DpeRepository>(dossier);
    // Values the generated record does not repeat: its class is D, not B. An import that wrote
    // part of its data before failing would therefore change them.
    repo->updateDiag({{"departement", "33"}, {"annee_construction", 1950}, {"classe_energie", "B"}});
    repo->insert("dpe_murs", {{"nom", "Mur saisi"}});
    repo->insert("dpe_chauffages", {{"nom", "Chaudière saisie"}});
  }
  // The message of the refusal; the dossier is checked to be as it was.
  std::string refusal(const QString& xml) {
    // Dumping the general data to text compares all its fields at once. It is taken before the
    // import because the same repository is read again afterwards.
    const QString before = json::dump(repo->diag());
    // Stays in place when nothing is thrown, so a document imported by mistake shows up as
    // "(importé)" where a message was expected.
    QString message = QStringLiteral("(importé)");
    try {
      importAdemeXml(xml, *repo);
    } catch (const std::exception& e) {
      message = QString::fromUtf8(e.what());
    }
    EXPECT_EQ(json::dump(repo->diag()), before);
    EXPECT_EQ(repo->list("dpe_murs").size(), 1u);
    EXPECT_EQ(repo->list("dpe_chauffages").size(), 1u);
    return message.toStdString();
  }

  // Declared first and thus destroyed last: the repository and the dossier are released while the
  // temporary documents still exist.
  TempDocuments docs;
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<DpeRepository> repo;
};

TEST_F(AdemeHostileImport, ADocumentWithoutThePartsOfEveryDpeChangesNothing) {
  // An empty element counts as present, as <inertie/> inside enveloppe or an empty mur_collection
  // shows. Several absences are listed together, separated by commas, but when logement itself is
  // absent its children are not named. In the last case only the missing enveloppe is reported,
  // although the number is just "X".
  const std::vector<std::pair<QString, QString>> cases{
      {"<dpe><numero_dpe>2299E0000001T</numero_dpe></dpe>", "logement"},
      {"<dpe><logement><caracteristique_generale><hsp>2.5</hsp></caracteristique_generale><enveloppe><inertie/>"
       "</enveloppe><sortie><ep_conso/></sortie></logement></dpe>",
       "numero_dpe"},
      {"<dpe><numero_dpe>2299E0000001T</numero_dpe><logement><enveloppe><mur_collection/></enveloppe></logement></dpe>",
       "logement/caracteristique_generale, logement/sortie"},
      {"<dpe><numero_dpe>X</numero_dpe><logement><caracteristique_generale><hsp>2.5</hsp></caracteristique_generale>"
       "<sortie><ep_conso/></sortie></logement></dpe>",
       "logement/enveloppe"},
  };
  for (const auto& [xml, parts] : cases)
    EXPECT_EQ(refusal(xml),
              ("Ce document n'est pas un DPE publié : il y manque " + parts + ". Rien n'a été importé.").toStdString())
        << xml.toStdString();
  // A wrong root has its own message, and the reader's depth error passes through the import with
  // its text unchanged.
  EXPECT_EQ(refusal("<autre/>"), "XML ADEME invalide (pas de <dpe>).");
  EXPECT_EQ(refusal(nested(100000)), "XML refusé : éléments imbriqués sur plus de 32 niveaux");
}

TEST_F(AdemeHostileImport, NonFiniteOrOutOfRangeNumbersRefuseTheDocument) {
  struct Case {
    // Here expected is only the middle of the message; the loop adds the common start and end and
    // compares the whole.
    QString generale, mur, conso, expected;
  };
  const QString year = QStringLiteral("<annee_construction>%1</annee_construction>");
  const QString surface = QStringLiteral("<surface_paroi_totale>%1</surface_paroi_totale>");
  const std::vector<Case> cases{
      {year.arg("1e308"), "", "200", "« 1e308 » de <annee_construction> est hors des limites d'un DPE"},
      {year.arg("99999999999999999999"), "", "200",
       "« 99999999999999999999 » de <annee_construction> est hors des limites d'un DPE"},
      {year.arg("-1e10"), "", "200", "« -1e10 » de <annee_construction> est hors des limites d'un DPE"},
      {"", surface.arg("INF"), "200", "« INF » de <surface_paroi_totale> n'est pas un nombre fini"},
      {"", surface.arg("-Infinity"), "200", "« -Infinity » de <surface_paroi_totale> n'est pas un nombre fini"},
      {"", surface.arg("1e400"), "200",
       "« 1e400 » de <surface_paroi_totale> est hors des limites d'un DPE (plus de 0 et au plus 100\u202f000 m²)"},
      {"", "", "NaN", "« NaN » de <ep_conso_5_usages_m2> n'est pas un nombre fini"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refusal(publishedDpe(c.generale, c.mur, c.conso)),
              ("XML ADEME refusé : la valeur " + c.expected + ". Rien n'a été importé.").toStdString())
        << c.expected.toStdString();
}

// Surfaces, volumes and counts that no building has refuse the document before anything is
// written, with the element and its value named.
TEST_F(AdemeHostileImport, SurfacesVolumesAndCountsOutsidePhysicalBoundsRefuseTheDocument) {
  const QString living = QStringLiteral("<surface_habitable_logement>%1</surface_habitable_logement>");
  const QString wall = QStringLiteral("<surface_paroi_totale>%1</surface_paroi_totale>");
  struct Case {
    // Here expected is only the start of the message, so a case may leave out the limits in
    // brackets.
    QString generale, mur, expected;
  };
  // Surfaces exclude 0 and include 100000, hence 0 and 100000.01 as the nearest failures. A
  // decimal comma and hexadecimal are not numbers. An element that is present but blank is refused
  // too, even with an attribute. Counts differ: nombre_appartement must be whole, while nb_baie
  // need not be but starts at 1, so 0.5 fails there on its size.
  const std::vector<Case> cases{
      {living.arg("-50"), "", "la valeur « -50 » de <surface_habitable_logement> est hors des limites d'un DPE "
                              "(plus de 0 et au plus 100\u202f000 m²)"},
      {living.arg("0"), "", "la valeur « 0 » de <surface_habitable_logement> est hors des limites d'un DPE"},
      {living.arg("100000.01"), "", "la valeur « 100000.01 » de <surface_habitable_logement> est hors des limites"},
      {living.arg("95,5"), "", "la valeur « 95,5 » de <surface_habitable_logement> n'est pas un nombre"},
      {living.arg("0x10"), "", "la valeur « 0x10 » de <surface_habitable_logement> n'est pas un nombre"},
      {living.arg(""), "", "<surface_habitable_logement> est vide alors qu'il doit porter un nombre"},
      {living.arg("  "), "", "<surface_habitable_logement> est vide"},
      {"<surface_habitable_immeuble unite=\"m2\"/>", "", "<surface_habitable_immeuble> est vide"},
      {"", wall.arg("-0.5"), "la valeur « -0.5 » de <surface_paroi_totale> est hors des limites d'un DPE"},
      {"<nombre_appartement>2.5</nombre_appartement>", "",
       "la valeur « 2.5 » de <nombre_appartement> n'est pas un nombre entier"},
      {"<nombre_niveau_logement>0</nombre_niveau_logement>", "",
       "la valeur « 0 » de <nombre_niveau_logement> est hors des limites d'un DPE (de 1 à 200)"},
      {"", "<nb_baie>0.5</nb_baie>", "la valeur « 0.5 » de <nb_baie> est hors des limites d'un DPE (de 1 à 100\u202f000)"},
      {"", "<volume_stockage>-200</volume_stockage>",
       "la valeur « -200 » de <volume_stockage> est hors des limites d'un DPE (de 0 à 100\u202f000 L)"},
      {"", "<epaisseur_structure>-5</epaisseur_structure>",
       "la valeur « -5 » de <epaisseur_structure> est hors des limites d'un DPE"},
      {"", "<epaisseur_isolation>1000000000</epaisseur_isolation>",
       "la valeur « 1000000000 » de <epaisseur_isolation> est hors des limites d'un DPE"},
  };
  for (const Case& c : cases) {
    const std::string message = refusal(publishedDpe(c.generale, c.mur));
    // rfind with position 0 can match only at the beginning, so it returns 0 exactly when the
    // message starts with the expected text.
    EXPECT_EQ(message.rfind("XML ADEME refusé : " + c.expected.toStdString(), 0), 0u) << message;
    EXPECT_TRUE(QString::fromStdString(message).endsWith(". Rien n'a été importé.")) << message;
  }
  // Repeated elements are each checked; a nil unheated-space side and a tankless water heater pass.
  EXPECT_NE(refusal(publishedDpe(living.arg("80") + living.arg("-1"), "")), "(importé)");
  // Called directly because it must succeed: an exception would fail the test. The tank's lower
  // bound includes 0, unlike that of a living area.
  importAdemeXml(publishedDpe(living.arg("80"), "<surface_aue>0</surface_aue><volume_stockage>0</volume_stockage>"), *repo);
  EXPECT_EQ(repo->diag()["surface_reference_m2"], 80);
  // As published records write them: a building's levels marked nil (left out), 1.01 identical windows.
  importAdemeXml(publishedDpe(living.arg("80") + "<nombre_niveau_immeuble xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                                 "xsi:nil=\"true\"></nombre_niveau_immeuble>",
                              "<nb_baie>1.01</nb_baie>"),
                 *repo);
  EXPECT_EQ(repo->diag()["surface_reference_m2"], 80);
}

// A ceiling height is bounded as its form bounds it: what the import writes, the form shows and
// writes again. A comma is no decimal point in a record.
TEST_F(AdemeHostileImport, ACeilingHeightIsRefusedWhereItsFormRefusesIt) {
  const auto withHeight = [](const QString& hsp) {
    // Relies on publishedDpe writing exactly <hsp>2.5</hsp>; if that text changes, nothing is
    // replaced and each case would test the default height. The deduced return type drops the
    // reference that replace gives, so the caller receives a copy and not a reference to the
    // temporary.
    return publishedDpe({}, {}).replace("<hsp>2.5</hsp>", "<hsp>" + hsp + "</hsp>");
  };
  NumberField form(NumberField::Kind::CeilingHeight);
  // 0.99 and 10.01 lie just outside the limits, and the accepted values further down include 1 and
  // 10 themselves.
  for (const char* refused : {"-2.5", "0", "0.99", "10.01", "250"}) {
    EXPECT_EQ(refusal(withHeight(refused)), QStringLiteral("XML ADEME refusé : la valeur « %1 » de <hsp> est hors des "
                                                           "limites d'un DPE (de 1 à 10 m). Rien n'a été importé.")
                                                .arg(refused)
                                                .toStdString());
    // The form is typed with a decimal comma and the record written with a point, so "0.99" is
    // entered as "0,99" to compare the same height on both sides.
    form.fill(QString(refused).replace('.', ','));
    EXPECT_EQ(form.message(), "Valeur attendue entre 1 et 10") << refused;
  }
  EXPECT_EQ(refusal(withHeight("2,5")),
            "XML ADEME refusé : la valeur « 2,5 » de <hsp> n'est pas un nombre. Rien n'a été importé.");
  for (const char* kept : {"1", "2.5", "5.42", "10"}) {
    importAdemeXml(withHeight(kept), *repo);
    // The height is stored without rounding: 5.42 comes back as the same double that parsing the
    // text gives.
    EXPECT_EQ(repo->diag()["hauteur_sous_plafond_m"], QString(kept).toDouble()) << kept;
    form.fill(QString(kept).replace('.', ','));
    EXPECT_EQ(form.message(), QString()) << kept;
  }
}

TEST_F(AdemeHostileImport, LargeButPlausibleValuesAndLeadingZerosStillImport) {
  // 0001975 must be read as 1975. 99999.994 is below the limit of 100000 and is then rounded to
  // two decimals, giving 99999.99. The exponent form 2.5e2 is accepted and gives 250.
  importAdemeXml(publishedDpe("<annee_construction>0001975</annee_construction>"
                              "<surface_habitable_logement>99999.994</surface_habitable_logement>",
                              "<surface_paroi_totale>2.5e2</surface_paroi_totale>"),
                 *repo);
  const Json diag = repo->diag();
  EXPECT_EQ(diag["annee_construction"], 1975);
  EXPECT_EQ(diag["surface_reference_m2"], 99999.99);
  EXPECT_EQ(diag["cep_m2_an"], 200.5);
  const auto murs = repo->list("dpe_murs");
  // One wall, not two: the imported wall replaced the one entered in SetUp, and its surface of 250
  // shows which of them remains.
  ASSERT_EQ(murs.size(), 1u);
  EXPECT_EQ(murs[0]["surface_m2"], 250);
}

}  // namespace
