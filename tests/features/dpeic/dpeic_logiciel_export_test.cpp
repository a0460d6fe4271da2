#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "data/db/drift_db.h"
#include "data/dossier/dossier_db.h"
#include "features/diagnostiqueur/diagnostiqueur_repository.h"
#include "features/dpeic/dpeic_logiciel_export.h"
#include "features/dpeic/dpeic_repository.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "shared/zip_reader.h"
#include "support/main_db_fixture.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"

namespace {

QByteArray readLogicielFile(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

class DpeicLogicielExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2026/IMM");
    repo = std::make_unique<DpeicRepository>(dossier);
  }

  // 2 dwellings, 2 walls (and a deleted one), 2 window types, 1 bridge, 5 window counts.
  void fillSurvey() {
    using R = DpeicRepository;
    repo->updateImmeuble({{"adresse", "3 rue Émile — Zola"}, {"batiment_code", "B"}, {"annee_construction", 1960},
                          {"nb_niveaux", 4}, {"niveau_min", 0}, {"niveau_max", 3},
                          {"notes", "Vérifié — ok ✓"}});
    repo->insert(R::kLogements, {{"id", "L1"}, {"ordre", 1}, {"numero_lot", "7"}, {"etage", "R+1"},
                                 {"numero_porte", "12"}, {"typologie", "T3"}, {"surface", 65.5}, {"visite", 1},
                                 {"niveau_numerique", 1}, {"invariant_fiscal", "INV1"}});
    // Listed first by ordre although inserted last.
    repo->insert(R::kLogements, {{"id", "L0"}, {"ordre", 0}, {"numero_lot", "12345"}, {"etage", "RDC"},
                                 {"typologie", "Studio"}, {"niveau_numerique", 3},
                                 {"position_etage_override", "rdc"}});
    repo->updateReleve("L1", {{"chauffage", R"({"energie":"Gaz","generateur":"Chaudière"})"}, {"ecs", "{}"}});
    repo->insert(R::kParoisTypes, {{"id", "P1"}, {"code", "M1"}, {"type_paroi", "mur-exterieur"},
                                   {"orientation", "Sud"}, {"adjacent_a", "exterieur"}, {"longueur", 4},
                                   {"hauteur", 2.5}, {"epaisseur_isolant", 100}, {"coefficient_b", 0.8},
                                   {"type_mur_arrete", "Pierre"}, {"isolation", "ITI"}});
    repo->insert(R::kParoisTypes, {{"id", "P2"}, {"code", "PH1"}, {"type_paroi", "plancher-haut"},
                                   {"orientation", "NO"}, {"adjacent_a", "comble"}, {"adjacent_arrete", "Comble perdu"},
                                   {"surface_brute", 30.125}, {"aiu", 12}, {"type_plafond_arrete", "Bois"}});
    repo->insert(R::kParoisTypes, {{"id", "P3"}, {"code", "M9"}});
    repo->remove(R::kParoisTypes, "P3");
    repo->insert(R::kMenuiseriesTypes, {{"id", "W1"}, {"code", "F1"}, {"nature", "fenetre"}, {"largeur", 1.2},
                                        {"hauteur", 1.5}, {"materiau", "PVC"}, {"type_vitrage", "double"}});
    repo->insert(R::kMenuiseriesTypes, {{"id", "W2"}, {"code", "PE1"}, {"nature", "porte-entree"}, {"largeur", 0.9}});
    repo->insert(R::kPonts, {{"id", "T1"}, {"type_pont", "menuiserie"}, {"longueur", 5}, {"psi", 0.38},
                             {"type_pont_arrete", "Menuiserie/Mur"}});
    repo->insert(R::kComptages, {{"menuiserie_type_id", "W1"}, {"paroi_type_id", "P1"}, {"orientation", "S"}, {"nb", 3}});
    repo->insert(R::kComptages, {{"menuiserie_type_id", "W2"}, {"paroi_type_id", "P2"}, {"nb", 0}});
    repo->insert(R::kComptages, {{"menuiserie_type_id", "W1"}, {"paroi_type_id", ""}, {"nb", 2}});
    repo->insert(R::kComptages, {{"menuiserie_type_id", "W1"}, {"paroi_type_id", "P3"}, {"nb", 4}});
    repo->insert(R::kComptages, {{"menuiserie_type_id", "W2"}, {"paroi_type_id", "P2"}, {"orientation", "XX"}, {"nb", 1}});
  }

  TempDocuments docs;
  TestClock clock{"2026-03-05T09:00:00Z"};
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<DpeicRepository> repo;
};

