/*
 * Checks that the ADEME code tables turn a code from a published record into the key that the
 * engine and the screens use. Some tests ask the shared instance for single codes, feed the
 * constructor small tables it must accept or refuse, or compare the raw tables with the screens'
 * label catalogues. The last one parses the XML fixtures once, gathers the components of a given
 * element from each tree, and checks that the key found for a component's code agrees with the
 * component's own description. The shared tables are reached through a const reference, so the
 * tests do not depend on their order.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "features/dpe/ademe/ademe_codes.h"
#include "features/dpe/ademe/ademe_xml_reader.h"
#include "features/dpe/dpe_providers.h"
#include "shared/asset_bundle.h"

namespace {

// Lookups go through the shared instance; the test of malformed tables builds its own AdemeCodes
// objects and leaves this one as it is.
const AdemeCodes& codes() { return AdemeCodes::instance(); }

// District heating keeps whether its network is insulated, an electric tank its category and a
// heating emitter its kind: each gives the engine a different efficiency.
TEST(AdemeCodesTest, NetworksTanksAndEmittersKeepWhatTheEngineRates) {
  // A code has meaning only within its table: heating 107 and hot water 72 both read as an
  // uninsulated network. Codes 142 and 119 give the plain network key, without a statement on
  // insulation, so the three network keys must stay distinct.
  const std::vector<std::tuple<const char*, const char*, const char*>> cases{
      {"type_generateur_ch", "107", "reseau_chaleur_non_isole"}, {"type_generateur_ch", "108", "reseau_chaleur_isole"},
      {"type_generateur_ch", "142", "reseau_chaleur"},           {"type_generateur_ecs", "72", "reseau_chaleur_non_isole"},
      {"type_generateur_ecs", "73", "reseau_chaleur_isole"},     {"type_generateur_ecs", "119", "reseau_chaleur"},
      {"type_generateur_ecs", "69", "ballon_electrique_vertical"}, {"type_generateur_ecs", "70", "ballon_electrique_vertical_b"},
      {"type_generateur_ecs", "71", "ballon_electrique_vertical_c"}, {"type_emission_distribution", "24", "radiateurs_eau_monotube"},
      {"type_emission_distribution", "39", "radiateurs_eau"},     {"type_emission_distribution", "10", "emetteurs_electriques"},
      {"type_emission_distribution", "21", "emission_directe"},   {"type_emission_distribution", "14", "plancher_chauffant_eau"}};
  // The cases share this one expectation, so the table and code are streamed to tell which of them
  // failed.
  for (const auto& [table, code, key] : cases) EXPECT_EQ(codes().key(table, code), key) << table << " " << code;
}

// A lookup compares the code's text exactly. An unknown code gives nullopt, or the fallback when
// one is passed as third argument, while an unknown table throws.
TEST(AdemeCodesTest, CodesAreComparedAsTextWithInclusiveRanges) {
  EXPECT_EQ(codes().key("orientation", "1"), "sud");
  // "01" and " 1" would both convert to the number 1, yet neither finds "sud": no zero is dropped
  // and no space is trimmed.
  EXPECT_EQ(codes().key("orientation", "01"), std::nullopt);
  EXPECT_EQ(codes().key("orientation", " 1"), std::nullopt);
  // The fallback comes back as given. Had "01" been read as 1, the result would be "sud" and not
  // "nord".
  EXPECT_EQ(codes().key("orientation", "01", "nord"), "nord");
  EXPECT_EQ(codes().key("zone_climatique", "8"), "H3");
  // Both ends of a range and its inside.
  for (const char* c : {"75", "77", "80"}) EXPECT_EQ(codes().key("type_generateur_ch", c), "chaudiere_fioul_standard");
  // 74 lies just below the range tested above, so a range starting one too early would give the
  // fuel oil key here.
  EXPECT_EQ(codes().key("type_generateur_ch", "74"), "chaudiere_bois_granules");
  // This table gives only the end of a key. With 93 the result is "basse_temperature", which
  // becomes a generator key once an energy prefix such as "chaudiere_gaz_" is put before it.
  EXPECT_EQ(codes().key("chaudiere", "93"), "basse_temperature");
  // A gas boiler of before 1981 is in neither boiler table: the import's last default applies.
  EXPECT_EQ(codes().key("type_generateur_ch", "85"), std::nullopt);
  EXPECT_EQ(codes().key("chaudiere", "85"), std::nullopt);
  // The isolation code of a wall is read through two tables, one for whether it is insulated and
  // one for where. Code 2 means uninsulated, so it has a state but no position, and the second
  // lookup must stay empty.
  EXPECT_EQ(codes().key("etat_isolation", "2"), "non_isole");
  EXPECT_EQ(codes().key("position_isolation", "2"), std::nullopt);
  // Throwing keeps a misspelt table name from looking like a code that merely has no key.
  EXPECT_THROW(codes().key("pas_une_table", "1"), std::invalid_argument);
}

TEST(AdemeCodesTest, MalformedTablesAreRefused) {
  // The accepted shape is table, then key, then a list of codes written as text, each a single
  // number or a low-high range. Here "a" covers 1, 2, 3 and 7 and "b" covers 4, so no code belongs
  // to two keys.
  EXPECT_NO_THROW(AdemeCodes(Json::parse(R"({"t": {"a": ["1-3", "7"], "b": ["4"]}})")));
  // In order: code 3 claimed by both keys, which would make its lookup ambiguous; a range running
  // backwards; a leading zero; a number in place of text; a key without codes; a table that is a
  // list; a range with three bounds. The constructor must throw for each, so a faulty table is
  // noticed on loading and not at some later lookup.
  for (const char* bad : {R"({"t": {"a": ["1-3"], "b": ["3"]}})", R"({"t": {"a": ["3-1"]}})", R"({"t": {"a": ["01"]}})",
                          R"({"t": {"a": [1]}})", R"({"t": {"a": []}})", R"({"t": ["a"]})", R"({"t": {"a": ["1-2-3"]}})"})
    EXPECT_THROW(AdemeCodes(Json::parse(bad)), std::invalid_argument) << bad;
}

// The import writes only keys that the DPE screens offer.
TEST(AdemeCodesTest, KeysBelongToTheScreensCatalogues) {
  // The asset is read again as raw JSON because this test walks the keys of each table, whereas
  // the lookups above start from a code.
  const Json catalogues = loadDpeCatalogues();
  const Json tables = AssetBundle::json(AdemeCodes::kAsset);
  // Each table is paired with the catalogue section and the label map that must hold its keys.
  // Several tables share the section "vitrageTypes" but use different maps in it. A table without
  // a row here is not compared in this loop, so a new one whose keys reach a screen needs its own
  // row.
  const std::vector<std::pair<const char*, std::pair<const char*, const char*>>> checked{
      {"materiaux_structure_mur", {"murTypes", "MUR_TYPE_LABELS"}},
      {"type_plancher_bas", {"plancherTypes", "PLANCHER_TYPE_LABELS"}},
      {"type_plancher_haut", {"plafondTypes", "PLAFOND_TYPE_LABELS"}},
      {"type_baie", {"vitrageTypes", "BAIE_TYPE_LABELS"}},
      {"type_materiaux_menuiserie", {"vitrageTypes", "MENUISERIE_LABELS"}},
      {"type_vitrage", {"vitrageTypes", "VITRAGE_TYPE_LABELS"}},
      {"type_fermeture", {"vitrageTypes", "VOLET_LABELS"}},
      {"type_porte", {"porteTypes", "PORTE_TYPE_LABELS"}},
      {"type_ventilation", {"ventilationTypes", "VENTILATION_TYPE_LABELS"}},
      {"type_generateur_ch", {"chauffageTypes", "GENERATEUR_LABELS"}},
      {"type_generateur_ecs", {"ecsTypes", "ECS_TYPE_LABELS"}},
      {"type_generateur_fr", {"climatisationTypes", "CLIM_TYPE_LABELS"}}};
  ASSERT_FALSE(tables.empty());
  for (const auto& [table, where] : checked) {
    const Json& labels = catalogues[where.first][where.second];
    // The tables are const, and indexing a const object with an absent key is undefined in the
    // JSON library, so presence is asserted before the loop indexes it.
    ASSERT_TRUE(tables.contains(table)) << table;
    for (auto it = tables[table].begin(); it != tables[table].end(); ++it) {
      // The check runs one way: a key without a label fails, while a label that no code leads to
      // passes, since a screen may offer choices that the import never writes.
      EXPECT_TRUE(labels.contains(it.key())) << table << ": " << it.key();
    }
  }
  // Boiler kinds complete "chaudiere_gaz_" and "chaudiere_fioul_" into generator keys.
  for (auto it = tables["chaudiere"].begin(); it != tables["chaudiere"].end(); ++it)
    for (const char* energy : {"chaudiere_gaz_", "chaudiere_fioul_"})
      EXPECT_TRUE(catalogues["chauffageTypes"]["GENERATEUR_LABELS"].contains(energy + it.key())) << it.key();
}

// ---- what the published DPEs say of their own codes

struct Component {
  QString description;
  // The component's donnee_entree object, kept whole because each evidence row reads a different
  // code element from it.
  Json de;
};

// Walks the tree depth first and appends each element of the given name, at whatever depth it
// lies. It does not clear out, so results add up if the same vector is passed again. A matching
// element is not searched further, so one of the same name nested inside it is not gathered.
void collect(const Json& value, const std::string& element, std::vector<Component>& out) {
  if (value.is_array()) {
    for (const Json& v : value) collect(v, element, out);
    return;
  }
  if (!value.is_object()) return;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == element) {
      // The value under a name may be one item or an array of them. Wrapping the single item lets
      // one loop serve both: one wall gives an array of one, three walls are taken as they are.
      const Json items = it->is_array() ? *it : Json::array({*it});
      for (const Json& item : items) {
        // An item that is no object, or has no donnee_entree, still yields a component, with an
        // empty object to read from.
        const Json de = item.is_object() ? item.value("donnee_entree", Json::object()) : Json::object();
        out.push_back({json::getString(de, "description"), de});
      }
    } else {
      // Containers such as mur_collection carry another name, so the search goes on through them
      // to the elements inside.
      collect(*it, element, out);
    }
  }
}

// The static local is filled on the first call and shared afterwards, so the fixtures are parsed
// once although each evidence row goes through them. If a parse throws, the static stays
// uninitialised and the next call starts again.
const std::vector<Json>& publishedDpes() {
  static const std::vector<Json> docs = [] {
    std::vector<Json> out;
    const QDir dir(QStringLiteral(TEST_FIXTURES_DIR "/dpe/observatory"));
    // Sorting by name gives the documents, and thus the failures, the same order on each machine.
    for (const QString& name : dir.entryList({"*.xml"}, QDir::Files, QDir::Name)) {
      QFile f(dir.filePath(name));
      if (f.open(QIODevice::ReadOnly)) out.push_back(parseAdemeXml(QString::fromUtf8(f.readAll())));
    }
    return out;
  }();
  return docs;
}

// One row picks components by description, reads their code through a table and says which key
// must come out. The pointers refer to string literals, which live as long as the program, so rows
// own nothing.
struct Evidence {
  const char* element;      // component element
  const char* codeElement;  // its enum_..._id
  // This cannot be derived from codeElement: enum_type_isolation_id is read through etat_isolation
  // or position_isolation, and enum_type_generateur_ch_id through type_generateur_ch or chaudiere.
  const char* table;
  const char* description;  // pattern its description matches
  const char* key;          // pattern the key of its code must match
};

// Each row must match at least one component of the published files, and every component it
// matches must read as the key its own description names.
TEST(AdemeCodesTest, PublishedDescriptionsAgreeWithTheKeysOfTheirCodes) {
  // Without fixtures each row would fail on its own for want of a match; stopping here gives one
  // message with the directory.
  ASSERT_FALSE(publishedDpes().empty()) << "no file in " TEST_FIXTURES_DIR "/dpe/observatory";
  // The wall orientation patterns end in " -", " (p" or the end of text, so "Mur 2 Sud - ..."
  // matches while "Mur Sud Est" does not and cannot be held against "sud". Where a description
  // says less than the key, the key pattern is looser: a vertical tank may have either category
  // suffix or none, and shutters need only start with "battant_". The same words can lead to
  // different keys by element: a fuel oil boiler is "standard" for heating and "double_service"
  // for hot water.
  const Evidence rows[] = {
      {"mur", "enum_orientation_id", "orientation", "^Mur\\s+(\\d+\\s+)?Sud( -| \\(p|$)", "^sud$"},
      {"mur", "enum_orientation_id", "orientation", "^Mur\\s+(\\d+\\s+)?Nord( -| \\(p|$)", "^nord$"},
      {"mur", "enum_orientation_id", "orientation", "^Mur\\s+(\\d+\\s+)?Est( -| \\(p|$)", "^est$"},
      {"mur", "enum_orientation_id", "orientation", "^Mur\\s+(\\d+\\s+)?Ouest( -| \\(p|$)", "^ouest$"},
      {"baie_vitree", "enum_orientation_id", "orientation", "orientées Sud,", "^sud$"},
      {"baie_vitree", "enum_orientation_id", "orientation", "orientées Nord,", "^nord$"},
      {"baie_vitree", "enum_orientation_id", "orientation", "orientées Est,", "^est$"},
      {"baie_vitree", "enum_orientation_id", "orientation", "orientées Ouest,", "^ouest$"},
      {"baie_vitree", "enum_type_materiaux_menuiserie_id", "type_materiaux_menuiserie", "(battantes|coulissantes) bois,", "^bois$"},
      {"baie_vitree", "enum_type_materiaux_menuiserie_id", "type_materiaux_menuiserie", "(battantes|coulissantes) pvc,", "^pvc$"},
      {"baie_vitree", "enum_type_materiaux_menuiserie_id", "type_materiaux_menuiserie", "métal à rupture de ponts", "^metal_rpt$"},
      {"baie_vitree", "enum_type_materiaux_menuiserie_id", "type_materiaux_menuiserie", "métal sans rupture de ponts", "^metal_sans_rpt$"},
      {"baie_vitree", "enum_type_baie_id", "type_baie", "- Fenêtres battantes", "^fenetre$"},
      {"baie_vitree", "enum_type_baie_id", "type_baie", "- Fenêtres coulissantes", "^fenetre_coulissante$"},
      {"baie_vitree", "enum_type_baie_id", "type_baie", "- Portes-fenêtres battantes", "^porte_fenetre$"},
      {"baie_vitree", "enum_type_fermeture_id", "type_fermeture", "avec volets battants", "^battant_"},
      {"mur", "enum_materiaux_structure_mur_id", "materiaux_structure_mur", "- Mur en pierre de taille et moellons avec remplissage", "^pierre_moellon_remplissage$"},
      {"mur", "enum_materiaux_structure_mur_id", "materiaux_structure_mur", "- Mur en briques pleines simples", "^briques_pleines_simples$"},
      {"mur", "enum_materiaux_structure_mur_id", "materiaux_structure_mur", "- Mur en blocs de béton creux", "^blocs_beton_creux$"},
      {"mur", "enum_materiaux_structure_mur_id", "materiaux_structure_mur", "- Inconnu", "^inconnu$"},
      {"mur", "enum_type_adjacence_id", "type_adjacence", "donnant sur l'extérieur", "^exterieur$"},
      {"mur", "enum_type_adjacence_id", "type_adjacence", "donnant sur un local chauffé", "^local_chauffe$"},
      {"mur", "enum_type_adjacence_id", "type_adjacence", "circulations sans ouverture directe", "^circulation_sans_ouverture$"},
      {"mur", "enum_type_adjacence_id", "type_adjacence", "donnant sur d'autres dépendances", "^autres_dependances$"},
      {"mur", "enum_type_isolation_id", "etat_isolation", " non isolé ", "^non_isole$"},
      {"mur", "enum_type_isolation_id", "position_isolation", "avec isolation intérieure", "^interieure$"},
      {"plancher_bas", "enum_type_adjacence_id", "type_adjacence", "donnant sur un sous-sol non chauffé", "^sous_sol$"},
      {"plancher_bas", "enum_type_adjacence_id", "type_adjacence", "donnant sur un terre-plein", "^terre_plein$"},
      {"plancher_bas", "enum_type_plancher_bas_id", "type_plancher_bas", "- Dalle béton", "^dalle_beton$"},
      {"plancher_bas", "enum_type_plancher_bas_id", "type_plancher_bas", "- Voutains en briques ou moellons", "^voutains_briques_moellons$"},
      {"plancher_bas", "enum_type_plancher_bas_id", "type_plancher_bas", "- Plancher bois sur solives bois", "^plancher_bois_solives_bois$"},
      {"plancher_bas", "enum_type_plancher_bas_id", "type_plancher_bas", "- Plancher lourd type entrevous", "^plancher_lourd_entrevous$"},
      {"plancher_haut", "enum_type_plancher_haut_id", "type_plancher_haut", "- Plafond entre solives bois", "^plafond_entre_solives_bois$"},
      {"plancher_haut", "enum_type_plancher_haut_id", "type_plancher_haut", "- Plafond avec ou sans remplissage", "^plafond_avec_ou_sans_remplissage$"},
      {"plancher_haut", "enum_type_adjacence_id", "type_adjacence", "donnant sur un comble fortement ventilé", "^comble_fortement_ventile$"},
      {"porte", "enum_type_porte_id", "type_porte", "Porte\\(s\\) (bois|pvc|métal) opaque pleine$", "^opaque_pleine$"},
      {"porte", "enum_type_porte_id", "type_porte", "moins de 30% de vitrage simple", "^vitree_30$"},
      {"porte", "enum_type_porte_id", "type_porte", "bois avec 30-60% de vitrage simple", "^vitree_30_60$"},
      {"porte", "enum_type_porte_id", "type_porte", "Porte\\(s\\) bois avec double vitrage", "^opaque_avec_vitrage$"},
      {"porte", "enum_type_porte_id", "type_porte", "opaque pleine isolée", "^isolee$"},
      {"pont_thermique", "enum_type_liaison_id", "type_liaison", "Mur extérieur / Plancher intermédiaire", "^plancher_intermediaire$"},
      {"pont_thermique", "enum_type_liaison_id", "type_liaison", "Mur extérieur / Plancher bas", "^plancher_bas$"},
      {"ventilation", "enum_type_ventilation_id", "type_ventilation", "^VMC SF Auto réglable", "^vmc_sf_autoreglable$"},
      {"ventilation", "enum_type_ventilation_id", "type_ventilation", "^VMC SF Hygro A", "^vmc_sf_hygroreglable_a$"},
      {"ventilation", "enum_type_ventilation_id", "type_ventilation", "^Ventilation par ouverture des fenêtres", "^ventilation_ouverture_fenetres$"},
      {"ventilation", "enum_type_ventilation_id", "type_ventilation", "^Ventilation par entrées d'air hautes", "^ventilation_entrees_air$"},
      {"generateur_chauffage", "enum_type_generateur_ch_id", "type_generateur_ch", "PAC air/air", "^pac_air_air$"},
      {"generateur_chauffage", "enum_type_generateur_ch_id", "type_generateur_ch", "PAC AIR/EAU", "^pac_air_eau$"},
      {"generateur_chauffage", "enum_type_generateur_ch_id", "type_generateur_ch", "^Bois - Insert", "^insert_bois$"},
      {"generateur_chauffage", "enum_type_generateur_ch_id", "type_generateur_ch", "^Fioul - Chaudière fioul", "^chaudiere_fioul_standard$"},
      {"generateur_chauffage", "enum_type_generateur_ch_id", "chaudiere", "^Chaudière gaz standard", "^standard$"},
      {"generateur_ecs", "enum_type_generateur_ecs_id", "type_generateur_ecs", "Ballon électrique à accumulation vertical", "^ballon_electrique_vertical(_b|_c)?$"},
      {"generateur_ecs", "enum_type_generateur_ecs_id", "type_generateur_ecs", "Chauffe-eau thermodynamique sur air extérieur", "^chauffe_eau_thermo_air_exterieur$"},
      {"generateur_ecs", "enum_type_generateur_ecs_id", "type_generateur_ecs", "^Fioul - Chaudière fioul", "^chaudiere_fioul_double_service$"},
      {"generateur_ecs", "enum_type_generateur_ecs_id", "type_generateur_ecs", "^Gaz Naturel - Chaudière gaz", "^chaudiere_double_service$"},
      {"generateur_ecs", "enum_type_generateur_ecs_id", "type_generateur_ecs", "- PAC air/eau", "^pac_double_service$"},
  };
  for (const Evidence& row : rows) {
    // Case is ignored because descriptions vary in it, as "PAC AIR/EAU" and "PAC air/eau" show. A
    // pattern without "^" may match anywhere in the text.
    const QRegularExpression description(QString::fromUtf8(row.description), QRegularExpression::CaseInsensitiveOption);
    // Keys keep their case. With both anchors the whole key must agree, so "^sud$" would refuse
    // "sud_est".
    const QRegularExpression key(QString::fromUtf8(row.key));
    int matched = 0;
    for (const Json& doc : publishedDpes()) {
      std::vector<Component> components;
      collect(doc, row.element, components);
      for (const Component& c : components) {
        if (!description.match(c.description).hasMatch()) continue;
        const QString code = json::getString(c.de, row.codeElement);
        // A component that fits the description but lacks this code is not counted, so it can
        // neither fail the row nor serve as its evidence.
        if (code.isEmpty()) continue;
        ++matched;
        // The placeholder fits none of the key patterns, so a code absent from the table fails the
        // expectation below and shows as "(aucune)" in the message.
        const QString found = codes().key(row.table, code, "(aucune)");
        EXPECT_TRUE(key.match(found).hasMatch())
            << row.table << " code " << code.toStdString() << " -> " << found.toStdString() << " for « "
            << c.description.toStdString() << " »";
      }
    }
    // A row that matched nothing would otherwise pass without having tested anything, for example
    // after its fixture was removed.
    EXPECT_GT(matched, 0) << "no published component matches « " << row.description << " »";
  }
}

}  // namespace
