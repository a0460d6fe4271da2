/*
 * Checks the DPE catalogues as loadDpeCatalogues() returns them: the map names, the codes with
 * their labels, the hot-water figures and the department list. The tests share one loaded copy
 * through catalogues(), and keys() turns a map into a list of its codes. The last two tests go
 * through climatFromPostal as well, so they hold the department list and the postcode lookup
 * together. Published records from the fixtures folder then serve as an independent reference for
 * the climate zones.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "features/dpe/dpe_defaults.h"
#include "features/dpe/dpe_providers.h"

namespace {

// Loaded on the first call and kept until the program ends, so references taken into it stay
// valid. It is const, so one test cannot alter what another reads.
const Json& catalogues() {
  static const Json all = loadDpeCatalogues();
  return all;
}

// at() throws on an unknown catalogue or map, which fails the calling test instead of giving an
// empty list.
QStringList keys(const char* catalogue, const char* map) {
  QStringList out;
  const Json& m = catalogues().at(catalogue).at(map);
  for (auto it = m.begin(); it != m.end(); ++it) out << json::qstr(it.key());
  return out;
}

TEST(DpeCatalogues, TenCataloguesWithTheirNamedMaps) {
  const Json& all = catalogues();
  // The nine catalogues listed below plus "departements", which has its own test. Adding a
  // catalogue means changing this count and the list.
  ASSERT_EQ(all.size(), 10u);
  const std::vector<std::pair<const char*, std::vector<const char*>>> maps{
      {"murTypes", {"MUR_TYPE_LABELS"}},
      {"plafondTypes", {"PLAFOND_TYPE_LABELS"}},
      {"plancherTypes", {"PLANCHER_TYPE_LABELS"}},
      {"vitrageTypes", {"BAIE_TYPE_LABELS", "MENUISERIE_LABELS", "VITRAGE_TYPE_LABELS", "VOLET_LABELS"}},
      {"porteTypes", {"PORTE_TYPE_LABELS", "PORTE_MATERIAU_LABELS"}},
      {"chauffageTypes", {"GENERATEUR_LABELS", "EMETTEUR_LABELS", "REGULATION_LABELS", "DISTRIBUTION_LABELS"}},
      {"ecsTypes", {"ECS_TYPE_LABELS", "ECS_ENERGIE", "ECS_RENDEMENT_GENERATION"}},
      {"ventilationTypes", {"VENTILATION_TYPE_LABELS"}},
      {"climatisationTypes", {"CLIM_TYPE_LABELS"}}};
  for (const auto& [catalogue, names] : maps)
    for (const char* name : names) {
      const Json& m = all.at(catalogue).at(name);
      // An empty map would let the label loop below pass without checking a single entry, hence
      // the test for content as well as for type.
      ASSERT_TRUE(m.is_object() && !m.empty()) << catalogue << "/" << name;
      // ECS_ENERGIE and ECS_RENDEMENT_GENERATION lack the suffix and are skipped here: the second
      // holds numbers, which would fail the string check.
      if (QString(name).endsWith("_LABELS"))
        for (const auto& label : m) EXPECT_TRUE(label.is_string() && !label.get<std::string>().empty()) << name;
    }
}

// Every code that the table defaults, the quick entry, the audit simulator and the observatory
// import write must show with its label.
TEST(DpeCatalogues, HoldEveryCodeTheProgramWrites) {
  // A minimum, not the full content: a catalogue may hold more codes than these, but removing or
  // renaming one of these fails the test.
  const std::vector<std::tuple<const char*, const char*, QStringList>> required{
      {"murTypes", "MUR_TYPE_LABELS",
       {"inconnu", "blocs_beton_creux", "pise_beton_terre", "pierre_moellon_un_materiau", "pierre_moellon_remplissage",
        "pan_bois_sans_remplissage", "pan_bois_avec_remplissage", "briques_pleines_simples",
        "briques_pleines_doubles_lame_air", "briques_creuses", "blocs_beton_pleins", "beton_banche", "beton_cellulaire",
        "cloison_platre", "bois_rondins", "monomur_terre_cuite"}},
      {"plafondTypes", "PLAFOND_TYPE_LABELS",
       {"inconnu", "combles_perdus", "plafond_avec_ou_sans_remplissage", "bardeaux_remplissage",
        "plafond_bois_solives_bois", "plafond_bois_sous_solives_bois", "plafond_entre_solives_bois", "plafond_bois_solives_metalliques",
        "plafond_entre_solives_metalliques", "plancher_lourd_entrevous", "dalle_beton", "combles_amenages_rampant",
        "toiture_chaume", "plafond_plaque_platre"}},
      {"plancherTypes", "PLANCHER_TYPE_LABELS",
       {"inconnu", "plancher_avec_ou_sans_remplissage", "plancher_entre_solives_bois",
        "plancher_bois_solives_metalliques", "plancher_entre_solives_metalliques", "voutains_briques_moellons",
        "voutains_solives_metalliques", "plancher_lourd_entrevous", "dalle_beton", "plancher_entrevous_isolant",
        "bardeaux_remplissage", "plancher_bois_solives_bois"}},
      {"vitrageTypes", "BAIE_TYPE_LABELS", {"fenetre", "porte_fenetre", "fenetre_toit"}},
      {"vitrageTypes", "MENUISERIE_LABELS", {"pvc", "bois", "metal_sans_rpt", "metal_rpt"}},
      {"vitrageTypes", "VITRAGE_TYPE_LABELS",
       {"simple", "double", "double_ir", "double_argon", "triple", "survitrage"}},
      {"vitrageTypes", "VOLET_LABELS",
       {"sans", "sans_volet", "jalousie", "battant_bois", "roulant_pvc", "roulant_alu", "roulant_bois", "battant_pvc"}},
      {"porteTypes", "PORTE_TYPE_LABELS", {"opaque_pleine", "vitree_30", "opaque_avec_vitrage"}},
      {"porteTypes", "PORTE_MATERIAU_LABELS", {"bois"}},
      {"chauffageTypes", "GENERATEUR_LABELS",
       {"chaudiere_gaz_standard", "chaudiere_gaz_basse_temperature", "chaudiere_gaz_condensation",
        "radiateur_electrique_convecteur", "radiateur_electrique_panneau_rayonnant", "radiateur_electrique_inertie",
        "plancher_chauffant_electrique", "pac_air_air", "pac_air_eau", "pac_eau_eau", "pac_sol_eau",
        "poele_bois_buches", "poele_bois_granules", "insert_bois", "cheminee_foyer_ouvert", "chaudiere_bois_buches",
        "chaudiere_bois_granules", "chaudiere_fioul_standard", "chaudiere_fioul_basse_temperature",
        "chaudiere_fioul_condensation", "reseau_chaleur"}},
      {"chauffageTypes", "EMETTEUR_LABELS", {"radiateurs_eau", "soufflage_air"}},
      {"chauffageTypes", "REGULATION_LABELS", {"thermostat", "thermostat_seul"}},
      {"chauffageTypes", "DISTRIBUTION_LABELS", {"reseau_isole"}},
      {"ecsTypes", "ECS_TYPE_LABELS",
       {"ballon_electrique_vertical", "ballon_electrique_horizontal", "chauffe_eau_thermo_air_extrait",
        "chauffe_eau_thermo_air_ambiant", "chauffe_eau_instantane_gaz", "accumulateur_gaz", "chaudiere_double_service",
        "chauffe_bain_gaz", "chauffe_eau_solaire_individuel", "pac_double_service", "chaudiere_fioul_double_service",
        "chaudiere_bois_double_service", "chaudiere_gaz_double_service"}},
      {"ventilationTypes", "VENTILATION_TYPE_LABELS",
       {"vmc_sf_auto", "ventilation_naturelle_conduits", "ventilation_ouverture_fenetres", "vmc_sf_autoreglable",
        "vmc_sf_hygroreglable_a", "vmc_sf_hygroreglable_b", "vmc_df_avec_echangeur", "vmc_df_sans_echangeur", "vmp"}},
      {"climatisationTypes", "CLIM_TYPE_LABELS", {"pac_air_air_monosplit"}}};
  for (const auto& [catalogue, map, codes] : required) {
    const QStringList present = keys(catalogue, map);
    // EXPECT rather than ASSERT, so one run names all the missing codes.
    for (const QString& code : codes) EXPECT_TRUE(present.contains(code)) << map << " : " << code.toStdString();
  }
}

TEST(DpeCatalogues, EveryHotWaterTypeHasAnEnergyAndAnEfficiency) {
  const Json& ecs = catalogues().at("ecsTypes");
  // The labels lead the check: a type added there needs an entry in both other maps, while an
  // entry there without a label goes unnoticed.
  for (const QString& type : keys("ecsTypes", "ECS_TYPE_LABELS")) {
    const std::string k = type.toStdString();
    // Asserted before at() is called, which would otherwise throw without naming the type.
    ASSERT_TRUE(ecs.at("ECS_ENERGIE").contains(k)) << k;
    EXPECT_TRUE(ecs.at("ECS_ENERGIE").at(k).is_string()) << k;
    ASSERT_TRUE(ecs.at("ECS_RENDEMENT_GENERATION").contains(k)) << k;
    EXPECT_GT(ecs.at("ECS_RENDEMENT_GENERATION").at(k).get<double>(), 0.0) << k;
  }
}

TEST(DpeCatalogues, AllDepartmentsWithZoneAndAltitude) {
  const Json& list = catalogues().at("departements").at("DEPARTEMENTS");
  ASSERT_EQ(list.size(), 101u);
  QSet<QString> codes;
  for (const auto& d : list) {
    const QString code = json::getString(d, "code");
    codes.insert(code);
    EXPECT_FALSE(json::getString(d, "nom").isEmpty()) << code.toStdString();
    // The letter is optional because H3 has none. The pattern is looser than the real list of
    // zones: "H1d" would pass here.
    EXPECT_TRUE(QRegularExpression("^H[123][a-d]?$").match(json::getString(d, "zone")).hasMatch())
        << code.toStdString();
    // The altitude must be written as a whole JSON number: 35 passes, 35.0 or "35" does not.
    EXPECT_TRUE(d.at("altitude_defaut").is_number_integer()) << code.toStdString();
  }
  // The set drops duplicates, so 101 entries with one code repeated would leave 100 here.
  EXPECT_EQ(codes.size(), 101);
  // Codes that are easily lost: a leading zero, the two letter codes of Corsica, and the
  // three-character overseas ones. They must be strings, not numbers.
  for (const char* c : {"01", "2A", "2B", "75", "95", "971", "972", "973", "974", "976"})
    EXPECT_TRUE(codes.contains(c)) << c;
  // The whole path once: 75011 gives department 75, whose entry supplies the name, the zone and
  // the altitude of 35.
  EXPECT_EQ(climatFromPostal("75011", list), (ClimatDerive{"75", "Paris", "H1a", 35}));
}

// The zone each published DPE was computed with is the one its postcode gives.
TEST(DpeCatalogues, ZonesAgreeWithThePublishedDpes) {
  const QDir dir(QStringLiteral(TEST_FIXTURES_DIR "/dpe/observatory"));
  const QStringList files = dir.entryList({"*.xml"});
  // Without this, a wrong fixtures path would make the loop run zero times and the test pass.
  ASSERT_FALSE(files.isEmpty()) << dir.path().toStdString();
  // The order carries meaning: the XML numbers the zones from 1, so id 1 is H1a at index 0 and id
  // 8 is H3 at index 7.
  const QStringList zones{"H1a", "H1b", "H1c", "H2a", "H2b", "H2c", "H2d", "H3"};
  const Json& list = catalogues().at("departements").at("DEPARTEMENTS");
  for (const QString& name : files) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(f.readAll());
    const QString cp = QRegularExpression("<code_postal_brut>([^<]*)<").match(xml).captured(1);
    const int zone = QRegularExpression("<enum_zone_climatique_id>(\\d+)<").match(xml).captured(1).toInt();
    const auto climat = climatFromPostal(cp, list);
    // The optional is dereferenced just below, so a postcode without a department must end the
    // test here.
    ASSERT_TRUE(climat) << name.toStdString();
    // A missing id reads as 0, and value(-1) gives an empty string instead of going out of bounds,
    // so it shows as a mismatch with the department's zone.
    EXPECT_EQ(climat->zone, zones.value(zone - 1)) << name.toStdString() << " " << cp.toStdString();
  }
}

}  // namespace