// The package's bytes: UTF-8 text of the test turned into Windows-1252 by Qt's Latin-1
// codec, "<EMDASH>" standing for the dash's own byte 0x97, CR line ends.
QByteArray logicielGolden(const char* utf8) {
  QByteArray bytes = QString::fromUtf8(utf8).replace('\n', '\r').toLatin1();
  return bytes.replace("<EMDASH>", "\x97");
}

TEST_F(DpeicLogicielExportTest, PackageHoldsTheNineEntriesInOrderWithTheirBytes) {
  fillSurvey();
  DpeicLogicielExport exporter(*repo, "2024-00123-B", "1.1.15",
                               DpeicOperateur{"Durand", "Lucie", "Diag & Co", "0601020304", "Bureau Véritas",
                                              "CPDI-1234", "01/02/2020", "31/01/2027"});
  const QString path = exporter.exportZip();
  EXPECT_EQ(path, QDir(docs.root()).filePath("exports/Export_Logiciel_Valide_3_rue__mile___Zola_2024_2026-03-05.zip"));
  ZipReader zip(readLogicielFile(path), 1 << 20);
  EXPECT_EQ(zip.names(), QStringList({"Dossier_Terrain.xml", "Dossier_Impression_lots.xml",
                                      "XML/Table_Z_DPE_2020_General.xml", "XML/Table_Z_DPE_2020_Zones_homogenes.xml",
                                      "XML/Table_Z_DPE_2020_Echantillonage_Motif.xml",
                                      "XML/Table_Z_DPE_2020_Composants.xml", "XML/Table_General_Operateurs_General.xml",
                                      "XML/Table_General_Bien_conclusions.xml",
                                      "XML/Table_General_Version_logiciel.xml"}));
  EXPECT_EQ(zip.read("Dossier_Terrain.xml"), QByteArray("\"\""));

  const QList<QPair<QString, const char*>> golden = {
        {"XML/Table_Z_DPE_2020_General.xml", R"(<LiTable_Z_DPE_2020_General>
     <LiColonne_Version_Enregistrement>05/03/2026</LiColonne_Version_Enregistrement>
     <LiColonne_Version_logiciel>Tarvelinko v1.1.15</LiColonne_Version_logiciel>
     <LiColonne_methode_calcul>3CL-DPE 2021</LiColonne_methode_calcul>
     <LiColonne_Cmb_Type_Batiment_nom_donnee>Immeuble Complet</LiColonne_Cmb_Type_Batiment_nom_donnee>
     <LiColonne_Cmb_Type_Batiment_type>Habitation</LiColonne_Cmb_Type_Batiment_type>
     <LiColonne_Cmb_Type_Batiment_SelectedIndex>2</LiColonne_Cmb_Type_Batiment_SelectedIndex>
     <LiColonne_TxtSurfaceHabitable>65,50</LiColonne_TxtSurfaceHabitable>
     <LiColonne_TxtSurfaceHabitableImmeubleComplet>65,50</LiColonne_TxtSurfaceHabitableImmeubleComplet>
     <LiColonne_TxtHauteurMoyenSousPlafond>2,50</LiColonne_TxtHauteurMoyenSousPlafond>
     <LiColonne_Cmb_Nb_niveau>4</LiColonne_Cmb_Nb_niveau>
     <LiColonne_Cmb_Nb_appartement>2</LiColonne_Cmb_Nb_appartement>
     <LiColonne_Cmb_Type_Transaction_nom_donnee>DPE Location</LiColonne_Cmb_Type_Transaction_nom_donnee>
     <LiColonne_Cmb_Type_Transaction_index>1</LiColonne_Cmb_Type_Transaction_index>
     <LiColonne_Cmb_annee_construction_nom_donnee>1948 - 1974</LiColonne_Cmb_annee_construction_nom_donnee>
     <LiColonne_TXT_annee_construction>1960</LiColonne_TXT_annee_construction>
     <LiColonne_Cmb_inertie_txt>Légère</LiColonne_Cmb_inertie_txt>
     <LiColonne_ChkActiverOutilEchantillonage>1</LiColonne_ChkActiverOutilEchantillonage>
     <LiColonne_Chk_Appartement_systemes_similaires>1</LiColonne_Chk_Appartement_systemes_similaires>
     <LiColonne_Chk_decoupage_appart_par_Appartement_2022>1</LiColonne_Chk_decoupage_appart_par_Appartement_2022>
     <LiColonne_Chk_tertiaire_batiment_entier>1</LiColonne_Chk_tertiaire_batiment_entier>
     <LiColonne_TxtConstatations_diverses>Vérifié <EMDASH> ok ?</LiColonne_TxtConstatations_diverses>
</LiTable_Z_DPE_2020_General>)"},
        {"XML/Table_Z_DPE_2020_Echantillonage_Motif.xml", R"(<LiTable_Z_DPE_2020_Echantillonage_Motif>
     <LiItem_table_Z_DPE_2020_Echantillonage_Motif>
          <LiColonne_clef_Motif>W1</LiColonne_clef_Motif>
          <LiColonne_Nom_Motif>F1</LiColonne_Nom_Motif>
          <LiColonne_Elements>Fenêtre</LiColonne_Elements>
          <LiColonne_Paroie_clefs>P1</LiColonne_Paroie_clefs>
          <LiColonne_Paroie_Elements>Mur</LiColonne_Paroie_Elements>
          <LiColonne_Paroie_nom>Mur M1 Sud</LiColonne_Paroie_nom>
          <LiColonne_Quantite>3</LiColonne_Quantite>
          <LiColonne_ListeNiveaux></LiColonne_ListeNiveaux>
     </LiItem_table_Z_DPE_2020_Echantillonage_Motif>
     <LiItem_table_Z_DPE_2020_Echantillonage_Motif>
          <LiColonne_clef_Motif>W2</LiColonne_clef_Motif>
          <LiColonne_Nom_Motif>PE1</LiColonne_Nom_Motif>
          <LiColonne_Elements>Porte</LiColonne_Elements>
          <LiColonne_Paroie_clefs>P2</LiColonne_Paroie_clefs>
          <LiColonne_Paroie_Elements>Plafond</LiColonne_Paroie_Elements>
          <LiColonne_Paroie_nom>Plafond PH1</LiColonne_Paroie_nom>
          <LiColonne_Quantite>1</LiColonne_Quantite>
          <LiColonne_ListeNiveaux></LiColonne_ListeNiveaux>
     </LiItem_table_Z_DPE_2020_Echantillonage_Motif>
</LiTable_Z_DPE_2020_Echantillonage_Motif>)"},
        {"XML/Table_Z_DPE_2020_Composants.xml", R"(<LiTable_Z_DPE_2020_Composants>
     <LiItem_table_Z_DPE_2020_Composants>
          <LiColonne_Clef>P1</LiColonne_Clef>
          <LiColonne_Element>Mur</LiColonne_Element>
          <LiColonne_Nom>Mur M1 Sud</LiColonne_Nom>
          <LiColonne_Type>mur-exterieur</LiColonne_Type>
          <LiColonne_Adjacent>exterieur</LiColonne_Adjacent>
          <LiColonne_Orientation>Sud</LiColonne_Orientation>
          <LiColonne_Surface>10,00</LiColonne_Surface>
          <LiColonne_Composition></LiColonne_Composition>
          <LiColonne_Type_Materiau>Pierre</LiColonne_Type_Materiau>
          <LiColonne_Isolation>ITI</LiColonne_Isolation>
          <LiColonne_Epaisseur_isolant>100</LiColonne_Epaisseur_isolant>
          <LiColonne_Coefficient_b>0,800</LiColonne_Coefficient_b>
          <LiColonne_Aiu></LiColonne_Aiu>
          <LiColonne_Aue></LiColonne_Aue>
     </LiItem_table_Z_DPE_2020_Composants>
     <LiItem_table_Z_DPE_2020_Composants>
          <LiColonne_Clef>P2</LiColonne_Clef>
          <LiColonne_Element>Plafond</LiColonne_Element>
          <LiColonne_Nom>Plafond PH1 Nord-Ouest</LiColonne_Nom>
          <LiColonne_Type>plancher-haut</LiColonne_Type>
          <LiColonne_Adjacent>Comble perdu</LiColonne_Adjacent>
          <LiColonne_Orientation>Nord-Ouest</LiColonne_Orientation>
          <LiColonne_Surface>30,13</LiColonne_Surface>
          <LiColonne_Composition></LiColonne_Composition>
          <LiColonne_Type_Materiau>Bois</LiColonne_Type_Materiau>
          <LiColonne_Isolation></LiColonne_Isolation>
          <LiColonne_Epaisseur_isolant></LiColonne_Epaisseur_isolant>
          <LiColonne_Coefficient_b></LiColonne_Coefficient_b>
          <LiColonne_Aiu>12,00</LiColonne_Aiu>
          <LiColonne_Aue></LiColonne_Aue>
     </LiItem_table_Z_DPE_2020_Composants>
     <LiItem_table_Z_DPE_2020_Composants>
          <LiColonne_Clef>W1</LiColonne_Clef>
          <LiColonne_Element>Fenêtre</LiColonne_Element>
          <LiColonne_Nom>F1</LiColonne_Nom>
          <LiColonne_Type>fenetre</LiColonne_Type>
          <LiColonne_Adjacent></LiColonne_Adjacent>
          <LiColonne_Orientation></LiColonne_Orientation>
          <LiColonne_Largeur>1,20</LiColonne_Largeur>
          <LiColonne_Hauteur>1,50</LiColonne_Hauteur>
          <LiColonne_Materiau>PVC</LiColonne_Materiau>
          <LiColonne_Type_Vitrage>double</LiColonne_Type_Vitrage>
          <LiColonne_Gaz_lame></LiColonne_Gaz_lame>
          <LiColonne_Type_Fermeture></LiColonne_Type_Fermeture>
          <LiColonne_Materiau_Volet></LiColonne_Materiau_Volet>
          <LiColonne_Pose></LiColonne_Pose>
     </LiItem_table_Z_DPE_2020_Composants>
     <LiItem_table_Z_DPE_2020_Composants>
          <LiColonne_Clef>W2</LiColonne_Clef>
          <LiColonne_Element>Porte</LiColonne_Element>
          <LiColonne_Nom>PE1</LiColonne_Nom>
          <LiColonne_Type>porte-entree</LiColonne_Type>
          <LiColonne_Adjacent></LiColonne_Adjacent>
          <LiColonne_Orientation></LiColonne_Orientation>
          <LiColonne_Largeur>0,90</LiColonne_Largeur>
          <LiColonne_Hauteur></LiColonne_Hauteur>
          <LiColonne_Materiau></LiColonne_Materiau>
          <LiColonne_Type_Vitrage></LiColonne_Type_Vitrage>
          <LiColonne_Gaz_lame></LiColonne_Gaz_lame>
          <LiColonne_Type_Fermeture></LiColonne_Type_Fermeture>
          <LiColonne_Materiau_Volet></LiColonne_Materiau_Volet>
          <LiColonne_Pose></LiColonne_Pose>
     </LiItem_table_Z_DPE_2020_Composants>
     <LiItem_table_Z_DPE_2020_Composants>
          <LiColonne_Clef>T1</LiColonne_Clef>
          <LiColonne_Element>PontThermique</LiColonne_Element>
          <LiColonne_Nom>menuiserie</LiColonne_Nom>
          <LiColonne_Type_Pont_Arrete>Menuiserie/Mur</LiColonne_Type_Pont_Arrete>
          <LiColonne_Longueur>5,00</LiColonne_Longueur>
          <LiColonne_Psi>0,380</LiColonne_Psi>
          <LiColonne_Calcul_auto>1</LiColonne_Calcul_auto>
     </LiItem_table_Z_DPE_2020_Composants>
</LiTable_Z_DPE_2020_Composants>)"},
        {"XML/Table_General_Operateurs_General.xml", R"(<LiTable_General_Operateurs_General>
     <LiItem_table_General_Operateurs_General>
          <LiColonne_Gen_Nom_operateur>DPE</LiColonne_Gen_Nom_operateur>
          <LiColonne_Gen_certif_societe>Lucie Durand</LiColonne_Gen_certif_societe>
          <LiColonne_Gen_num_certif>Bureau Véritas</LiColonne_Gen_num_certif>
          <LiColonne_Gen_num_certifBET></LiColonne_Gen_num_certifBET>
          <LiColonne_Gen_certif_date>CPDI-1234</LiColonne_Gen_certif_date>
          <LiColonne_Gen_sigature_operateur>31/01/2027</LiColonne_Gen_sigature_operateur>
          <LiColonne_Gen_certif_date_ob></LiColonne_Gen_certif_date_ob>
          <LiColonne_Gen_certif_1>01/02/2020</LiColonne_Gen_certif_1>
          <LiColonne_Gen_certif_2></LiColonne_Gen_certif_2>
          <LiColonne_NumTelOperateur>0601020304</LiColonne_NumTelOperateur>
          <LiColonne_PhotoOperateur></LiColonne_PhotoOperateur>
          <LiColonne_NomOperateurUniquementNomFamille>Durand</LiColonne_NomOperateurUniquementNomFamille>
          <LiColonne_NomOperateurUniquementPreNom>Lucie</LiColonne_NomOperateurUniquementPreNom>
          <LiColonne_NomOperateurGenre>0</LiColonne_NomOperateurGenre>
     </LiItem_table_General_Operateurs_General>
     <LiItem_table_General_Operateurs_General>
          <LiColonne_Gen_Nom_operateur>Général</LiColonne_Gen_Nom_operateur>
          <LiColonne_Gen_certif_societe>Lucie Durand</LiColonne_Gen_certif_societe>
          <LiColonne_Gen_num_certif>Bureau Véritas</LiColonne_Gen_num_certif>
          <LiColonne_NomOperateurUniquementNomFamille>Durand</LiColonne_NomOperateurUniquementNomFamille>
          <LiColonne_NomOperateurUniquementPreNom>Lucie</LiColonne_NomOperateurUniquementPreNom>
          <LiColonne_NumTelOperateur>0601020304</LiColonne_NumTelOperateur>
     </LiItem_table_General_Operateurs_General>
</LiTable_General_Operateurs_General>)"},
        {"XML/Table_General_Version_logiciel.xml", R"(<LiTable_General_Version_logiciel>
     <LiColonne_Nom_logiciel>Tarvelinko</LiColonne_Nom_logiciel>
     <LiColonne_Version>1.1.15</LiColonne_Version>
     <LiColonne_Date_export>2026-03-05</LiColonne_Date_export>
</LiTable_General_Version_logiciel>)"}};
  for (const auto& [name, text] : golden) EXPECT_EQ(zip.read(name), logicielGolden(text)) << name.toStdString();
  // The encoder itself: "é" 0xE9, "—" 0x97, "✓" unmapped.
  EXPECT_TRUE(zip.read("XML/Table_Z_DPE_2020_General.xml").contains("V\xE9rifi\xE9 \x97 ok ?</"));

  // The print list: one line, dwellings by ordre, lot numbers padded to 4 (longer kept).
  const QByteArray impression = zip.read("Dossier_Impression_lots.xml");
  EXPECT_TRUE(impression.startsWith("<Application_Impression_directe><item><Clef>L0</Clef><Nom>2024.12345 B\xE2t: B "
                                    "Niveau: RDC Porte: </Nom><type_modele>Terrain</type_modele>"));
  EXPECT_TRUE(impression.contains("<Clef>L1</Clef><Nom>2024.0007 B\xE2t: B Niveau: R+1 Porte: 12</Nom>"));
  EXPECT_TRUE(impression.contains("<Info_Nom_fichier_genere>DPE_2024_0007.docx</Info_Nom_fichier_genere><Extension>"
                                  "docx</Extension><Impression_papier>False</Impression_papier><Impression_PDF>False"
                                  "</Impression_PDF></item></Application_Impression_directe>"));
  EXPECT_FALSE(impression.contains('\r'));

  // Zones: storey codes from the override and from the levels, heating described, the
  // missing visit record of the second dwelling created on the way.
  const QString zones = QString::fromLatin1(zip.read("XML/Table_Z_DPE_2020_Zones_homogenes.xml"));
  EXPECT_EQ(zones.count("<LiItem_table_Z_DPE_2020_Zones_homogenes>"), 2);
  for (const char* line :
       {"<LiColonne_Lot>2024_0007</LiColonne_Lot>\r          <LiColonne_Descriptions>2024.0007 B\u00E2t: B Niveau: R+1 "
        "Porte: 12</LiColonne_Descriptions>\r          <LiColonne_IsVisite>1</LiColonne_IsVisite>\r          "
        "<LiColonne_Surface>65,50</LiColonne_Surface>\r          <LiColonne_enum_position_etage_logement_id>2<",
        "<LiColonne_enum_position_etage_logement_id>1<", "<LiColonne_enum_typologie_logement_id>3<",
        "<LiColonne_nom_fichier_manuel_sans_extension>DPE_2024_0007<",
        "<LiColonne_Descriptions_chauffage>Gaz - Chaudi\u00E8re</LiColonne_Descriptions_chauffage>\r          "
        "<LiColonne_Descriptions_ecs></LiColonne_Descriptions_ecs>"})
    EXPECT_TRUE(zones.contains(QString::fromUtf8(line))) << line;
  EXPECT_EQ(dossier->db().scalar("SELECT COUNT(*) FROM releves_logements_dpeic WHERE logement_id = 'L0'").toInt(), 1);

  const QString conclusions = QString::fromLatin1(zip.read("XML/Table_General_Bien_conclusions.xml"));
  EXPECT_EQ(conclusions.count("<LiItem_table_General_Bien_conclusions>"), 25);
  EXPECT_TRUE(conclusions.contains("<LiColonne_Id>24</LiColonne_Id>\r          <LiColonne_Index>24</LiColonne_Index>\r"
                                   "          <LiColonne_nom>Plomb dans l'eau</LiColonne_nom>\r          "
                                   "<LiColonne_manuelle></LiColonne_manuelle>"));
  EXPECT_TRUE(conclusions.contains(QString::fromUtf8("<LiColonne_nom>Electricit\u00E9</LiColonne_nom>")));

  // A second export replaces the file of the day.
  EXPECT_EQ(exporter.exportZip(), path);
  EXPECT_EQ(QDir(docs.root() + "/exports").entryList(QDir::Files).size(), 1);
}

TEST_F(DpeicLogicielExportTest, WithoutOperatorOneThreeColumnItemAndTheLotNumberNamesTheFile) {
  for (const auto& op : {std::optional<DpeicOperateur>(), std::optional(DpeicOperateur{"", "", "", "0601"})}) {
    DpeicLogicielExport exporter(*repo, "AB", "1.1.15", op);
    const QString path = exporter.exportZip();
    EXPECT_EQ(QFileInfo(path).fileName(), "Export_Logiciel_Valide_0001_2026-03-05.zip");
    ZipReader zip(readLogicielFile(path), 1 << 20);
    EXPECT_EQ(zip.read("XML/Table_General_Operateurs_General.xml"),
              logicielGolden(R"(<LiTable_General_Operateurs_General>
     <LiItem_table_General_Operateurs_General>
          <LiColonne_Gen_Nom_operateur>DPE</LiColonne_Gen_Nom_operateur>
          <LiColonne_Gen_certif_societe></LiColonne_Gen_certif_societe>
          <LiColonne_Gen_num_certif></LiColonne_Gen_num_certif>
     </LiItem_table_General_Operateurs_General>
</LiTable_General_Operateurs_General>)"));
    // No dwelling: an empty list, the surface summed to 0, one dwelling count of 0.
    EXPECT_TRUE(zip.read("XML/Table_Z_DPE_2020_General.xml").contains(
        "<LiColonne_TxtSurfaceHabitable>0,00</LiColonne_TxtSurfaceHabitable>"));
    EXPECT_EQ(zip.read("Dossier_Impression_lots.xml"),
              QByteArray("<Application_Impression_directe></Application_Impression_directe>"));
  }
  // Only the company name: it stands in for the person.
  DpeicLogicielExport company(*repo, "12", "1.1.15", DpeicOperateur{"", "", "Diag & Co"});
  ZipReader zip(readLogicielFile(company.exportZip()), 1 << 20);
  EXPECT_TRUE(zip.read("XML/Table_General_Operateurs_General.xml")
                  .contains("<LiColonne_Gen_certif_societe>Diag &amp; Co</LiColonne_Gen_certif_societe>"));
}

TEST_F(DpeicLogicielExportTest, TheBuildingsOwnLotNumberNamesItsDwellingsAndTheFile) {
  repo->updateImmeuble({{"numero_lot", " B-17 "}});
  repo->insert(DpeicRepository::kLogements, {{"id", "L1"}, {"numero_lot", "7"}, {"etage", "R+1"}});
  DpeicLogicielExport exporter(*repo, "MIS-2026-123", "1.1.15", std::nullopt);
  const QString path = exporter.exportZip();
  EXPECT_EQ(QFileInfo(path).fileName(), "Export_Logiciel_Valide_B-17_2026-03-05.zip") << "not the reference's 2026";
  ZipReader zip(readLogicielFile(path), 1 << 20);
  const QByteArray zones = zip.read("XML/Table_Z_DPE_2020_Zones_homogenes.xml");
  EXPECT_TRUE(zones.contains("<LiColonne_Lot>B-17_0007</LiColonne_Lot>"));
  EXPECT_TRUE(zones.contains(
      QStringLiteral("<LiColonne_Descriptions>B-17.0007 Bât: A Niveau: R+1 Porte: </LiColonne_Descriptions>").toLatin1()));
  EXPECT_TRUE(zones.contains("<LiColonne_nom_fichier_manuel_sans_extension>DPE_B-17_0007<"));
  EXPECT_TRUE(zip.read("Dossier_Impression_lots.xml").contains("<Info_Nom_fichier_genere>DPE_B-17_0007.docx<"));
  EXPECT_EQ(exporter.designation(), "lot B-17");
  // With an address the file goes by the address, then by the lot.
  repo->updateImmeuble({{"adresse", "3 rue Zola"}});
  EXPECT_EQ(QFileInfo(exporter.targetPath()).fileName(), "Export_Logiciel_Valide_3_rue_Zola_B-17_2026-03-05.zip");
  EXPECT_EQ(exporter.designation(), "« 3 rue Zola », lot B-17");
}

TEST_F(DpeicLogicielExportTest, DwellingsSharingALotStopTheExportAndSayWhich) {
  using R = DpeicRepository;
  for (const auto& [id, lot] : std::vector<std::pair<QString, QString>>{
           {"L1", "7"}, {"L2", ""}, {"L3", "0007"}, {"L4", "8"}, {"L5", ""}})
    repo->insert(R::kLogements, {{"id", id}, {"numero_lot", lot}});
  EXPECT_EQ(DpeicLogicielExport::logementsEnConflit(repo->logements()), (QSet<QString>{"L1", "L2", "L3", "L5"}));
  DpeicLogicielExport exporter(*repo, "2024", "1.1.15", std::nullopt);
  try {
    exporter.exportZip();
    FAIL() << "a package with lots the software would mix up was written";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()),
              "chaque logement doit avoir son propre numéro de lot : lot 0007 porté par 2 logements, "
              "2 logements sans numéro de lot.");
  }
  EXPECT_FALSE(QDir(docs.root() + "/exports").exists()) << "nothing written";

  repo->update(R::kLogements, "L3", {{"numero_lot", "9"}});
  repo->update(R::kLogements, "L5", {{"numero_lot", "10"}});
  EXPECT_TRUE(DpeicLogicielExport::logementsEnConflit(repo->logements()).isEmpty());
  EXPECT_FALSE(DpeicLogicielExport::conflitLots(repo->logements()));
  EXPECT_TRUE(QFileInfo::exists(exporter.exportZip())) << "one dwelling without a number is still one lot";
}

