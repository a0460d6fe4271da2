/*
 * Feeds published and hand-written DPE XML to importAdemeXml and checks what lands in a temporary
 * dossier database. Each test goes from XML text through the fixture's import() into the
 * repository, then reads back the diag, the table rows, the returned summary or the exception. The
 * database belongs to one test but is shared by the imports inside it, so a later import meets
 * what an earlier one stored, and several tests rely on that to check replacement and rollback.
 * Published files cover whole records, while dpeXml() wraps a small fragment in the parts a record
 * needs, so that a test can vary a single element.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

#include "data/dossier/dossier_db.h"
#include "features/dpe/ademe/ademe_import.h"
#include "features/dpe/ademe/ademe_xml_reader.h"
#include "features/dpe/dpe_repository.h"
#include "support/temp_documents.h"

namespace {

// The macro has to expand to a string literal: it is joined to the rest of the path by literal
// concatenation inside QStringLiteral, which does not accept a variable.
const QString kData = QStringLiteral(TEST_FIXTURES_DIR "/dpe/observatory");

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns a QString. A file that cannot be opened marks the test as failed, and the caller goes on
// with an empty text.
QString readFile(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  // The decoded text is both what gets imported and what the stored ademe_xml is later compared
  // with, so the comparison does not depend on the file's raw bytes.
  return QString::fromUtf8(f.readAll());
}

// A small published DPE: the logement's inner XML, and an address postcode when given. The parts
// every published DPE has are added when the inner XML leaves them out.
QString dpeXml(QString logement, const QString& postcode = QString()) {
  // A caller that writes its own general data keeps it and gets no second block. The search is for
  // the exact opening tag, so a tag with attributes or a self-closing one would not be recognised
  // and the default would be added beside it.
  if (!logement.contains("<caracteristique_generale>"))
    logement += "<caracteristique_generale><hsp>2.5</hsp></caracteristique_generale>";
  // Same rule for the envelope: envelope() produces exactly this tag, so a test that uses it
  // replaces the default, while a test about heating or ventilation gets an envelope with nothing
  // in it but an inertia element.
  if (!logement.contains("<enveloppe>")) logement += "<enveloppe><inertie/></enveloppe>";
  // Null and empty differ here. A null postcode leaves the whole address out, while an empty one
  // writes an address whose ban_postcode has no text. The department test needs both forms.
  const QString adresse =
      postcode.isNull() ? QString()
                        : "<administratif><geolocalisation><adresses><adresse_bien><ban_postcode>" + postcode +
                              "</ban_postcode></adresse_bien></adresses></geolocalisation></administratif>";
  // The opening logement and sortie tags are written without attributes, and two tests insert
  // further XML by replacing them as plain text. Changing how they are written would make those
  // insertions silently do nothing. The consumption of 200.456 has one digit more than the stored
  // value keeps, which the rounding test uses.
  return "<dpe><numero_dpe>2299E0000001T</numero_dpe>" + adresse + "<logement>" + logement +
         "<sortie><ep_conso><classe_bilan_dpe>D</classe_bilan_dpe><ep_conso_5_usages_m2>200.456</ep_conso_5_usages_m2>"
         "</ep_conso><emission_ges><classe_emission_ges>C</classe_emission_ges>"
         "<emission_ges_5_usages_m2>30.1</emission_ges_5_usages_m2></emission_ges></sortie></logement></dpe>";
}

// Writes the exact tag that dpeXml() looks for, so the content given here takes the place of the
// default envelope.
QString envelope(const QString& inner) { return "<enveloppe>" + inner + "</enveloppe>"; }

// GoogleTest builds a new fixture object for each test, so the folder, database and repository are
// not shared between tests, whatever order they run in.
class AdemeImportTest : public ::testing::Test {
 protected:
  // The dossier has to be opened first, since the repository is built on it.
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2026/DPE");
    repo = std::make_unique<DpeRepository>(dossier);
  }
  // A table name cannot be a bound SQL parameter, so it is pasted into the statement. Callers pass
  // fixed names from this code, not values from a document.
  int count(const QString& table) { return dossier->db().scalar("SELECT COUNT(*) FROM " + table).toInt(); }
  // The tests address the result by position, murs[0] being the first wall of the document, so
  // they depend on the list coming back in insertion order. The vector is a new one on each call.
  std::vector<Json> rows(const QString& table) { return repo->list(table); }
  // Lets exceptions through, which the refusal tests count on, and leaves earlier rows in place
  // for the import itself to deal with.
  AdemeImportResult import(const QString& xml) { return importAdemeXml(xml, *repo); }

  // Members are destroyed in reverse order of declaration, so the repository goes first, then this
  // fixture's hold on the dossier, and the temporary folder they live in last. Moving docs below
  // them would reverse that.
  TempDocuments docs;
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<DpeRepository> repo;
};

// Elements named so in the raw text, counted apart from the reader.
int elements(const QString& xml, const QString& name) {
  // The character after the name keeps longer names out: in "<mur_collection><mur>" only the
  // second tag counts as mur. Closing tags start with "</" and do not match, and neither does a
  // self-closing tag with no space. The cast gives the int that std::max needs below.
  return static_cast<int>(xml.count(QRegularExpression("<" + name + "[ >]")));
}

// Heating rows: one per generator (with its emitter), one per emitter left over, one for an
// installation without any generator.
int heatingRows(const QString& xml) {
  int n = 0;
  // The first piece of the split is the text before the first installation, so it is dropped. A
  // document without installations yields that piece alone, the loop does not run and the result
  // is 0.
  for (const QString& installation : xml.split("<installation_chauffage>").mid(1)) {
    // A piece runs up to the next installation, and the last one to the end of the document, so it
    // is cut at the closing tag to count only what the installation itself contains.
    const QString inner = installation.section("</installation_chauffage>", 0, 0);
    // Two generators and one emitter give 2 rows, one generator and two emitters also give 2, and
    // an installation with neither gives 1. The larger count is enough because a generator and its
    // emitter share a row.
    n += std::max({1, elements(inner, "generateur_chauffage"), elements(inner, "emetteur_chauffage")});
  }
  return n;
}

// All the files go through one database with no clearing in between. The row counts can then match
// the current file only if each import also removes the rows of the one before, so this checks
// replacement across different records as well as the counts.
TEST_F(AdemeImportTest, EveryPublishedDpeImportsOneRowPerElement) {
  const QDir dir(kData);
  // Sorting by name fixes the order of the imports, so a failure that depends on what was imported
  // before comes back on the next run.
  const QStringList files = dir.entryList({"*.xml"}, QDir::Files, QDir::Name);
  // Without this stop, a wrong directory would give an empty list, the loop would check nothing
  // and the test would pass.
  ASSERT_FALSE(files.isEmpty()) << kData.toStdString();
  // Pairs an XML element with the table that gets one row for each of them. Heating is left out
  // because a generator and an emitter can share a row, so heatingRows() works out its count
  // instead.
  const std::vector<std::pair<const char*, const char*>> tables{
      {"mur", "dpe_murs"},           {"baie_vitree", "dpe_baies"},      {"porte", "dpe_portes"},
      {"plancher_bas", "dpe_planchers"}, {"plancher_haut", "dpe_plafonds"}, {"ventilation", "dpe_ventilations"},
      {"installation_ecs", "dpe_ecs"},
      {"pont_thermique", "dpe_ponts_thermiques"}};
  for (const QString& name : files) {
    const QString xml = readFile(dir.filePath(name));
    const AdemeImportResult result = import(xml);
    // The fixture files have to be named after their DPE number: "2187E1039187C.xml" gives
    // "2187E1039187C", which the summary must start with.
    const QString numero = name.section('.', 0, 0);
    EXPECT_TRUE(result.summary.startsWith("Import ADEME " + numero + " :\n")) << result.summary.toStdString();
    for (const auto& [element, table] : tables) {
      const int n = elements(xml, element);
      EXPECT_EQ(count(table), n) << numero.toStdString() << " " << table;
    }
    EXPECT_EQ(count("dpe_chauffages"), heatingRows(xml)) << numero.toStdString();
    const Json diag = repo->diag();
    // The source document is stored whole and unchanged beside the values drawn from it.
    EXPECT_EQ(json::getString(diag, "ademe_xml"), xml);
    EXPECT_FALSE(json::getString(diag, "classe_energie").isEmpty()) << numero.toStdString();
    EXPECT_GT(diag["surface_reference_m2"].get<double>(), 0) << numero.toStdString();
  }
}

TEST_F(AdemeImportTest, PublishedHouseGivesItsGeneralDataAndSummary) {
  const AdemeImportResult result = import(readFile(kData + "/2187E1039187C.xml"));
  // The summary uses decimal commas and one decimal, so 267.43 reads "267,4", while the diag below
  // keeps two decimals. This record has no air conditioning and the text has no item for it,
  // whereas two units add "2 climatisation(s)" in the air conditioning test.
  EXPECT_EQ(result.summary,
            "Import ADEME 2187E1039187C :\n6 mur(s), 5 baie(s), 2 porte(s), 2 plancher(s), 3 plafond(s), "
            "1 ventilation(s), 1 chauffage(s), 1 ECS, 8 pont(s) thermique(s)\n\n"
            "Résultat ADEME : Classe F (267,4 kWh/m²/an, 83,4 kgCO₂/m²/an)");
  const Json diag = repo->diag();
  EXPECT_EQ(diag["type_bien"], "maison");
  EXPECT_EQ(diag["type_dpe"], "existant");
  EXPECT_EQ(diag["annee_construction"], 1948);
  EXPECT_EQ(diag["surface_reference_m2"], 102.87);
  EXPECT_EQ(diag["hauteur_sous_plafond_m"], 2.7);
  EXPECT_EQ(diag["departement"], "87");
  EXPECT_EQ(diag["zone_climatique"], "H1c");
  EXPECT_EQ(diag["inertie"], "lourde");
  // The record gives a class, not a height, and the stored altitude is the middle of the class:
  // (400 + 800) / 2 = 600.
  EXPECT_EQ(diag["altitude_m"], 600);  // altitude class 400-800 m
  EXPECT_EQ(diag["cep_m2_an"], 267.43);
  EXPECT_EQ(diag["eges_m2_an"], 83.37);
  EXPECT_EQ(diag["classe_energie"], "F");
  EXPECT_EQ(diag["classe_ges"], "F");
  const auto murs = rows("dpe_murs");
  ASSERT_EQ(murs.size(), 6u);
  EXPECT_EQ(murs[0]["nom"], "Mur 1 Sud");
  // Orientations are stored as the text of a JSON array, not as an array value, so the comparison
  // is with the exact characters, brackets and quotes included.
  EXPECT_EQ(murs[0]["orientations"], R"(["sud"])");
  EXPECT_EQ(murs[0]["type_mur"], "pierre_moellon_un_materiau");
  EXPECT_EQ(murs[0]["surface_m2"], 6.85);
  EXPECT_EQ(murs[0]["surface_deductible_m2"], 2.55);  // 6.85 - 4.30
  // This wall carries the doublage code "2", as the test on how the U was found shows, and that
  // code gives 0. A wall with no code gives 1 in the rounding test.
  EXPECT_EQ(murs[0]["doublage"], 0);
}

// Both records give a flat's surface next to the much larger surface of its building. Mixing the
// two up would leave a plausible number in the wrong field, so each is checked against its own
// value.
TEST_F(AdemeImportTest, FlatsKeepTheirOwnSurfaceEvenFromTheirBuildingsData) {
  import(readFile(kData + "/2251E1369051V.xml"));  // flat, mixed heating: 66.65 m² in 2284 m²
  EXPECT_EQ(repo->diag()["type_bien"], "appartement");
  // The flat's 66.65 m² must win over the building's 2284 m², which goes to a field of its own.
  EXPECT_EQ(repo->diag()["surface_reference_m2"], 66.65);
  EXPECT_EQ(repo->diag()["surface_habitable_immeuble"], 2284);
  // A flat of 92 m² whose DPE was generated from its building's data (1479 m², 23 flats): its
  // own surface, the method as published, and the building's collective installations (a heat
  // network serving several buildings) with the flat's share.
  import(readFile(kData + "/2314E4481144I.xml"));
  const Json diag = repo->diag();
  EXPECT_EQ(diag["type_bien"], "appartement");
  EXPECT_EQ(diag["surface_reference_m2"], 92);
  EXPECT_EQ(diag["surface_habitable_immeuble"], 1479);
  EXPECT_EQ(diag["nombre_appartement"], 23);
  // Published codes are kept as text, here and in the other ademe_ fields, so they compare with
  // strings and not with numbers.
  EXPECT_EQ(diag["ademe_methode_id"], "34");
  const auto chauffages = rows("dpe_chauffages");
  // The import replaced the heating rows of the first flat, so only the installation of this
  // second record is left.
  ASSERT_EQ(chauffages.size(), 1u);
  EXPECT_EQ(chauffages[0]["type_installation"], "collectif");
  EXPECT_EQ(chauffages[0]["ademe_installation_id"], "3");
  EXPECT_TRUE(chauffages[0]["methode_calcul_conso"].is_null()) << "the simple calculation is the default";
  EXPECT_EQ(chauffages[0]["cle_repartition"], 1.0);
  EXPECT_EQ(chauffages[0]["reseau_id"], "1402C");
  EXPECT_EQ(chauffages[0]["date_reseau"], "2023-03-16");
  const auto ecs = rows("dpe_ecs");
  ASSERT_EQ(ecs.size(), 1u);
  EXPECT_EQ(ecs[0]["ademe_installation_id"], "3");
  // The share agrees with the flat's part of the building's surface: 92 / 1479 = 0.0622. It is
  // stored with four decimals, since two would turn it into 0.06. The heating of the same flat has
  // a share of 1.0, so the two must not be read from one another.
  EXPECT_EQ(ecs[0]["cle_repartition"], 0.0622);
  EXPECT_EQ(ecs[0]["surface_m2"], 92);
  EXPECT_EQ(ecs[0]["nombre_logements"], 23);
  EXPECT_EQ(ecs[0]["rdim"], 1);
  EXPECT_EQ(ecs[0]["date_reseau"], "2023-03-16");
}

// How the published U of a wall was found travels with it, so that the calculation finds it the
// same way; hot water keeps its solar installation and configuration.
TEST_F(AdemeImportTest, WallsKeepHowTheirUWasFoundAndHotWaterItsSolarPart) {
  import(readFile(kData + "/2187E1039187C.xml"));
  const auto murs = rows("dpe_murs");
  ASSERT_EQ(murs.size(), 6u);
  EXPECT_EQ(murs[0]["ademe_methode_u_id"], "8");  // from the construction year's table
  // The published U goes to two fields. They are equal just after an import, and it is a later
  // difference between them that reveals an edit.
  EXPECT_EQ(murs[0]["u_saisi"], 1.0);
  EXPECT_EQ(murs[0]["u_calcule"], 1.0) << "the U as published, to tell a U typed since";
  EXPECT_EQ(murs[0]["periode_isolation_id"], "3");
  EXPECT_EQ(murs[0]["ademe_doublage_id"], "2");
  import(readFile(kData + "/2303E4293288R.xml"));
  const auto ecs = rows("dpe_ecs");
  // These are the two hot-water rows of the second record alone. The walls checked above were read
  // before this import replaced them.
  ASSERT_EQ(ecs.size(), 2u);
  EXPECT_EQ(ecs[0]["installation_solaire_id"], "2");
  EXPECT_EQ(ecs[0]["ademe_cfg_id"], "2");
}

// Seeds one row of three kinds before importing. The typed wall is replaced, the typed air
// conditioning is cleared because the record covers that subject, and the solar production stays
// because the import leaves that table alone.
TEST_F(AdemeImportTest, ImportingTwiceLeavesOneSetAndKeepsOtherSystems) {
  repo->insert("dpe_climatisations", {{"type_systeme", "pac_air_air_monosplit"}});
  repo->insert("dpe_productions_enr", {{"surface_capteurs_m2", 12.0}});
  repo->insert("dpe_murs", {{"nom", "Mur saisi"}});
  const QString xml = readFile(kData + "/2187E1039187C.xml");
  import(xml);
  import(xml);
  // Six, not seven or thirteen: the wall typed by hand went with the first import, and the second
  // import removed the six rows of the first.
  EXPECT_EQ(count("dpe_murs"), 6);
  EXPECT_EQ(count("dpe_baies"), 5);
  EXPECT_EQ(count("dpe_ponts_thermiques"), 8);
  // The general data stay in a single row that imports update, however often they run.
  EXPECT_EQ(count("diag_dpe"), 1);
  EXPECT_EQ(count("dpe_climatisations"), 0) << "the record describes its air conditioning: none";
  EXPECT_EQ(count("dpe_productions_enr"), 1);
}

// Air conditioning as published: its kind, the surface it cools, the period it was installed in
// and a seasonal efficiency read from the appliance. A record without the section says nothing
// of it, and the rows typed before stay.
TEST_F(AdemeImportTest, AirConditioningIsImportedWhereTheRecordDescribesIt) {
  // The first argument goes to donnee_entree, with the codes and the surface, and the second to
  // donnee_intermediaire, where the efficiency is published.
  const auto cooling = [](const QString& de, const QString& di) {
    return "<climatisation><donnee_entree>" + de + "</donnee_entree><donnee_intermediaire>" + di +
           "</donnee_intermediaire></climatisation>";
  };
  // The typed unit is there to be either kept or replaced. The next import has no air conditioning
  // section at all, so it must survive that one.
  repo->insert("dpe_climatisations", {{"type_systeme", "climatiseur_mobile"}});
  import(dpeXml(""));
  ASSERT_EQ(count("dpe_climatisations"), 1);
  EXPECT_EQ(rows("dpe_climatisations")[0]["type_systeme"], "climatiseur_mobile");

  // The two units differ in generator, period and input method, so that each mapping is seen with
  // two values. Only the second gives a consumption method, code 3, and it comes out as
  // collective. The first, without one, comes out as individual.
  const AdemeImportResult result = import(dpeXml(
      "<climatisation_collection>" +
      cooling("<surface_clim>109.53</surface_clim><enum_periode_installation_fr_id>1</enum_periode_installation_fr_id>"
              "<enum_type_generateur_fr_id>1</enum_type_generateur_fr_id>"
              "<enum_methode_saisie_carac_sys_id>1</enum_methode_saisie_carac_sys_id>",
              "<eer>3.25</eer>") +
      cooling("<surface_clim>40</surface_clim><enum_periode_installation_fr_id>3</enum_periode_installation_fr_id>"
              "<enum_type_generateur_fr_id>21</enum_type_generateur_fr_id><enum_methode_calcul_conso_id>3</enum_methode_calcul_conso_id>"
              "<enum_methode_saisie_carac_sys_id>8</enum_methode_saisie_carac_sys_id>",
              "<eer>5.1</eer>") +
      "</climatisation_collection>"));
  // The air conditioning item has a fixed place, between hot water and thermal bridges, so the
  // neighbouring items are part of the text looked for.
  EXPECT_TRUE(result.summary.contains("0 ECS, 2 climatisation(s), 0 pont(s)")) << result.summary.toStdString();
  const auto clim = rows("dpe_climatisations");
  // The mobile unit typed earlier is gone: a section with units replaces what was there.
  ASSERT_EQ(clim.size(), 2u);
  EXPECT_EQ(clim[0]["type_systeme"], "pac_air_air_monosplit");
  EXPECT_EQ(clim[0]["type_installation"], "individuel");
  EXPECT_DOUBLE_EQ(clim[0]["surface_m2"].get<double>(), 109.53);
  EXPECT_EQ(clim[0]["periode_installation"], "avant_2008");
  // An efficiency of 3.25 is published for this unit, but its input method is 1, so the value is
  // left out. The second unit has method 8 and keeps its 5.1.
  EXPECT_TRUE(clim[0]["seer"].is_null()) << "the table's efficiency, not one read from the appliance";
  EXPECT_EQ(clim[1]["type_systeme"], "autre_systeme_froid");
  EXPECT_EQ(clim[1]["type_installation"], "collectif");
  EXPECT_EQ(clim[1]["periode_installation"], "apres_2014");
  EXPECT_DOUBLE_EQ(clim[1]["seer"].get<double>(), 5.1);

  import(dpeXml("<climatisation_collection/>"));
  // An empty section is a statement that there is no air conditioning, so the two rows are
  // deleted. This is the counterpart of the first import, where the missing section left the table
  // untouched.
  EXPECT_EQ(count("dpe_climatisations"), 0);
}

// Covers two moments of failure: a document refused as it is read, and a database error once rows
// have already been deleted and written. The state seeded here must be intact after both.
TEST_F(AdemeImportTest, AFailedImportChangesNothing) {
  repo->updateDiag({{"departement", "33"}, {"classe_energie", "B"}});
  repo->insert("dpe_murs", {{"nom", "Mur saisi"}});
  repo->insert("dpe_baies", {{"nom", "Baie saisie"}});
  // Dumping the whole diag compares all its fields at once, so a stray change to a field not named
  // here would show too.
  const QString before = json::dump(repo->diag());

  // Three ways of being wrong: XML that is cut short, a root of another name with a dpe nested
  // inside, and a dpe holding only text. A search for a dpe element anywhere in the document would
  // accept the second.
  for (const QString& bad : {QStringLiteral("<dpe><logement>"), QStringLiteral("<autre><dpe/></autre>"),
                             QStringLiteral("<dpe>texte</dpe>")}) {
    EXPECT_ANY_THROW(import(bad)) << bad.toStdString();
  }
  // Written as try and catch because the message is checked as well as the type, which
  // EXPECT_THROW cannot do.
  try {
    import("<autre/>");
    // Reached only when the import returns normally, which here means a document without a dpe
    // root was accepted.
    ADD_FAILURE();
  } catch (const AdemeImportError& e) {
    EXPECT_STREQ(e.what(), "XML ADEME invalide (pas de <dpe>).");
  }
  // A storage failure halfway, after the deletions and the walls: everything is rolled back.
  dossier->db().execute("CREATE TRIGGER refuse_baies BEFORE INSERT ON dpe_baies BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  // The record must contain windows for the trigger to fire, and this one has five. In SQLite,
  // RAISE(ABORT) undoes only the statement that failed and leaves the transaction open, so the
  // deletions and the inserted walls disappear only if the import rolls back its own transaction.
  EXPECT_ANY_THROW(import(readFile(kData + "/2187E1039187C.xml")));
  dossier->db().execute("DROP TRIGGER refuse_baies");

  EXPECT_EQ(json::dump(repo->diag()), before);
  // One wall, and the typed one: the deletion was undone and none of the record's six walls
  // stayed. The size is asserted first because the next line indexes the list.
  ASSERT_EQ(rows("dpe_murs").size(), 1u);
  EXPECT_EQ(rows("dpe_murs")[0]["nom"], "Mur saisi");
  EXPECT_EQ(rows("dpe_baies").size(), 1u);
}

// The values end in a 5 just past the last digit kept, where rounding a binary double and rounding
// the written decimal can disagree. One value with a decimal comma checks that it is not read in
// part.
TEST_F(AdemeImportTest, NumbersRoundOnTheirWrittenDigitsAndCommasReadAsMissing) {
  import(dpeXml("<caracteristique_generale><hsp>2.605</hsp><surface_habitable_logement>12.345</surface_habitable_logement>"
                "<annee_construction>1974.5</annee_construction></caracteristique_generale>" +
                envelope("<mur_collection><mur><donnee_entree><surface_paroi_totale>20</surface_paroi_totale>"
                         "<surface_paroi_opaque>23</surface_paroi_opaque><epaisseur_structure>0.125</epaisseur_structure>"
                         "<epaisseur_isolation>12,3</epaisseur_isolation></donnee_entree></mur></mur_collection>")));
  const Json diag = repo->diag();
  // 12.345 and 2.605 have no exact binary form, so rounding the double may go either way. Rounding
  // the written digits gives 12.35 and 2.61 whatever the nearest double is.
  EXPECT_EQ(diag["surface_reference_m2"], 12.35);
  EXPECT_EQ(diag["hauteur_sous_plafond_m"], 2.61);
  EXPECT_EQ(diag["annee_construction"], 1975);     // halves away from zero
  // From the 200.456 that dpeXml() writes into every small document.
  EXPECT_EQ(diag["cep_m2_an"], 200.46);
  const auto murs = rows("dpe_murs");
  ASSERT_EQ(murs.size(), 1u);  // a single element reads as a list of one
  // Without a description the name is made from the element's position in its list, here 1.
  EXPECT_EQ(murs[0]["nom"], "Mur 1 ADEME");
  EXPECT_EQ(murs[0]["surface_m2"], 20);
  // Total minus opaque is 20 - 23 = -3, which is held at 0, as a wall cannot have a negative area
  // to deduct.
  EXPECT_EQ(murs[0]["surface_deductible_m2"], 0);  // opaque larger than the total
  // 0.125 is exact in binary, so this is a true tie. Halves go away from zero and give 0.13, where
  // rounding to the even digit would give 0.12.
  EXPECT_EQ(murs[0]["epaisseur_cm"], 0.13);
  // "12,3" becomes a missing value. It is read neither as 12.3 nor as the 12 that a parser
  // stopping at the comma would return.
  EXPECT_TRUE(murs[0]["epaisseur_isolant_cm"].is_null());
  EXPECT_EQ(murs[0]["doublage"], 1);  // no doublage code: only "2" means none
  // From here on, the checks concern codes the wall does not carry: unknown structure and
  // insulation, north, and outdoors with a coefficient of 1.0. The position of the insulation has
  // no default and stays null.
  EXPECT_EQ(murs[0]["type_mur"], "inconnu");
  EXPECT_EQ(murs[0]["orientations"], R"(["nord"])");
  EXPECT_EQ(murs[0]["donne_sur"], "exterieur");
  EXPECT_EQ(murs[0]["coefficient_b"], 1.0);
  EXPECT_EQ(murs[0]["etat_isolation"], "inconnu");
  EXPECT_TRUE(murs[0]["position_isolation"].is_null());
}

// Covers the rules that go beyond the first two digits, and a record that gives no usable
// postcode.
TEST_F(AdemeImportTest, DepartmentComesFromThePostcode) {
  // Overseas postcodes give three digits, so 97411 is 974. Corsican ones start with 20 and split
  // into 2A and 2B, 20000 and 20200 falling on either side. The last two cases, an empty postcode
  // and no address at all, keep the stored 33.
  const std::vector<std::pair<QString, QString>> cases{
      {"97411", "974"}, {"20000", "2A"}, {"20200", "2B"}, {"75011", "75"}, {"", "33"}, {QString(), "33"}};
  for (const auto& [postcode, departement] : cases) {
    // Restored before each case, otherwise the cases without a postcode would find the 75 left by
    // the Paris one instead of the 33 they expect.
    repo->updateDiag({{"departement", "33"}, {"zone_climatique", "H2c"}});
    import(dpeXml("", postcode));
    EXPECT_EQ(repo->diag()["departement"], json::str(departement)) << postcode.toStdString();
    EXPECT_EQ(repo->diag()["zone_climatique"], "H2c");  // no zone code: the stored zone stays
  }
}

// How many façades are exposed: the ventilation's technical sheet, which the published air renewal
// follows, holds over the record's flag; without a sheet, the flag.
TEST_F(AdemeImportTest, ExposedFacadesFollowTheVentilationSheet) {
  // One combination of the record's flag and the sheet's answer, with the value that must be
  // stored.
  struct Case {
    const char* flag;
    const char* sheet;  // nullptr: no sheet
    int expected;
  };
  // In the first three cases the sheet contradicts the flag, so the result shows which one was
  // followed: "plusieurs" gives 1 against a flag of 0, while "une" and "Non" give 0 against a flag
  // of 1. The last two have no sheet and follow the flag.
  const Case cases[] = {{"0", "plusieurs", 1}, {"1", "une", 0}, {"1", "Non", 0}, {"0", nullptr, 0}, {"1", nullptr, 1}};
  for (const Case& c : cases) {
    QString xml = dpeXml(QStringLiteral("<ventilation_collection><ventilation><donnee_entree><plusieurs_facade_exposee>%1"
                                        "</plusieurs_facade_exposee></donnee_entree></ventilation></ventilation_collection>")
                             .arg(c.flag));
    // The sheet belongs beside the logement, not inside it, so it is inserted just before the
    // opening tag. That tag occurs once in the text, and replace() would act on each occurrence.
    if (c.sheet)
      xml.replace("<logement>", QStringLiteral("<fiche_technique_collection><fiche_technique><enum_categorie_fiche_technique_id>10"
                                               "</enum_categorie_fiche_technique_id><sous_fiche_technique_collection>"
                                               "<sous_fiche_technique><description>nombre de façades exposées</description>"
                                               "<valeur>%1</valeur></sous_fiche_technique></sous_fiche_technique_collection>"
                                               "</fiche_technique></fiche_technique_collection><logement>")
                                    .arg(c.sheet));
    import(xml);
    // The flag and the sheet are printed with a failure because the loop would not otherwise say
    // which case failed. A dash stands for no sheet, as streaming a null char pointer is not
    // allowed.
    EXPECT_EQ(repo->diag()["plusieurs_facade_exposee"], c.expected) << c.flag << " " << (c.sheet ? c.sheet : "-");
  }
}

// A published record links openings to walls by reference and gives one surface for several
// identical units. The stored rows link by database id and hold the surface of one unit with a
// count.
TEST_F(AdemeImportTest, WindowsAndDoorsAttachToTheirWallsPerUnit) {
  import(dpeXml(envelope(
      "<mur_collection><mur><donnee_entree><reference>M1</reference><enum_orientation_id>3</enum_orientation_id>"
      "</donnee_entree></mur></mur_collection>"
      "<baie_vitree_collection>"
      "<baie_vitree><donnee_entree><reference_paroi>M1</reference_paroi><surface_totale_baie>4.5</surface_totale_baie>"
      "<nb_baie>3</nb_baie><enum_orientation_id>1</enum_orientation_id><enum_type_materiaux_menuiserie_id>3"
      "</enum_type_materiaux_menuiserie_id><enum_type_fermeture_id>3</enum_type_fermeture_id></donnee_entree>"
      "<donnee_intermediaire><uw>2.6</uw><ug>2.8</ug></donnee_intermediaire></baie_vitree>"
      "<baie_vitree><donnee_entree><reference_paroi>M9</reference_paroi><uw_1>1.4</uw_1></donnee_entree>"
      "<donnee_intermediaire><uw>2.6</uw></donnee_intermediaire></baie_vitree>"
      "</baie_vitree_collection>"
      "<porte_collection><porte><donnee_entree><reference_paroi>M1</reference_paroi><description>Porte PVC</description>"
      "<surface_porte>4</surface_porte><nb_porte>2</nb_porte><enum_type_porte_id>2</enum_type_porte_id></donnee_entree>"
      "</porte></porte_collection>")));
  // The wall's id exists only once it has been stored, so it is read back here. "M1" is the
  // document's own reference and is not what the windows and doors point to.
  const QString murId = json::getString(rows("dpe_murs")[0], "id");
  const auto baies = rows("dpe_baies");
  ASSERT_EQ(baies.size(), 2u);
  EXPECT_EQ(baies[0]["mur_id"], json::str(murId));
  EXPECT_EQ(baies[0]["surface_m2"], 1.5);  // 4.5 m² for 3 windows
  EXPECT_EQ(baies[0]["nombre"], 3);
  // The window has its own orientation code, 1, which counts rather than the code 3 of the wall it
  // is attached to.
  EXPECT_EQ(baies[0]["orientation"], "sud");
  EXPECT_EQ(baies[0]["materiau"], "bois");
  EXPECT_EQ(baies[0]["type_volet"], "roulant_alu");
  // This window has only the uw of its intermediate data. The second one also has a uw_1 in its
  // entry data, and that value is taken first: 1.4 and not 2.6.
  EXPECT_EQ(baies[0]["uw_saisi"], 2.6);
  EXPECT_EQ(baies[0]["ug_calcule"], 2.8);
  // No wall has the reference M9. The window is imported all the same, with no wall, so its
  // surface is not lost.
  EXPECT_TRUE(baies[1]["mur_id"].is_null());
  EXPECT_EQ(baies[1]["nom"], "Baie 2 ADEME");
  EXPECT_EQ(baies[1]["uw_saisi"], 1.4);
  EXPECT_EQ(baies[1]["type_baie"], "fenetre");
  EXPECT_EQ(baies[1]["type_volet"], "sans_volet");
  const auto portes = rows("dpe_portes");
  ASSERT_EQ(portes.size(), 1u);
  EXPECT_EQ(portes[0]["mur_id"], json::str(murId));
  // The description, "Porte PVC", is the only place where this door mentions its material.
  EXPECT_EQ(portes[0]["materiau"], "pvc");
  EXPECT_EQ(portes[0]["type_porte"], "vitree_30");
  // 4 m² for two doors makes 2 m² each, the same rule as for the windows.
  EXPECT_EQ(portes[0]["surface_m2"], 2);
  // The door gives no orientation and gets the default north. It does not take over the code 3 of
  // the wall it belongs to.
  EXPECT_EQ(portes[0]["orientation"], "nord");
}

// Uses installations with pieces missing, to fix what is stored when the record is silent: a row
// still appears and has a usable generator, while a quantity such as the power stays null.
TEST_F(AdemeImportTest, HeatingAndHotWaterFallBackToTheirDefaults) {
  // Each installation built here has one generator of 24000 W. The arguments fill only the entry
  // data of the installation and of that generator.
  const auto installation = [](const QString& ide, const QString& gde) {
    return "<installation_chauffage><donnee_entree>" + ide + "</donnee_entree>"
           "<generateur_chauffage_collection><generateur_chauffage><donnee_entree>" + gde +
           "</donnee_entree><donnee_intermediaire><pn>24000</pn></donnee_intermediaire></generateur_chauffage>"
           "</generateur_chauffage_collection></installation_chauffage>";
  };
  import(dpeXml(
      "<installation_chauffage_collection>"
      "<installation_chauffage><donnee_entree><description>Sans générateur</description></donnee_entree>"
      "</installation_chauffage>" +
      installation("<enum_type_installation_id>1</enum_type_installation_id>",
                   "<enum_type_generateur_ch_id>93</enum_type_generateur_ch_id><enum_type_energie_id>3</enum_type_energie_id>"
                   "<data_complementaires data-annee-installation=\"2016\"/>") +
      installation("", "<enum_type_generateur_ch_id>93</enum_type_generateur_ch_id><enum_type_energie_id>2</enum_type_energie_id>") +
      installation("", "<enum_type_generateur_ch_id>85</enum_type_generateur_ch_id>") +
      installation("", "<enum_type_generateur_ch_id>01</enum_type_generateur_ch_id>") +
      "</installation_chauffage_collection>"
      "<installation_ecs_collection><installation_ecs><donnee_entree><enum_bouclage_reseau_ecs_id>1</enum_bouclage_reseau_ecs_id>"
      "</donnee_entree><generateur_ecs_collection><generateur_ecs><donnee_entree><enum_type_generateur_ecs_id>68"
      "</enum_type_generateur_ecs_id><enum_type_energie_id>1</enum_type_energie_id><volume_stockage>200</volume_stockage>"
      "</donnee_entree></generateur_ecs></generateur_ecs_collection></installation_ecs>"
      "<installation_ecs/></installation_ecs_collection>"));
  const auto ch = rows("dpe_chauffages");
  ASSERT_EQ(ch.size(), 5u);
  EXPECT_EQ(ch[0]["nom"], "Sans générateur");
  // An installation without a generator still gets a row. Its kind falls back to a standard gas
  // boiler, but no power is made up. Having no type or distribution code either, it comes out as
  // collective with an uninsulated network.
  EXPECT_EQ(ch[0]["type_generateur"], "chaudiere_gaz_standard");
  EXPECT_TRUE(ch[0]["puissance_kw"].is_null());
  EXPECT_EQ(ch[0]["type_installation"], "collectif");
  EXPECT_EQ(ch[0]["type_distribution"], "reseau_non_isole");
  // The generator code is 93 both here and in the next row. The energy decides: 3 makes it an oil
  // boiler, 2 a gas one.
  EXPECT_EQ(ch[1]["type_generateur"], "chaudiere_fioul_basse_temperature");
  EXPECT_EQ(ch[1]["type_installation"], "individuel");
  // The published power is in watts and the stored one in kilowatts: 24000 / 1000 = 24.
  EXPECT_EQ(ch[1]["puissance_kw"], 24);
  // The year comes from an attribute of data_complementaires, not from an element's text like the
  // other values.
  EXPECT_EQ(ch[1]["annee_installation"], 2016);
  EXPECT_EQ(ch[1]["nom"], "Chauffage ADEME");
  EXPECT_EQ(ch[2]["type_generateur"], "chaudiere_gaz_basse_temperature");
  EXPECT_EQ(ch[3]["type_generateur"], "chaudiere_gaz_standard");
  // The code is compared as written: "01" is not taken for "1", which the heat pump test maps to
  // an air-to-air heat pump. It falls back to the default instead.
  EXPECT_EQ(ch[4]["type_generateur"], "chaudiere_gaz_standard");  // "01" is no code
  const auto ecs = rows("dpe_ecs");
  ASSERT_EQ(ecs.size(), 2u);
  EXPECT_EQ(ecs[0]["type_ecs"], "ballon_electrique_horizontal");
  EXPECT_EQ(ecs[0]["energie"], "electrique");
  EXPECT_EQ(ecs[0]["volume_ballon_litres"], 200);
  // Loop code 1 means no loop. The second installation gives no code and comes out as looped, so
  // the default is not the value of the first code.
  EXPECT_EQ(ecs[0]["distribution"], "non_bouclee");
  // Even a completely empty installation makes a row, filled with the default name, generator,
  // energy and distribution.
  EXPECT_EQ(ecs[1]["nom"], "ECS ADEME");
  EXPECT_EQ(ecs[1]["type_ecs"], "chaudiere_double_service");
  EXPECT_EQ(ecs[1]["energie"], "gaz");
  EXPECT_EQ(ecs[1]["distribution"], "bouclee");
}

// Each generator of an installation gets its row with the share of the heating the method gives
// it, and the kind and regulation of the emitter it feeds.
TEST_F(AdemeImportTest, HeatingGivesEachGeneratorItsShareAndEmitter) {
  // The link number ties a generator to the emitter that carries the same one. A null pn leaves
  // the power element out altogether, as for the stove and the electric heaters.
  const auto generator = [](const char* code, const char* link, const char* pn) {
    return QStringLiteral("<generateur_chauffage><donnee_entree><enum_type_generateur_ch_id>%1</enum_type_generateur_ch_id>"
                          "<enum_lien_generateur_emetteur_id>%2</enum_lien_generateur_emetteur_id></donnee_entree>"
                          "<donnee_intermediaire>%3</donnee_intermediaire></generateur_chauffage>")
        .arg(code, link, pn ? QStringLiteral("<pn>%1</pn>").arg(pn) : QString());
  };
  // arg() with several arguments goes by number and not by position in the text, which is why %4
  // can come first here.
  const auto emitter = [](const char* code, const char* link, const char* intermittence, const char* surface) {
    return QStringLiteral("<emetteur_chauffage><donnee_entree><surface_chauffee>%4</surface_chauffee>"
                          "<enum_type_emission_distribution_id>%1</enum_type_emission_distribution_id>"
                          "<enum_equipement_intermittence_id>%3</enum_equipement_intermittence_id>"
                          "<enum_lien_generateur_emetteur_id>%2</enum_lien_generateur_emetteur_id></donnee_entree>"
                          "</emetteur_chauffage>")
        .arg(code, link, intermittence, surface);
  };
  // The generators and emitters arrive as finished XML. Filling all the places in one call means
  // the inserted text is not searched for further % marks.
  const auto installation = [](const char* cfg, const char* surface, const QString& generators, const QString& emitters) {
    return QStringLiteral("<installation_chauffage><donnee_entree><surface_chauffee>%2</surface_chauffee>"
                          "<enum_cfg_installation_ch_id>%1</enum_cfg_installation_ch_id>"
                          "<enum_type_installation_id>1</enum_type_installation_id></donnee_entree>"
                          "<emetteur_chauffage_collection>%4</emetteur_chauffage_collection>"
                          "<generateur_chauffage_collection>%3</generateur_chauffage_collection></installation_chauffage>")
        .arg(cfg, surface, generators, emitters);
  };
  import(dpeXml(
      "<installation_chauffage_collection>" +
      // 80 of 100 m²: a condensing boiler on radiators with valves, a wood stove as back-up (3/4, 1/4).
      installation("3", "80", generator("97", "1", "24000") + generator("38", "2", nullptr),
                   emitter("38", "1", "3", "80") + emitter("21", "2", "1", "80")) +
      // 20 m²: two boilers in cascade on a single-pipe loop with room-by-room programming, by power.
      installation("1", "20", generator("89", "1", "24000") + generator("89", "1", "12000"),
                   emitter("24", "1", "4", "20")) +
      "</installation_chauffage_collection>"));
  const auto ch = rows("dpe_chauffages");
  ASSERT_EQ(ch.size(), 4u);
  // The first installation heats 80 of 100 m², so 80 % of the total: 80 x 3/4 = 60 for the boiler
  // and 80 x 1/4 = 20 for the stove. The second has the other 20 %, divided by power, 24 against
  // 12 kW: 20 x 24/36 = 13.33 and 20 x 12/36 = 6.67. The four shares add up to 100.
  const std::vector<std::tuple<const char*, double, const char*, const char*>> expected{
      {"chaudiere_gaz_condensation", 60, "radiateurs_eau", "robinets_thermostatiques"},
      {"poele_bois_buches", 20, "emission_directe", "thermostat_avec_programmation"},
      {"chaudiere_gaz_standard", 13.33, "radiateurs_eau_monotube", "programmation_piece"},
      {"chaudiere_gaz_standard", 6.67, "radiateurs_eau_monotube", "programmation_piece"}};
  // The rows must follow the document: installation by installation, and the generators in their
  // order inside each one, since the expected values are matched by index.
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& [generateur, part, emetteur, regulation] = expected[i];
    EXPECT_EQ(ch[i]["type_generateur"], generateur) << i;
    EXPECT_DOUBLE_EQ(ch[i]["part_chauffage_pct"].get<double>(), part) << i;
    EXPECT_EQ(ch[i]["type_emetteur"], emetteur) << i;
    EXPECT_EQ(ch[i]["type_regulation"], regulation) << i;
  }
  // Each row keeps its installation as published: rank, configuration, heated surfaces, the link
  // to its emitter; the second boiler of the cascade shares the first one's emitter.
  const std::vector<std::tuple<int, const char*, double, const char*, Json>> installations{
      {1, "3", 80, "1", nullptr}, {1, "3", 80, "2", nullptr}, {2, "1", 20, "1", nullptr}, {2, "1", 20, "1", "generateur"}};
  for (size_t i = 0; i < installations.size(); ++i) {
    const auto& [rank, cfg, surface, link, component] = installations[i];
    EXPECT_EQ(ch[i]["installation_rang"], rank) << i;
    EXPECT_EQ(ch[i]["ademe_cfg_id"], cfg) << i;
    EXPECT_EQ(ch[i]["surface_installation_m2"], surface) << i;
    EXPECT_EQ(ch[i]["lien_emetteur"], link) << i;
    // Null marks a row that pairs a generator with an emitter of its own. "generateur" marks a
    // further generator for which no emitter was left, so that the shared emitter is not taken for
    // a second one.
    EXPECT_EQ(ch[i]["composant"], component) << i;
  }
  EXPECT_EQ(ch[2]["surface_emetteur_m2"], 20);

  // One boiler feeding two kinds of emitter: the second emitter gets a row of its own.
  import(dpeXml("<installation_chauffage_collection>" +
                installation("1", "60", generator("97", "1", "24000"),
                             emitter("38", "1", "3", "45") + emitter("13", "1", "3", "15")) +
                "</installation_chauffage_collection>"));
  const auto twoEmitters = rows("dpe_chauffages");
  // The larger count decides: one generator and two emitters make two rows. The four rows of the
  // previous import are gone.
  ASSERT_EQ(twoEmitters.size(), 2u);
  EXPECT_EQ(twoEmitters[0]["composant"], nullptr);
  // The generator is paired with the first emitter, so its row has that emitter's 45 m² and not
  // the 60 m² of the whole installation.
  EXPECT_EQ(twoEmitters[0]["surface_emetteur_m2"], 45);
  EXPECT_EQ(twoEmitters[1]["composant"], "emetteur");
  EXPECT_EQ(twoEmitters[1]["surface_emetteur_m2"], 15);
  EXPECT_EQ(twoEmitters[1]["type_emetteur"], "plancher_chauffant_eau");
  // A row for an emitter alone has no generator and therefore no share, which is written as null.
  // A generator that heats nothing gets 0 instead, as the last case of this test shows.
  EXPECT_EQ(twoEmitters[1]["part_chauffage_pct"], nullptr);

  // Electric heaters of one installation each heat what their own emitter heats.
  import(dpeXml("<installation_chauffage_collection>" +
                installation("1", "40", generator("98", "1", nullptr) + generator("100", "1", nullptr),
                             emitter("1", "1", "3", "30") + emitter("3", "1", "3", "10")) +
                "</installation_chauffage_collection>"));
  const auto electric = rows("dpe_chauffages");
  ASSERT_EQ(electric.size(), 2u);
  // Neither heater publishes a power, and both carry the same link, so the shares come from the
  // emitters' surfaces: 30 / 40 = 75 % and 10 / 40 = 25 %.
  EXPECT_DOUBLE_EQ(electric[0]["part_chauffage_pct"].get<double>(), 75);
  EXPECT_DOUBLE_EQ(electric[1]["part_chauffage_pct"].get<double>(), 25);
  EXPECT_EQ(electric[1]["type_emetteur"], "emetteurs_electriques");

  // A collective base with individual electric back-up: the base heats it all.
  import(dpeXml("<installation_chauffage_collection>" +
                installation("10", "50", generator("97", "1", "300000") + generator("98", "1", nullptr),
                             emitter("36", "1", "6", "50") + emitter("1", "1", "1", "50")) +
                "</installation_chauffage_collection>"));
  const auto collective = rows("dpe_chauffages");
  ASSERT_EQ(collective.size(), 2u);
  // Both emitters list the full 50 m², so dividing by surface would give half each. The
  // installation's configuration, 10, is what gives the base everything and the back-up 0.
  EXPECT_DOUBLE_EQ(collective[0]["part_chauffage_pct"].get<double>(), 100);
  EXPECT_DOUBLE_EQ(collective[1]["part_chauffage_pct"].get<double>(), 0);
}

// What the published DPE says of its systems beyond our keys is kept: the exact generator,
// energy, emitter and ventilation codes, the emitters' temperature, intermittence and period, the
// boiler's details, the hot-water storage and network, and a flat's share of a collective
// installation (unrounded); codes that are no codes and out-of-range values are left empty.
// A flat's share of a collective boiler is published as that share of its power: the row keeps
// the boiler's own, as on its plate; an individual one keeps the power published.
// What the published DPE says of room-by-room regulation, and of its ceilings under or over wood joists.
TEST_F(AdemeImportTest, RoomByRoomRegulationAndWoodJoistCeilingsAreKept) {
  QString installations;
  // The three installations are identical except for this code, so a difference in the stored
  // regulation can come from nothing else. The empty string makes an element with no text, not a
  // missing element.
  for (const char* regulation : {"2", "1", ""})
    installations += QStringLiteral(
                         "<installation_chauffage><donnee_entree><surface_chauffee>50</surface_chauffee></donnee_entree>"
                         "<emetteur_chauffage_collection><emetteur_chauffage><donnee_entree>"
                         "<enum_type_emission_distribution_id>34</enum_type_emission_distribution_id>"
                         "<enum_equipement_intermittence_id>3</enum_equipement_intermittence_id>"
                         "<enum_type_regulation_id>%1</enum_type_regulation_id></donnee_entree></emetteur_chauffage>"
                         "</emetteur_chauffage_collection><generateur_chauffage_collection><generateur_chauffage>"
                         "<donnee_entree><enum_type_generateur_ch_id>97</enum_type_generateur_ch_id></donnee_entree>"
                         "</generateur_chauffage></generateur_chauffage_collection></installation_chauffage>")
                         .arg(regulation);
  QString plafonds;
  for (const char* type : {"9", "10"})
    plafonds += QStringLiteral("<plancher_haut><donnee_entree><surface_paroi_opaque>20</surface_paroi_opaque>"
                               "<enum_type_plancher_haut_id>%1</enum_type_plancher_haut_id></donnee_entree></plancher_haut>")
                    .arg(type);
  import(dpeXml("<installation_chauffage_collection>" + installations + "</installation_chauffage_collection>" +
                envelope("<inertie/><plancher_haut_collection>" + plafonds + "</plancher_haut_collection>")));
  const auto ch = rows("dpe_chauffages");
  ASSERT_EQ(ch.size(), 3u);
  EXPECT_EQ(ch[0]["type_regulation"], "robinets_thermostatiques");
  // Code 1 and an empty code give the same result. Only code 2, in the row above, turns these
  // radiators into ones with thermostatic valves.
  EXPECT_EQ(ch[1]["type_regulation"], "thermostat_avec_programmation");
  EXPECT_EQ(ch[2]["type_regulation"], "thermostat_avec_programmation");
  const auto ceilings = rows("dpe_plafonds");
  ASSERT_EQ(ceilings.size(), 2u);
  // The two stored kinds differ by one word, "sous", and come from neighbouring codes, 9 and 10.
  // Checking both guards against swapping them.
  EXPECT_EQ(ceilings[0]["type_plafond"], "plafond_bois_solives_bois");
  EXPECT_EQ(ceilings[1]["type_plafond"], "plafond_bois_sous_solives_bois");
}

// For a collective boiler the record may give the flat's part of the power together with the ratio
// used. Dividing by that ratio restores the power of the machine.
TEST_F(AdemeImportTest, AGeneratorKeepsItsOwnNominalPower) {
  // One condensing boiler per installation. The power is an argument in watts, and the
  // installation's type and share go in the first argument.
  const auto heating = [](const QString& ide, const QString& pn) {
    return "<installation_chauffage><donnee_entree>" + ide + "</donnee_entree><emetteur_chauffage_collection>"
           "<emetteur_chauffage><donnee_entree/></emetteur_chauffage></emetteur_chauffage_collection>"
           "<generateur_chauffage_collection><generateur_chauffage><donnee_entree><enum_type_generateur_ch_id>97"
           "</enum_type_generateur_ch_id></donnee_entree><donnee_intermediaire><pn>" + pn +
           "</pn></donnee_intermediaire></generateur_chauffage></generateur_chauffage_collection></installation_chauffage>";
  };
  import(dpeXml("<installation_chauffage_collection>" +
                heating("<enum_type_installation_id>2</enum_type_installation_id>"
                        "<ratio_virtualisation>0.02</ratio_virtualisation>", "8000") +
                heating("<enum_type_installation_id>1</enum_type_installation_id>", "24000") +
                heating("<enum_type_installation_id>2</enum_type_installation_id>", "180000") +
                "</installation_chauffage_collection>"));
  const auto ch = rows("dpe_chauffages");
  ASSERT_EQ(ch.size(), 3u);
  // 8000 W for a share of 0.02 is 8000 / 0.02 = 400000 W, hence 400 kW. Stored as published, the
  // boiler would appear to have 8 kW.
  EXPECT_DOUBLE_EQ(ch[0]["puissance_kw"].get<double>(), 400);
  EXPECT_DOUBLE_EQ(ch[1]["puissance_kw"].get<double>(), 24);
  EXPECT_DOUBLE_EQ(ch[2]["puissance_kw"].get<double>(), 180) << "no share published: the power as published";

  // A hot-water generator of its own keeps its power the same way.
  const auto hotWater = [](const QString& ide, const QString& gdi) {
    return "<installation_ecs><donnee_entree>" + ide + "</donnee_entree><generateur_ecs_collection><generateur_ecs>"
           "<donnee_entree><enum_type_generateur_ecs_id>60</enum_type_generateur_ecs_id></donnee_entree>"
           "<donnee_intermediaire>" + gdi + "</donnee_intermediaire></generateur_ecs></generateur_ecs_collection>"
           "</installation_ecs>";
  };
  import(dpeXml("<installation_ecs_collection>" +
                hotWater("<enum_type_installation_id>1</enum_type_installation_id>", "<pn>21500</pn>") +
                hotWater("<enum_type_installation_id>2</enum_type_installation_id>"
                         "<ratio_virtualisation>0.05</ratio_virtualisation>", "<pn>3000</pn>") +
                hotWater("<enum_type_installation_id>1</enum_type_installation_id>", "") +
                "</installation_ecs_collection>"));
  const auto ecs = rows("dpe_ecs");
  ASSERT_EQ(ecs.size(), 3u);
  EXPECT_EQ(ecs[0]["type_ecs"], "accumulateur_gaz");
  // An individual generator has its power only converted: 21500 W becomes 21.5 kW.
  EXPECT_DOUBLE_EQ(ecs[0]["puissance_kw"].get<double>(), 21.5);
  // 3000 W for a share of 0.05 is 60000 W, hence 60 kW, worked out as for the collective heating
  // above.
  EXPECT_DOUBLE_EQ(ecs[1]["puissance_kw"].get<double>(), 60);
  // With no power published the field is null and not 0, which would read as a generator without
  // power.
  EXPECT_TRUE(ecs[2]["puissance_kw"].is_null());
}

// A wall's thickness where the record states it in the description only, and a heat pump's
// seasonal efficiency where the record says it was read from the appliance.
TEST_F(AdemeImportTest, WallThicknessAndAHeatPumpsPlateEfficiencyAreReadAsPublished) {
  // The second argument is a whole element, or nothing, so that a wall can have its thickness in
  // the description only, in both places, or in neither.
  const auto wall = [](const QString& description, const QString& thickness) {
    return "<mur><donnee_entree><description>" + description + "</description>"
           "<enum_materiaux_structure_mur_id>12</enum_materiaux_structure_mur_id>" + thickness +
           "</donnee_entree></mur>";
  };
  // Varies how the efficiency was obtained and its value. The generator is the same in both
  // installations, so only the method code can explain a different outcome.
  const auto heatPump = [](const QString& method, const QString& scop) {
    return "<installation_chauffage><donnee_entree/><emetteur_chauffage_collection><emetteur_chauffage>"
           "<donnee_entree/></emetteur_chauffage></emetteur_chauffage_collection><generateur_chauffage_collection>"
           "<generateur_chauffage><donnee_entree><enum_type_generateur_ch_id>1</enum_type_generateur_ch_id>"
           "<enum_methode_saisie_carac_sys_id>" + method + "</enum_methode_saisie_carac_sys_id></donnee_entree>"
           "<donnee_intermediaire><scop>" + scop + "</scop></donnee_intermediaire></generateur_chauffage>"
           "</generateur_chauffage_collection></installation_chauffage>";
  };
  import(dpeXml(envelope("<mur_collection>" +
                         wall("Mur en blocs de béton creux d&apos;épaisseur ≥ 25 cm non isolé", "") +
                         wall("Mur en blocs de béton creux d&apos;épaisseur 23 cm", "<epaisseur_structure>30</epaisseur_structure>") +
                         wall("Mur en pierre de taille d&apos;épaisseur 65 cm", "") +
                         wall("Mur isolé par l&apos;intérieur (environ 10 cm)", "") + "</mur_collection>") +
                "<installation_chauffage_collection>" + heatPump("6", "3") + heatPump("1", "2.2") +
                "</installation_chauffage_collection>"));
  const auto murs = rows("dpe_murs");
  ASSERT_EQ(murs.size(), 4u);
  // The text says "≥ 25 cm", and the bound itself is taken as the thickness.
  EXPECT_DOUBLE_EQ(murs[0]["epaisseur_cm"].get<double>(), 25);
  // The description says 23 cm and the element 30, two different values so that the one used can
  // be told apart.
  EXPECT_DOUBLE_EQ(murs[1]["epaisseur_cm"].get<double>(), 30) << "the element first";
  EXPECT_DOUBLE_EQ(murs[2]["epaisseur_cm"].get<double>(), 65);
  EXPECT_TRUE(murs[3]["epaisseur_cm"].is_null()) << "an insulation's thickness is not the wall's";
  const auto ch = rows("dpe_chauffages");
  ASSERT_EQ(ch.size(), 2u);
  EXPECT_EQ(ch[0]["type_generateur"], "pac_air_air");
  // Method 6 keeps the published 3. The next pump publishes 2.2 with method 1 and is left without
  // a value, as the air conditioner with method 1 is.
  EXPECT_DOUBLE_EQ(ch[0]["rendement_generation"].get<double>(), 3);
  EXPECT_TRUE(ch[1]["rendement_generation"].is_null()) << "the method's table value is not kept as typed";
}

// Three heating installations: one with every detail filled in, one with unusable values or none,
// one with a stove. The first shows that codes are kept or translated, the second that bad values
// end up empty without failing the import.
TEST_F(AdemeImportTest, SystemsKeepTheDetailsTheirEfficienciesDependOn) {
  const auto heating = [](const QString& ide, const QString& gde, const QString& ede) {
    return "<installation_chauffage><donnee_entree>" + ide +
           "</donnee_entree><emetteur_chauffage_collection><emetteur_chauffage><donnee_entree>" + ede +
           "</donnee_entree></emetteur_chauffage></emetteur_chauffage_collection>"
           "<generateur_chauffage_collection><generateur_chauffage><donnee_entree>" + gde +
           "</donnee_entree></generateur_chauffage></generateur_chauffage_collection></installation_chauffage>";
  };
  const auto hotWater = [](const QString& ide, const QString& gde) {
    return "<installation_ecs><donnee_entree>" + ide + "</donnee_entree><generateur_ecs_collection><generateur_ecs>"
           "<donnee_entree>" + gde + "</donnee_entree></generateur_ecs></generateur_ecs_collection></installation_ecs>";
  };
  import(dpeXml(
      "<ventilation_collection><ventilation><donnee_entree><enum_type_ventilation_id>15</enum_type_ventilation_id>"
      "</donnee_entree></ventilation></ventilation_collection>"
      "<installation_chauffage_collection>" +
      heating("<enum_type_installation_id>2</enum_type_installation_id><ratio_virtualisation>0.0123</ratio_virtualisation>"
              "<nombre_niveau_installation_ch>3</nombre_niveau_installation_ch>",
              "<enum_type_generateur_ch_id>138</enum_type_generateur_ch_id><enum_type_energie_id>13</enum_type_energie_id>"
              "<presence_regulation_combustion>1</presence_regulation_combustion><presence_ventouse>0</presence_ventouse>"
              "<position_volume_chauffe>0</position_volume_chauffe>",
              "<enum_type_emission_distribution_id>37</enum_type_emission_distribution_id>"
              "<enum_temp_distribution_ch_id>4</enum_temp_distribution_ch_id>"
              "<enum_equipement_intermittence_id>1</enum_equipement_intermittence_id>"
              "<enum_periode_installation_emetteur_id>2</enum_periode_installation_emetteur_id>") +
      heating("<enum_type_installation_id>1</enum_type_installation_id><ratio_virtualisation>1.5</ratio_virtualisation>",
              "<enum_type_generateur_ch_id>0097</enum_type_generateur_ch_id><presence_ventouse>yes</presence_ventouse>",
              "<enum_temp_distribution_ch_id>9</enum_temp_distribution_ch_id>") +
      heating("", "<enum_type_generateur_ch_id>47</enum_type_generateur_ch_id><enum_type_energie_id>11</enum_type_energie_id>",
              "<enum_type_emission_distribution_id>20</enum_type_emission_distribution_id>") +
      "</installation_chauffage_collection><installation_ecs_collection>" +
      hotWater("<enum_type_installation_id>2</enum_type_installation_id><reseau_distribution_isole>1</reseau_distribution_isole>"
               "<nombre_niveau_installation_ecs>4</nombre_niveau_installation_ecs>"
               "<ratio_virtualisation>0.25</ratio_virtualisation>",
               "<enum_type_generateur_ecs_id>57</enum_type_generateur_ecs_id><enum_type_energie_id>2</enum_type_energie_id>"
               "<enum_type_stockage_ecs_id>2</enum_type_stockage_ecs_id><position_volume_chauffe>1</position_volume_chauffe>") +
      hotWater("<nombre_niveau_installation_ecs>900</nombre_niveau_installation_ecs>", "") +
      "</installation_ecs_collection>"));

  const auto ch = rows("dpe_chauffages");
  ASSERT_EQ(ch.size(), 3u);
  EXPECT_EQ(ch[0]["type_generateur"], "chaudiere_gaz_condensation");
  EXPECT_EQ(ch[0]["niveaux_desservis"], 3);
  // The published code is kept beside the broader kind stored above. Code 97 also becomes a
  // condensing gas boiler elsewhere in these tests, so the kind alone would not say which one was
  // published.
  EXPECT_EQ(ch[0]["ademe_gen_ch_id"], "138");
  EXPECT_EQ(ch[0]["ademe_energie_id"], "13");
  EXPECT_EQ(ch[0]["ademe_emetteur_id"], "37");
  EXPECT_EQ(ch[0]["temperature_distribution"], "haute");
  EXPECT_EQ(ch[0]["intermittence"], "absent");
  EXPECT_EQ(ch[0]["periode_emetteur"], "1981_2000");
  EXPECT_EQ(ch[0]["regulation_combustion"], 1);
  // A published 0 is an answer and is stored as 0. Null is left for what the record does not say
  // or says unreadably, as in the next row.
  EXPECT_EQ(ch[0]["ventouse"], 0);
  EXPECT_EQ(ch[0]["dans_volume_chauffe"], 0);
  // Kept with all its digits: rounded to two decimals, 0.0123 would become 0.01, and a power
  // divided by it would be almost a quarter too high.
  EXPECT_DOUBLE_EQ(ch[0]["ratio_virtualisation"].get<double>(), 0.0123);
  // The second installation gives "0097" as a code, "yes" as a flag, a temperature code of 9 and a
  // share of 1.5, and leaves out the rest. All must come out null, without a guess such as reading
  // "0097" as 97.
  for (const char* empty : {"ademe_gen_ch_id", "ademe_energie_id", "ademe_emetteur_id", "temperature_distribution",
                            "intermittence", "periode_emetteur", "regulation_combustion", "ventouse",
                            "dans_volume_chauffe", "ratio_virtualisation", "niveaux_desservis"})
    EXPECT_TRUE(ch[1][empty].is_null()) << empty;
  // A coal, oil or LPG stove is a generator of its own, no longer a gas boiler.
  EXPECT_EQ(ch[2]["type_generateur"], "poele_charbon_fioul_gpl");
  EXPECT_EQ(ch[2]["type_emetteur"], "emission_directe");

  const auto ecs = rows("dpe_ecs");
  ASSERT_EQ(ecs.size(), 2u);
  EXPECT_EQ(ecs[0]["type_ecs"], "chaudiere_double_service");
  EXPECT_EQ(ecs[0]["ademe_gen_ecs_id"], "57");
  EXPECT_EQ(ecs[0]["ademe_energie_id"], "2");
  EXPECT_EQ(ecs[0]["type_stockage"], "independant");
  EXPECT_EQ(ecs[0]["reseau_isole"], 1);
  EXPECT_EQ(ecs[0]["dans_volume_chauffe"], 1);
  EXPECT_EQ(ecs[0]["niveaux_desservis"], 4);
  EXPECT_DOUBLE_EQ(ecs[0]["ratio_virtualisation"].get<double>(), 0.25);
  // 900 levels is outside the accepted range and is dropped, while the 4 of the first installation
  // is kept.
  EXPECT_TRUE(ecs[1]["niveaux_desservis"].is_null());
  // This installation has a generator with no code in it, so there is nothing to keep, and a code
  // must not be invented for it.
  EXPECT_TRUE(ecs[1]["ademe_gen_ecs_id"].is_null());

  const auto ventilation = rows("dpe_ventilations");
  ASSERT_EQ(ventilation.size(), 1u);
  EXPECT_EQ(ventilation[0]["type_ventilation"], "vmc_sf_hygroreglable_b");
  EXPECT_EQ(ventilation[0]["ademe_ventilation_id"], "15");
}

// A share of a collective installation that is no finite number refuses the document like any
// other such value, and the dossier keeps what it had.
// A generator published as the default collective system, with the combustion table's row it was
// rated from, is imported as the generator that row names, so the screens name it; without a row
// it stays the published default.
TEST_F(AdemeImportTest, TheDefaultCollectiveSystemIsTheGeneratorItWasRatedAs) {
  // Writes the same table row into the heating and the hot-water generator, or into neither when
  // the argument is null, so one call covers both conversions.
  const auto xml = [](const char* tvRow) {
    const QString row = tvRow ? QStringLiteral("<tv_generateur_combustion_id>%1</tv_generateur_combustion_id>").arg(tvRow)
                              : QString();
    return dpeXml(
        "<installation_chauffage_collection><installation_chauffage><donnee_entree><surface_chauffee>60</surface_chauffee>"
        "<enum_cfg_installation_ch_id>1</enum_cfg_installation_ch_id><enum_type_installation_id>2</enum_type_installation_id>"
        "</donnee_entree><emetteur_chauffage_collection><emetteur_chauffage><donnee_entree>"
        "<enum_type_emission_distribution_id>32</enum_type_emission_distribution_id></donnee_entree></emetteur_chauffage>"
        "</emetteur_chauffage_collection><generateur_chauffage_collection><generateur_chauffage><donnee_entree>"
        "<enum_type_generateur_ch_id>119</enum_type_generateur_ch_id><enum_type_energie_id>2</enum_type_energie_id>" + row +
        "</donnee_entree></generateur_chauffage></generateur_chauffage_collection></installation_chauffage>"
        "</installation_chauffage_collection><installation_ecs_collection><installation_ecs><donnee_entree>"
        "<enum_type_installation_id>2</enum_type_installation_id></donnee_entree><generateur_ecs_collection><generateur_ecs>"
        "<donnee_entree><enum_type_generateur_ecs_id>84</enum_type_generateur_ecs_id><enum_type_energie_id>2</enum_type_energie_id>" +
        row + "</donnee_entree></generateur_ecs></generateur_ecs_collection></installation_ecs></installation_ecs_collection>");
  };
  import(xml("13"));
  // at() throws when there is no row, so a missing row fails the test instead of reading past the
  // end. The element is copied, since the vector is a temporary.
  const Json heating = rows("dpe_chauffages").at(0);
  EXPECT_EQ(heating["type_generateur"], "chaudiere_gaz_condensation");
  // The record says 119, but with row 13 the stored code becomes 97. The hot-water generator goes
  // from 84 to 57 in the same way, so the kind and the code stay consistent with each other.
  EXPECT_EQ(heating["ademe_gen_ch_id"], "97");
  EXPECT_EQ(heating["ademe_tv_generateur_id"], "13");
  const Json hotWater = rows("dpe_ecs").at(0);
  EXPECT_EQ(hotWater["type_ecs"], "chaudiere_double_service");
  EXPECT_EQ(hotWater["ademe_gen_ecs_id"], "57");
  EXPECT_EQ(hotWater["ademe_tv_generateur_id"], "13");

  import(xml(nullptr));
  // Without a table row there is nothing to identify the generator by, and both published codes
  // stay as they are.
  EXPECT_EQ(rows("dpe_chauffages").at(0)["ademe_gen_ch_id"], "119");
  EXPECT_EQ(rows("dpe_ecs").at(0)["ademe_gen_ecs_id"], "84");
}

// The first import leaves a row named "Avant". It must still be the only one after each refused
// document.
TEST_F(AdemeImportTest, ANonFiniteShareRefusesTheDocument) {
  import(dpeXml("<installation_chauffage_collection><installation_chauffage><donnee_entree>"
                "<description>Avant</description></donnee_entree></installation_chauffage>"
                "</installation_chauffage_collection>"));
  // 1e308 is a finite double and is refused too. This is stricter than the treatment of a share
  // such as 1.5, which is merely left empty in the test on system details.
  for (const char* bad : {"NaN", "INF", "1e308"}) {
    EXPECT_THROW(import(dpeXml(QStringLiteral("<installation_chauffage_collection><installation_chauffage><donnee_entree>"
                                              "<ratio_virtualisation>%1</ratio_virtualisation></donnee_entree>"
                                              "</installation_chauffage></installation_chauffage_collection>")
                                   .arg(bad))),
                 AdemeImportError)
        << bad;
    // Checked inside the loop, so that a value that damages the stored rows is found with its own
    // document and not hidden by the next one.
    const auto ch = rows("dpe_chauffages");
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_EQ(ch[0]["nom"], "Avant");
  }
}

// What an element gives onto, the unheated space's exchange areas and insulation, a window's
// solar factor and the sun its masks leave are kept for the calculation.
TEST_F(AdemeImportTest, UnheatedSpacesSolarFactorsAndMasksAreKept) {
  // The same fragment goes into a wall, a ceiling and a door, so the three tables can be checked
  // against one set of values.
  const QString lnc = "<enum_type_adjacence_id>8</enum_type_adjacence_id><surface_aiu>9.15</surface_aiu>"
                      "<surface_aue>13.7</surface_aue><enum_cfg_isolation_lnc_id>3</enum_cfg_isolation_lnc_id>";
  import(dpeXml(envelope(
      "<mur_collection><mur><donnee_entree>" + lnc + "<surface_paroi_totale>20</surface_paroi_totale></donnee_entree>"
      "</mur></mur_collection>"
      "<plancher_haut_collection><plancher_haut><donnee_entree>" + lnc + "</donnee_entree></plancher_haut>"
      "</plancher_haut_collection>"
      "<baie_vitree_collection>"
      // Masks described: the published coefficients count.
      "<baie_vitree><donnee_entree><sw_1>0.47</sw_1><tv_coef_masque_proche_id>19</tv_coef_masque_proche_id>"
      "<masque_lointain_non_homogene_collection><masque_lointain_non_homogene><tv_coef_masque_lointain_non_homogene_id>"
      "20</tv_coef_masque_lointain_non_homogene_id></masque_lointain_non_homogene></masque_lointain_non_homogene_collection>"
      "</donnee_entree><donnee_intermediaire><sw>0.45</sw><fe1>0.7</fe1><fe2>0.8567</fe2></donnee_intermediaire>"
      "</baie_vitree>"
      // No mask described: a published 0 is no mask; only sw_1 gives the solar factor.
      "<baie_vitree><donnee_entree><sw_1>0.52</sw_1><enum_type_adjacence_id>10</enum_type_adjacence_id>"
      "<enum_cfg_isolation_lnc_id>8</enum_cfg_isolation_lnc_id></donnee_entree>"
      "<donnee_intermediaire><fe1>1</fe1><fe2>0</fe2></donnee_intermediaire></baie_vitree>"
      "</baie_vitree_collection>"
      "<porte_collection><porte><donnee_entree>" + lnc + "<surface_porte>2</surface_porte></donnee_entree></porte>"
      "<porte><donnee_entree><surface_porte>2</surface_porte></donnee_entree></porte></porte_collection>")));
  for (const char* table : {"dpe_murs", "dpe_plafonds", "dpe_portes"}) {
    // Copied on purpose: rows() returns a temporary vector, and a reference to its element would
    // dangle after this line.
    const Json row = rows(table)[0];
    EXPECT_EQ(row["surface_aiu_m2"], 9.15) << table;
    EXPECT_EQ(row["surface_aue_m2"], 13.7) << table;
    EXPECT_EQ(row["isolation_lnc"], "lc_non_isole_lnc_isole") << table;
    EXPECT_EQ(row["donne_sur"], "garage") << table;
  }
  const auto portes = rows("dpe_portes");
  // The second door says nothing about what it gives onto. It counts as giving outdoors, and the
  // fields about an unheated space stay null instead of repeating the first door's.
  EXPECT_EQ(portes[1]["donne_sur"], "exterieur");
  EXPECT_TRUE(portes[1]["surface_aiu_m2"].is_null());
  EXPECT_TRUE(portes[1]["isolation_lnc"].is_null());
  const auto baies = rows("dpe_baies");
  ASSERT_EQ(baies.size(), 2u);
  EXPECT_EQ(baies[0]["donne_sur"], "exterieur");
  EXPECT_EQ(baies[0]["facteur_solaire"], 0.45) << "the published factor before the first window's";
  EXPECT_EQ(baies[0]["masque_proche_fe1"], 0.7);
  // 0.8567 is rounded to two decimals. It counts only because the window also describes a far
  // mask.
  EXPECT_EQ(baies[0]["masque_lointain_fe2"], 0.86);
  EXPECT_EQ(baies[1]["facteur_solaire"], 0.52);
  // This window publishes 1 and 0 as coefficients but describes no mask, so neither is kept.
  // Storing that 0 would mean a mask that leaves no sun at all.
  EXPECT_TRUE(baies[1]["masque_proche_fe1"].is_null());
  EXPECT_TRUE(baies[1]["masque_lointain_fe2"].is_null());
  EXPECT_EQ(baies[1]["donne_sur"], "veranda");
  EXPECT_EQ(baies[1]["isolation_lnc"], "lc_isole_veranda_est_ouest");
}

// Out of its physical range a factor or an area refuses the document, and the dossier keeps
// what it had.
TEST_F(AdemeImportTest, FactorsAndAreasOutOfTheirRangeRefuseTheDocument) {
  // A wall that must outlive each refused document. It would be replaced if one of them were
  // accepted, since the import clears the walls.
  repo->insert("dpe_murs", {{"nom", "Mur existant"}});
  // Each case pairs a fragment with the element the error must name. The fe1 case also describes a
  // near mask, because without one the coefficient would be ignored rather than checked.
  const std::vector<std::pair<QString, QString>> cases{
      {"<baie_vitree_collection><baie_vitree><donnee_entree/><donnee_intermediaire><sw>1.5</sw>"
       "</donnee_intermediaire></baie_vitree></baie_vitree_collection>",
       "sw"},
      {"<baie_vitree_collection><baie_vitree><donnee_entree><tv_coef_masque_proche_id>3</tv_coef_masque_proche_id>"
       "</donnee_entree><donnee_intermediaire><fe1>-0.2</fe1></donnee_intermediaire></baie_vitree>"
       "</baie_vitree_collection>",
       "fe1"},
      {"<mur_collection><mur><donnee_entree><surface_aue>-3</surface_aue></donnee_entree></mur></mur_collection>",
       "surface_aue"},
      {"<porte_collection><porte><donnee_entree><surface_aiu>NaN</surface_aiu></donnee_entree></porte>"
       "</porte_collection>",
       "surface_aiu"}};
  for (const auto& [inner, element] : cases) {
    try {
      import(dpeXml(envelope(inner)));
      // Reached when the import did not throw, so the value out of range was accepted.
      ADD_FAILURE() << element.toStdString() << " accepted";
    } catch (const AdemeImportError& e) {
      // The brackets make the name exact: "<sw>" is not found in a message about "<sw_1>".
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains("<" + element + ">")) << e.what();
    }
    const auto murs = rows("dpe_murs");
    ASSERT_EQ(murs.size(), 1u) << element.toStdString();
    EXPECT_EQ(murs[0]["nom"], "Mur existant");
  }
}

// On a crawl space, a basement or the ground a floor keeps its own U, whose ground effect the
// calculation adds from the perimeter; elsewhere the published final U.
TEST_F(AdemeImportTest, FloorsOnTheGroundKeepTheirOwnU) {
  // The two U values are far apart, 2.0 for the floor itself and 0.25 once final, so there is no
  // doubt about which was stored.
  const auto floor = [](const char* adjacency) {
    return QString("<plancher_bas><donnee_entree><enum_type_adjacence_id>%1</enum_type_adjacence_id></donnee_entree>"
                   "<donnee_intermediaire><upb>2.0</upb><upb_final>0.25</upb_final></donnee_intermediaire>"
                   "</plancher_bas>")
        .arg(adjacency);
  };
  import(dpeXml(envelope("<plancher_bas_collection>" + floor("3") + floor("5") + floor("6") + floor("21") +
                         "</plancher_bas_collection>")));
  const auto planchers = rows("dpe_planchers");
  ASSERT_EQ(planchers.size(), 4u);
  // The first three floors have adjacency codes 3, 5 and 6 and keep the 2.0. The fourth has code
  // 21 and takes the final 0.25. Using the final value for the first three would count the effect
  // of the ground twice.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(planchers[i]["u_saisi"], 2.0) << i;
  EXPECT_EQ(planchers[3]["u_saisi"], 0.25);
}

// The share is applied to the loss per metre and not to the length, and only where the published k
// does not already include it.
TEST_F(AdemeImportTest, AThermalBridgeSharedWithTheNeighbourCountsForItsShare) {
  const auto bridge = [](const QString& share) {
    return "<pont_thermique><donnee_entree><l>10</l>" + share +
           "</donnee_entree><donnee_intermediaire><k>0.57</k></donnee_intermediaire></pont_thermique>";
  };
  import(dpeXml(envelope("<pont_thermique_collection>" +
                         bridge("<pourcentage_valeur_pont_thermique>0.5</pourcentage_valeur_pont_thermique>") +
                         bridge("<pourcentage_valeur_pont_thermique>1.000</pourcentage_valeur_pont_thermique>") +
                         bridge("") + "</pont_thermique_collection>")));
  const auto ponts = rows("dpe_ponts_thermiques");
  ASSERT_EQ(ponts.size(), 3u);
  // 0.57 x 0.5 = 0.285. The third decimal is kept here, where surfaces and heights are rounded to
  // two.
  EXPECT_EQ(ponts[0]["psi"], 0.285);
  // The full published length stays: halving it as well would count the share twice.
  EXPECT_EQ(ponts[0]["lineaire_m"], 10);
  EXPECT_EQ(ponts[1]["psi"], 0.57);
  EXPECT_EQ(ponts[2]["psi"], 0.57) << "no share written: the whole bridge";

  // Some DPEs publish a bridge's whole loss as its k: no junction loses more than 1 W/(m.K).
  repo->resetAll();
  import(dpeXml(envelope("<pont_thermique_collection><pont_thermique><donnee_entree><l>5.8</l>"
                         "<pourcentage_valeur_pont_thermique>0.5</pourcentage_valeur_pont_thermique></donnee_entree>"
                         "<donnee_intermediaire><k>2.668</k></donnee_intermediaire></pont_thermique>"
                         "</pont_thermique_collection>")));
  // 2.668 / 5.8 = 0.46. Applying the 0.5 on top would give 0.23.
  EXPECT_EQ(rows("dpe_ponts_thermiques")[0]["psi"], 0.46) << "2.67 W/K over 5.8 m, the share already in it";
}

// DPEs write a shared bridge's k with its share or without: the published total of the bridges
// says which, so that the share is counted once.
TEST_F(AdemeImportTest, TheBridgesPublishedTotalSaysWhetherTheirShareIsInTheirK) {
  // Bridges (inner XML) and their published total.
  const auto bridges = [](const QString& inner, const QString& total) {
    QString xml = dpeXml(envelope("<pont_thermique_collection>" + inner + "</pont_thermique_collection>"));
    // dpeXml() publishes no total for the bridges, so one is added at the start of the results.
    // The text replaced is the opening tag, which is put back in front of it.
    return xml.replace("<sortie>", "<sortie><deperdition><deperdition_pont_thermique>" + total +
                                       "</deperdition_pont_thermique></deperdition>");
  };
  // The same two bridges with a variable total. Only the first has a share, 0.5, so the total can
  // tell whether its k of 0.46 is before or after that share.
  const auto withTotal = [&](const QString& total) {
    return bridges("<pont_thermique><donnee_entree><l>10</l>"
                   "<pourcentage_valeur_pont_thermique>0.5</pourcentage_valeur_pont_thermique>"
                   "</donnee_entree><donnee_intermediaire><k>0.46</k></donnee_intermediaire>"
                   "</pont_thermique><pont_thermique><donnee_entree><l>4</l></donnee_entree>"
                   "<donnee_intermediaire><k>0.38</k></donnee_intermediaire></pont_thermique>",
                   total);
  };
  import(withTotal("6.12"));  // 10 x 0.46 + 4 x 0.38: the share is in the k
  EXPECT_EQ(rows("dpe_ponts_thermiques")[0]["psi"], 0.46);
  import(withTotal("3.82"));  // 10 x 0.46 x 0.5 + 4 x 0.38
  // The length times k gives 4.6 + 1.52 = 6.12, too much for a total of 3.82. Halving the first
  // bridge gives 2.3 + 1.52 = 3.82, which fits, so its k becomes 0.23. The bridge without a share
  // is unchanged.
  EXPECT_EQ(rows("dpe_ponts_thermiques")[0]["psi"], 0.23);
  EXPECT_EQ(rows("dpe_ponts_thermiques")[1]["psi"], 0.38);

  // An intermediate floor's or a cross wall's junction with no share written counts for half
  // when the total says so; a window's junction keeps its whole k.
  const auto unsaid = [&](const QString& total) {
    // None of the three bridges writes a share, so only the kind of junction, codes 2, 4 and 5,
    // and the total can say which of them are halved.
    return bridges("<pont_thermique><donnee_entree><l>10</l><enum_type_liaison_id>2</enum_type_liaison_id></donnee_entree>"
                   "<donnee_intermediaire><k>0.92</k></donnee_intermediaire></pont_thermique>"
                   "<pont_thermique><donnee_entree><l>5</l><enum_type_liaison_id>4</enum_type_liaison_id>"
                   "</donnee_entree><donnee_intermediaire><k>0.82</k></donnee_intermediaire></pont_thermique>"
                   "<pont_thermique><donnee_entree><l>4</l><enum_type_liaison_id>5</enum_type_liaison_id>"
                   "</donnee_entree><donnee_intermediaire><k>0.38</k></donnee_intermediaire></pont_thermique>",
                   total);
  };
  // One total per reading of the same bridges. The window's value is the same in both, since only
  // the other two junctions may be halved.
  const struct {
    const char* total;
    double floor, wall, window;
  } cases[] = {{"14.82", 0.92, 0.82, 0.38},   // 9.2 + 4.1 + 1.52: every k whole
               {"8.17", 0.46, 0.41, 0.38}};   // 4.6 + 2.05 + 1.52: the two junctions halved
  for (const auto& c : cases) {
    import(unsaid(c.total));
    const auto ponts = rows("dpe_ponts_thermiques");
    ASSERT_EQ(ponts.size(), 3u) << c.total;
    EXPECT_DOUBLE_EQ(ponts[0]["psi"].get<double>(), c.floor) << c.total;
    EXPECT_DOUBLE_EQ(ponts[1]["psi"].get<double>(), c.wall) << c.total;
    EXPECT_DOUBLE_EQ(ponts[2]["psi"].get<double>(), c.window) << c.total;
  }
}

// Three windows with 1, 0 and nothing: an absent seal and an unknown one must stay distinct, so
// the last is null and not 0.
TEST_F(AdemeImportTest, WindowAndDoorSealsAreKept) {
  import(dpeXml(envelope(
      "<baie_vitree_collection><baie_vitree><donnee_entree><presence_joint>1</presence_joint></donnee_entree>"
      "</baie_vitree><baie_vitree><donnee_entree><presence_joint>0</presence_joint></donnee_entree></baie_vitree>"
      "<baie_vitree><donnee_entree/></baie_vitree></baie_vitree_collection>"
      "<porte_collection><porte><donnee_entree><presence_joint>1</presence_joint></donnee_entree></porte>"
      "</porte_collection>")));
  const auto baies = rows("dpe_baies");
  ASSERT_EQ(baies.size(), 3u);
  EXPECT_EQ(baies[0]["presence_joint"], 1);
  EXPECT_EQ(baies[1]["presence_joint"], 0);
  EXPECT_TRUE(baies[2]["presence_joint"].is_null());
  EXPECT_EQ(rows("dpe_portes")[0]["presence_joint"], 1);
}

}  // namespace