TEST(DpeicLogicielFormats, DerivedValuesAndSmallFormats) {
  using E = DpeicLogicielExport;
  for (const auto& [reference, lot] : std::vector<std::pair<QString, QString>>{
           {"2024-00123-B", "2024"}, {"AB", "0001"}, {"12", "12"}, {"", "0001"}, {"M-0042", "0042"}})
    EXPECT_EQ(E::numLot(reference), lot) << reference.toStdString();
  EXPECT_EQ(E::pad4("7"), "0007");
  EXPECT_EQ(E::pad4(QVariant()), "0000");
  EXPECT_EQ(E::pad4("12345"), "12345");
  EXPECT_EQ(E::frNumber(65.5), "65,50");
  EXPECT_EQ(E::frNumber(0.8, 3), "0,800");
  EXPECT_EQ(E::frNumber(100.0, 0), "100");
  EXPECT_EQ(E::frNumber(0.125), "0,13");
  EXPECT_EQ(E::frNumber(QVariant()), "");
  EXPECT_EQ(E::frNumber("abc"), "");
  EXPECT_EQ(E::frDate(QDate(2026, 3, 5)), "05/03/2026");
  for (const auto& [in, out] : std::vector<std::pair<QString, QString>>{
           {"N", "Nord"}, {"Sud", "Sud"}, {"E", "Est"}, {"Ouest", "Ouest"}, {"NE", "Nord-Est"}, {"NO", "Nord-Ouest"},
           {"SE", "Sud-Est"}, {"SO", "Sud-Ouest"}, {"nord", ""}, {"", ""}})
    EXPECT_EQ(E::orientationLabel(in), out) << in.toStdString();
  EXPECT_EQ(E::typologieToId("T6"), "6");
  EXPECT_EQ(E::typologieToId("T7"), "");
  EXPECT_EQ(E::typologieToId("Studio"), "");
  EXPECT_EQ(E::sanitizeRef("../x"), ".._x");
  EXPECT_EQ(E::sanitizeRef(""), "EXPORT");
  // Addresses alike to their 50th character: the lot tells the buildings' files apart.
  const QString adresse = "12, rue des Lilas, Résidence Les Jardins, Bâtiment Nord, 75011 Paris";
  const QString name = E::fileName(adresse, "2024", QDate(2026, 3, 5));
  EXPECT_EQ(name, "Export_Logiciel_Valide_12__rue_des_Lilas__R_sidence_Les_Jardins__B_timent_2024_2026-03-05.zip");
  EXPECT_NE(E::fileName("12, rue des Lilas, Résidence Les Jardins, Bâtiment Sud, 75011 Paris", "2025", QDate(2026, 3, 5)),
            name);
  EXPECT_EQ(E::fileName("", "2024", QDate(2026, 3, 5)), "Export_Logiciel_Valide_2024_2026-03-05.zip");
}

TEST(DpeicLogicielFormats, KeysFollowTheInjectedClockAndNeverRepeat) {
  const QDateTime at(QDate(2026, 3, 5), QTime(9, 15, 30, 7));
  Clock::setNow([&] { return Clock::fromDateTime(at) + std::chrono::microseconds(456); });
  const QString first = DpeicLogicielExport::genClef();
  const QString second = DpeicLogicielExport::genClef();
  Clock::setNow({});
  const QString prefix = "2026_03_05_09_15_30_456";
  ASSERT_TRUE(first.startsWith(prefix)) << first.toStdString();
  ASSERT_TRUE(second.startsWith(prefix)) << second.toStdString();
  EXPECT_EQ(second.mid(prefix.size()).toLongLong(), first.mid(prefix.size()).toLongLong() + 1);
}

TEST_F(DpeicLogicielExportTest, SharedAsZipWithItsSubject) {
  auto sharer = std::make_shared<FakeFileSharer>();
  Platform::setFileSharer(sharer);
  bool done = false;
  DpeicLogicielExport::share(nullptr, "/tmp/p.zip", [&] { done = true; });
  Platform::setFileSharer(nullptr);
  ASSERT_EQ(sharer->requests.size(), 1);
  EXPECT_EQ(sharer->requests[0].path, "/tmp/p.zip");
  EXPECT_EQ(sharer->requests[0].mimeType, "application/zip");
  EXPECT_EQ(sharer->requests[0].subject, "Export logiciel DPE-IC");
  EXPECT_TRUE(done);
}

// The operator as the validation screen makes it: the current profile of the main
// database and its certification.
class DpeicOperateurProfilTest : public ::testing::Test {
 protected:
  MainDbFixture main;
  TestClock clock{"2026-03-05T09:00:00Z"};
  DriftDb db{main.path()};
  DiagnostiqueurRepository profiles{db};
  std::shared_ptr<DossierDb> dossier = DossierDb::open(main.docs.root(), "dossiers/2026/IMM");
  DpeicRepository repo{dossier};

  QByteArray operatorTable() {
    DpeicLogicielExport exporter(repo, "2024-1", "1.1.15", DpeicOperateur::fromCurrentProfile(profiles));
    return ZipReader(readLogicielFile(exporter.exportZip()), 1 << 20).read("XML/Table_General_Operateurs_General.xml");
  }
  void certification(const QString& profileId, const QString& id, const QString& type, const QString& organisme) {
    db.db().execute(
        "INSERT INTO certifications (id, updated_at, diagnostiqueur_id, type, organisme, numero_certificat, "
        "date_obtention, date_expiration) VALUES (?, '2026-01-01T00:00:00Z', ?, ?, ?, ?, '05/06/2021', '04/06/2028')",
        {id, profileId, type, organisme, "N-" + id});
  }
};

TEST_F(DpeicOperateurProfilTest, NoProfileStillMakesThePackage) {
  EXPECT_EQ(DpeicOperateur::fromCurrentProfile(profiles), std::nullopt);
  const QByteArray table = operatorTable();
  EXPECT_TRUE(table.contains("<LiColonne_Gen_num_certif></LiColonne_Gen_num_certif>"));
  EXPECT_FALSE(table.contains("LiColonne_Gen_certif_date"));
}

TEST_F(DpeicOperateurProfilTest, CurrentProfileAndItsDpeCertificationWhateverTheRowOrder) {
  DiagnostiqueursCompanion gone;
  gone.nom = QString("Supprimé");
  const QString goneId = profiles.create(gone).id;
  certification(goneId, "x0", "DPE", "Ancien");
  db.db().execute("UPDATE diagnostiqueur SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = ?", {goneId});

  DiagnostiqueursCompanion p;
  p.nom = QString("Durand");
  p.prenom = QString("Lucie");
  p.raisonSociale = QString("Diag & Co");
  p.telephoneFixe = QString("0466000000");
  const QString id = profiles.create(p).id;
  // With no certification: the person alone.
  auto op = DpeicOperateur::fromCurrentProfile(profiles);
  ASSERT_TRUE(op);
  EXPECT_EQ(op->nom, "Durand");
  EXPECT_EQ(op->telephone, "0466000000") << "the landline without a mobile";
  EXPECT_EQ(op->organismeCertification, "");

  // Both orders of a non-DPE and a DPE certification.
  for (const bool dpeFirst : {false, true}) {
    db.db().execute("DELETE FROM certifications WHERE diagnostiqueur_id = ?", {id});
    if (dpeFirst) certification(id, "c1", "DPE", "Qualixpert");
    certification(id, "c2", "Amiante", "Bureau Amiante");
    if (!dpeFirst) certification(id, "c1", "DPE", "Qualixpert");
    const QByteArray table = operatorTable();
    EXPECT_TRUE(table.contains("<LiColonne_Gen_num_certif>Qualixpert</LiColonne_Gen_num_certif>")) << dpeFirst;
    EXPECT_TRUE(table.contains("<LiColonne_Gen_certif_date>N-c1</LiColonne_Gen_certif_date>")) << dpeFirst;
    EXPECT_TRUE(table.contains("<LiColonne_Gen_sigature_operateur>04/06/2028</LiColonne_Gen_sigature_operateur>"));
    EXPECT_TRUE(table.contains("<LiColonne_Gen_certif_1>05/06/2021</LiColonne_Gen_certif_1>"));
    EXPECT_TRUE(table.contains("<LiColonne_Gen_certif_societe>Lucie Durand</LiColonne_Gen_certif_societe>"));
    EXPECT_TRUE(table.contains("<LiColonne_NumTelOperateur>0466000000</LiColonne_NumTelOperateur>"));
  }
}

}  // namespace
