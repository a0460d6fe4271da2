#include "data/dossier/dossier_migrations.h"

#include <cstring>
#include <optional>

#include <sqlite3.h>

#include "data/db/sqlite_db.h"

QString ColumnAddition::sql() const { return "ALTER TABLE " + table + " ADD COLUMN " + definition; }

const std::vector<DossierStep>& DossierMigrations::steps() {
  // Tables are created "IF NOT EXISTS" so that a file whose earlier upgrade stopped
  // between two statements of a step can still run that step.
  static const std::vector<DossierStep> all = {
      {1,
       {R"(CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT))",
        R"(CREATE TABLE IF NOT EXISTS batiments (
  id TEXT PRIMARY KEY,
  nom TEXT NOT NULL DEFAULT '',
  ordre INTEGER NOT NULL DEFAULT 0))",
        R"(CREATE TABLE IF NOT EXISTS niveaux (
  id TEXT PRIMARY KEY,
  batiment_id TEXT NOT NULL,
  nom TEXT NOT NULL DEFAULT '',
  ordre INTEGER NOT NULL DEFAULT 0))",
        R"(CREATE TABLE IF NOT EXISTS pieces (
  id TEXT PRIMARY KEY,
  niveau_id TEXT NOT NULL,
  nom TEXT NOT NULL DEFAULT '',
  ordre INTEGER NOT NULL DEFAULT 0))",
        R"(CREATE TABLE IF NOT EXISTS diag_termites (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  date_visite TEXT,
  temps_passe_minutes INTEGER,
  arrete_prefectoral TEXT NOT NULL DEFAULT 'non_communique',
  traitements_anterieurs TEXT NOT NULL DEFAULT '',
  presence_termites_declaree INTEGER NOT NULL DEFAULT 0,
  documents_fournis TEXT NOT NULL DEFAULT '',
  moyens_investigation TEXT NOT NULL DEFAULT '',
  constatations_diverses TEXT NOT NULL DEFAULT '',
  indices_abords TEXT NOT NULL DEFAULT '',
  signes_traitement_anterieur TEXT NOT NULL DEFAULT '',
  is_finished INTEGER NOT NULL DEFAULT 0))",
        R"(CREATE TABLE IF NOT EXISTS termites_constats (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  zone TEXT NOT NULL DEFAULT 'batiment',
  piece_id TEXT,
  element TEXT NOT NULL DEFAULT '',
  materiau TEXT NOT NULL DEFAULT '',
  resultat TEXT NOT NULL DEFAULT 'absence',
  categorie_termite TEXT,
  indices_json TEXT NOT NULL DEFAULT '[]',
  localisation TEXT NOT NULL DEFAULT '',
  commentaire TEXT NOT NULL DEFAULT '',
  ordre INTEGER NOT NULL DEFAULT 0))",
        R"(CREATE TABLE IF NOT EXISTS termites_parties_non_visitees (
  id TEXT PRIMARY KEY,
  partie TEXT NOT NULL DEFAULT '',
  justification TEXT NOT NULL DEFAULT ''))",
        R"(CREATE TABLE IF NOT EXISTS termites_elements_non_examines (
  id TEXT PRIMARY KEY,
  element TEXT NOT NULL DEFAULT '',
  justification TEXT NOT NULL DEFAULT ''))"},
       {}},
      {2,
       {},
       {{"diag_termites", "arrete_reference TEXT NOT NULL DEFAULT ''"}}},
      {3,
       {R"(CREATE TABLE IF NOT EXISTS diag_electricite (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  date_visite TEXT,
  is_finished INTEGER NOT NULL DEFAULT 0,
  points_controle TEXT NOT NULL DEFAULT '[]',
  notes_generales TEXT NOT NULL DEFAULT '',
  installation_alimentee INTEGER NOT NULL DEFAULT 1,
  numero_compteur TEXT NOT NULL DEFAULT '',
  photo_compteur TEXT,
  photo_compteur_pres TEXT,
  numero_pdl TEXT NOT NULL DEFAULT '',
  titulaire_prenom TEXT NOT NULL DEFAULT '',
  titulaire_nom TEXT NOT NULL DEFAULT '',
  titulaire_adresse TEXT NOT NULL DEFAULT '',
  titulaire_cp TEXT NOT NULL DEFAULT '',
  titulaire_ville TEXT NOT NULL DEFAULT ''))"},
       {}},
      {4,
       {R"(CREATE TABLE IF NOT EXISTS diag_gaz (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  date_visite TEXT,
  is_finished INTEGER NOT NULL DEFAULT 0,
  points_controle TEXT NOT NULL DEFAULT '[]',
  notes_generales TEXT NOT NULL DEFAULT '',
  type_batiment TEXT NOT NULL DEFAULT 'maison',
  type_gaz TEXT NOT NULL DEFAULT 'naturel',
  gpl_recipient TEXT NOT NULL DEFAULT '',
  gpl_distributeur TEXT NOT NULL DEFAULT '',
  gpl_numero_livraison TEXT NOT NULL DEFAULT '',
  numero_compteur TEXT NOT NULL DEFAULT '',
  photo_compteur TEXT,
  photo_compteur_pres TEXT,
  numero_pce TEXT NOT NULL DEFAULT '',
  numero_point_livraison TEXT NOT NULL DEFAULT '',
  titulaire_prenom TEXT NOT NULL DEFAULT '',
  titulaire_nom TEXT NOT NULL DEFAULT '',
  titulaire_adresse TEXT NOT NULL DEFAULT '',
  titulaire_cp TEXT NOT NULL DEFAULT '',
  titulaire_ville TEXT NOT NULL DEFAULT ''))",
        R"(CREATE TABLE IF NOT EXISTS gaz_appareils (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  type_appareil TEXT NOT NULL DEFAULT '',
  marque TEXT NOT NULL DEFAULT '',
  modele TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  localisation_piece_id TEXT,
  photos TEXT NOT NULL DEFAULT '[]',
  controles_json TEXT NOT NULL DEFAULT '[]'))"},
       {}},
      {5,
       {R"(CREATE TABLE IF NOT EXISTS diag_crep (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  type_mission TEXT NOT NULL DEFAULT 'CREP',
  uds_json TEXT NOT NULL DEFAULT '[]',
  uds_trash_json TEXT NOT NULL DEFAULT '[]',
  notes_generales TEXT NOT NULL DEFAULT '',
  date_visite TEXT,
  is_finished INTEGER NOT NULL DEFAULT 0,
  etalonnage_entree_json TEXT NOT NULL DEFAULT '{}',
  etalonnage_sortie_json TEXT NOT NULL DEFAULT '{}'))"},
       {}},
      {6,
       {R"(CREATE TABLE IF NOT EXISTS diag_amiante (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  type_mission TEXT NOT NULL DEFAULT 'RAAT',
  laboratoire TEXT NOT NULL DEFAULT '',
  demandeur TEXT NOT NULL DEFAULT '',
  nature_travaux TEXT NOT NULL DEFAULT '',
  notes_generales TEXT NOT NULL DEFAULT '',
  date_visite TEXT,
  is_finished INTEGER NOT NULL DEFAULT 0,
  rapports_labo_pdf TEXT NOT NULL DEFAULT '[]'))",
        R"(CREATE TABLE IF NOT EXISTS zpso_amiante (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  diag_id TEXT NOT NULL,
  numero_zpso TEXT NOT NULL DEFAULT '',
  nom TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  materiau TEXT NOT NULL DEFAULT '',
  caracteristiques TEXT NOT NULL DEFAULT '',
  pieces_concernees TEXT NOT NULL DEFAULT '[]',
  photos TEXT NOT NULL DEFAULT '[]',
  decision_amiante TEXT,
  justification_decision TEXT NOT NULL DEFAULT '',
  resultat_evaluation TEXT))",
        R"(CREATE TABLE IF NOT EXISTS prelevement_amiante (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  diag_id TEXT NOT NULL,
  zpso_id TEXT,
  piece_id TEXT,
  numero_echantillon TEXT NOT NULL DEFAULT '',
  liste TEXT NOT NULL DEFAULT '',
  composant TEXT NOT NULL DEFAULT '',
  nature_materiau TEXT NOT NULL DEFAULT '',
  etat_conservation TEXT NOT NULL DEFAULT '',
  accessibilite TEXT NOT NULL DEFAULT '',
  resultat_labo TEXT NOT NULL DEFAULT 'En attente',
  photos TEXT NOT NULL DEFAULT '[]'))"},
       {}},
      {7,
       {R"(CREATE TABLE IF NOT EXISTS diag_dpe (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  type_dpe TEXT NOT NULL DEFAULT 'existant',
  type_bien TEXT NOT NULL DEFAULT 'maison',
  annee_construction INTEGER,
  surface_reference_m2 REAL,
  hauteur_sous_plafond_m REAL DEFAULT 2.5,
  nombre_niveaux INTEGER DEFAULT 1,
  surface_habitable_immeuble REAL,
  nombre_appartement INTEGER,
  position_dans_batiment TEXT,
  departement TEXT,
  altitude_m REAL,
  zone_climatique TEXT,
  inertie TEXT DEFAULT 'moyenne',
  confort_ete TEXT DEFAULT 'moyen',
  plusieurs_facade_exposee INTEGER DEFAULT 1,
  cep_m2_an REAL,
  cef_m2_an REAL,
  eges_m2_an REAL,
  classe_energie TEXT,
  classe_ges TEXT,
  classe_dpe TEXT,
  cout_annuel_min REAL,
  cout_annuel_max REAL,
  deperditions_json TEXT,
  resultats_json TEXT,
  ademe_xml TEXT,
  date_visite TEXT,
  is_finished INTEGER NOT NULL DEFAULT 0,
  notes_generales TEXT NOT NULL DEFAULT ''))",
        R"(CREATE TABLE IF NOT EXISTS dpe_murs (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  nom TEXT DEFAULT '',
  type_mur TEXT DEFAULT 'inconnu',
  epaisseur_cm REAL,
  orientations TEXT DEFAULT '[]',
  donne_sur TEXT DEFAULT 'exterieur',
  surface_m2 REAL,
  surface_deductible_m2 REAL DEFAULT 0,
  etat_isolation TEXT DEFAULT 'inconnu',
  position_isolation TEXT,
  epaisseur_isolant_cm REAL,
  u_saisi REAL,
  u_calcule REAL,
  coefficient_b REAL,
  doublage INTEGER DEFAULT 0,
  source_lidar INTEGER DEFAULT 0))",
        R"(CREATE TABLE IF NOT EXISTS dpe_plafonds (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  nom TEXT DEFAULT '',
  type_plafond TEXT DEFAULT 'inconnu',
  donne_sur TEXT DEFAULT 'exterieur',
  surface_m2 REAL,
  etat_isolation TEXT DEFAULT 'inconnu',
  position_isolation TEXT,
  epaisseur_isolant_cm REAL,
  u_saisi REAL,
  u_calcule REAL,
  coefficient_b REAL,
  source_lidar INTEGER DEFAULT 0))",
        R"(CREATE TABLE IF NOT EXISTS dpe_planchers (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  nom TEXT DEFAULT '',
  type_plancher TEXT DEFAULT 'inconnu',
  donne_sur TEXT DEFAULT 'vide_sanitaire',
  surface_m2 REAL,
  perimetre_m REAL,
  etat_isolation TEXT DEFAULT 'inconnu',
  position_isolation TEXT,
  epaisseur_isolant_cm REAL,
  u_saisi REAL,
  u_calcule REAL,
  coefficient_b REAL,
  source_lidar INTEGER DEFAULT 0))",
        R"(CREATE TABLE IF NOT EXISTS dpe_baies (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  mur_id TEXT,
  nom TEXT DEFAULT '',
  type_baie TEXT DEFAULT 'fenetre',
  materiau TEXT DEFAULT 'pvc',
  type_vitrage TEXT DEFAULT 'double',
  remplissage TEXT DEFAULT 'air',
  epaisseur_lame_mm REAL,
  type_volet TEXT DEFAULT 'sans',
  orientation TEXT,
  surface_m2 REAL,
  nombre INTEGER DEFAULT 1,
  uw_saisi REAL,
  ug_calcule REAL,
  uw_calcule REAL,
  ujn_calcule REAL,
  source_lidar INTEGER DEFAULT 0))",
        R"(CREATE TABLE IF NOT EXISTS dpe_portes (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  mur_id TEXT,
  nom TEXT DEFAULT '',
  type_porte TEXT DEFAULT 'opaque_pleine',
  materiau TEXT DEFAULT 'bois',
  surface_m2 REAL,
  nombre INTEGER DEFAULT 1,
  orientation TEXT,
  u_saisi REAL,
  u_calcule REAL,
  coefficient_b REAL,
  source_lidar INTEGER DEFAULT 0))",
        R"(CREATE TABLE IF NOT EXISTS dpe_ventilations (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  type_ventilation TEXT DEFAULT 'vmc_sf_auto',
  annee_installation INTEGER,
  debit_m3_h_m2 REAL,
  rendement_echangeur REAL))",
        R"(CREATE TABLE IF NOT EXISTS dpe_chauffages (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  nom TEXT DEFAULT '',
  type_installation TEXT DEFAULT 'individuel',
  type_generateur TEXT DEFAULT 'chaudiere_gaz_standard',
  puissance_kw REAL,
  annee_installation INTEGER,
  type_emetteur TEXT DEFAULT 'radiateurs_eau',
  type_regulation TEXT DEFAULT 'thermostat',
  type_distribution TEXT DEFAULT 'reseau_isole',
  part_chauffage_pct REAL DEFAULT 100,
  rendement_generation REAL))",
        R"(CREATE TABLE IF NOT EXISTS dpe_ecs (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  nom TEXT DEFAULT '',
  type_installation TEXT DEFAULT 'individuel',
  type_ecs TEXT DEFAULT 'ballon_electrique_vertical',
  energie TEXT,
  volume_ballon_litres REAL,
  annee_installation INTEGER,
  distribution TEXT DEFAULT 'non_bouclee',
  rendement_generation REAL))",
        R"(CREATE TABLE IF NOT EXISTS dpe_climatisations (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  type_installation TEXT DEFAULT 'individuel',
  type_systeme TEXT DEFAULT 'pac_air_air_monosplit',
  annee_installation INTEGER,
  seer REAL))",
        R"(CREATE TABLE IF NOT EXISTS dpe_ponts_thermiques (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  nom TEXT DEFAULT '',
  type_jonction TEXT DEFAULT 'plancher_bas',
  lineaire_m REAL,
  position_isolation TEXT DEFAULT 'ITI',
  psi REAL,
  coefficient_b REAL DEFAULT 1,
  source TEXT DEFAULT 'manuel',
  reference_id TEXT))",
        R"(CREATE TABLE IF NOT EXISTS dpe_productions_enr (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  type_production TEXT DEFAULT 'photovoltaique',
  surface_capteurs_m2 REAL,
  production_kwh_an REAL))"},
       {}},
      {8,
       {R"(CREATE TABLE IF NOT EXISTS diag_hap (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  norme_reference TEXT NOT NULL DEFAULT 'NF X 46-102',
  date_commande TEXT,
  date_visite TEXT,
  heure_arrivee TEXT,
  duree_reperage TEXT,
  accompagnateur TEXT NOT NULL DEFAULT '',
  perimetre_reperage TEXT NOT NULL DEFAULT '',
  objet_mission TEXT NOT NULL DEFAULT 'Repérage amiante avant travaux sur enrobés',
  labo_nom TEXT NOT NULL DEFAULT '',
  labo_adresse TEXT NOT NULL DEFAULT '',
  labo_accreditation TEXT NOT NULL DEFAULT '',
  conclusion_globale TEXT NOT NULL DEFAULT '',
  notes_generales TEXT NOT NULL DEFAULT '',
  carottes_json TEXT NOT NULL DEFAULT '[]',
  is_finished INTEGER NOT NULL DEFAULT 0))",
        R"(CREATE TABLE IF NOT EXISTS pieces_mesures (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  nom TEXT NOT NULL DEFAULT '',
  niveau TEXT NOT NULL DEFAULT 'RDC',
  non_visite INTEGER NOT NULL DEFAULT 0,
  motif_non_visite TEXT,
  methode TEXT NOT NULL DEFAULT 'simple',
  hauteur_sous_plafond REAL,
  surface_brute REAL NOT NULL DEFAULT 0,
  mode_calcul TEXT NOT NULL DEFAULT 'ajouter',
  retranchement REAL NOT NULL DEFAULT 0,
  surface_nette REAL NOT NULL DEFAULT 0,
  inclure_habitable INTEGER NOT NULL DEFAULT 1,
  inclure_carrez INTEGER NOT NULL DEFAULT 1,
  inclure_reference INTEGER NOT NULL DEFAULT 1,
  inclure_au_sol INTEGER NOT NULL DEFAULT 1,
  parties_json TEXT NOT NULL DEFAULT '[]',
  notes TEXT NOT NULL DEFAULT ''))"},
       {}},
      {9,
       {},
       {{"pieces_mesures", "description TEXT NOT NULL DEFAULT ''"},
        {"pieces_mesures", "forme_simple TEXT"},
        {"pieces_mesures", "longueur REAL"},
        {"pieces_mesures", "largeur REAL"},
        {"pieces_mesures", "base REAL"},
        {"pieces_mesures", "hauteur REAL"},
        {"pieces_mesures", "points_triangulation TEXT"},
        {"pieces_mesures", "descriptif_json TEXT"},
        {"pieces_mesures", "rampant_zones_json TEXT"}}},
      {10,
       {R"(CREATE TABLE IF NOT EXISTS immeubles_dpeic (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  adresse TEXT NOT NULL DEFAULT '',
  annee_construction INTEGER,
  surface_totale REAL,
  nb_logements INTEGER,
  nb_niveaux INTEGER,
  niveau_min INTEGER,
  niveau_max INTEGER,
  hauteur_sous_plafond REAL,
  types_planchers_bas TEXT NOT NULL DEFAULT '[]',
  types_planchers_hauts TEXT NOT NULL DEFAULT '[]',
  gestion_homogene INTEGER NOT NULL DEFAULT 0,
  notes TEXT NOT NULL DEFAULT '',
  groupe_code TEXT,
  groupe_nom TEXT,
  groupe_adresse TEXT,
  batiment_code TEXT,
  batiment_nom TEXT))",
        R"(CREATE TABLE IF NOT EXISTS logements_dpeic (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  immeuble_id TEXT NOT NULL,
  numero_lot TEXT NOT NULL DEFAULT '',
  numero_porte TEXT NOT NULL DEFAULT '',
  etage TEXT NOT NULL DEFAULT '',
  typologie TEXT NOT NULL DEFAULT '',
  surface REAL,
  position TEXT,
  plancher_bas TEXT,
  plancher_haut TEXT,
  a_visiter INTEGER NOT NULL DEFAULT 0,
  visite INTEGER NOT NULL DEFAULT 0,
  rattache_a_visite_id TEXT,
  ordre INTEGER NOT NULL DEFAULT 0,
  niveau_numerique INTEGER,
  position_etage_override TEXT NOT NULL DEFAULT '',
  invariant_fiscal TEXT))",
        R"(CREATE TABLE IF NOT EXISTS menuiseries_types_dpeic (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  immeuble_id TEXT NOT NULL,
  code TEXT NOT NULL DEFAULT '',
  nature TEXT NOT NULL DEFAULT 'fenetre',
  largeur REAL,
  hauteur REAL,
  materiau TEXT,
  type_vitrage TEXT,
  epaisseur_lame TEXT,
  gaz_lame TEXT,
  type_fermeture TEXT,
  a_battant INTEGER NOT NULL DEFAULT 0,
  photo_uri TEXT,
  notes TEXT NOT NULL DEFAULT '',
  mode_ouverture TEXT,
  vir INTEGER NOT NULL DEFAULT 0,
  dormant_sup_20mm INTEGER NOT NULL DEFAULT 0,
  materiau_volet TEXT,
  pose TEXT))",
        R"(CREATE TABLE IF NOT EXISTS parois_types_dpeic (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  immeuble_id TEXT NOT NULL,
  code TEXT NOT NULL DEFAULT '',
  type_paroi TEXT NOT NULL DEFAULT 'mur-exterieur',
  orientation TEXT,
  adjacent_a TEXT,
  coefficient_b REAL,
  longueur REAL,
  hauteur REAL,
  surface_brute REAL,
  composition TEXT,
  isolation TEXT,
  epaisseur_isolant REAL,
  photo_uri TEXT,
  notes TEXT NOT NULL DEFAULT '',
  doublage_sup_15mm INTEGER NOT NULL DEFAULT 0,
  coefficient_b_override INTEGER NOT NULL DEFAULT 0,
  aiu REAL,
  aue REAL,
  aiu_mesures TEXT NOT NULL DEFAULT '[]',
  aue_mesures TEXT NOT NULL DEFAULT '[]',
  logements_lies_ids TEXT NOT NULL DEFAULT '[]',
  applique_5pct_cloisons INTEGER NOT NULL DEFAULT 1,
  aiu_isolee INTEGER NOT NULL DEFAULT 0,
  aue_isolee INTEGER NOT NULL DEFAULT 0,
  type_mur_arrete TEXT,
  type_plancher_bas_arrete TEXT,
  type_plafond_arrete TEXT,
  adjacent_arrete TEXT,
  surfaces_mesures TEXT NOT NULL DEFAULT '[]'))",
        R"(CREATE TABLE IF NOT EXISTS comptages_menuiseries_dpeic (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  immeuble_id TEXT NOT NULL,
  menuiserie_type_id TEXT NOT NULL,
  paroi_type_id TEXT,
  orientation TEXT,
  nb INTEGER NOT NULL DEFAULT 0))",
        R"(CREATE TABLE IF NOT EXISTS releves_logements_dpeic (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  logement_id TEXT NOT NULL UNIQUE,
  date_visite TEXT,
  menuiseries_placees TEXT NOT NULL DEFAULT '[]',
  chauffage TEXT NOT NULL DEFAULT '{}',
  ecs TEXT NOT NULL DEFAULT '{}',
  ventilation TEXT NOT NULL DEFAULT '{}',
  refroidissement TEXT NOT NULL DEFAULT '{}',
  photos TEXT NOT NULL DEFAULT '[]',
  conformite_syndic TEXT NOT NULL DEFAULT 'non-applicable',
  notes TEXT NOT NULL DEFAULT '',
  confirmations_parois TEXT NOT NULL DEFAULT '{}',
  confirmation_plancher_bas TEXT NOT NULL DEFAULT '',
  confirmation_plancher_haut TEXT NOT NULL DEFAULT ''))",
        R"(CREATE TABLE IF NOT EXISTS ponts_thermiques_dpeic (
  id TEXT PRIMARY KEY,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  immeuble_id TEXT NOT NULL,
  type_pont TEXT NOT NULL DEFAULT 'menuiserie',
  longueur REAL,
  psi REAL,
  calcul_auto INTEGER NOT NULL DEFAULT 1,
  notes TEXT NOT NULL DEFAULT '',
  type_pont_arrete TEXT))"},
       {}},
      {11,
       {},
       {{"gaz_appareils", "type_raccordement TEXT NOT NULL DEFAULT ''"},
        {"gaz_appareils", "puissance_kw REAL"},
        {"gaz_appareils", "taux_co TEXT NOT NULL DEFAULT ''"},
        {"diag_amiante", "conditions_realisation TEXT NOT NULL DEFAULT ''"},
        {"diag_amiante", "perimetre_reperage TEXT NOT NULL DEFAULT ''"},
        {"zpso_amiante", "statut_conservation TEXT NOT NULL DEFAULT ''"},
        {"zpso_amiante", "localisation TEXT NOT NULL DEFAULT ''"},
        {"prelevement_amiante", "localisation TEXT NOT NULL DEFAULT ''"},
        {"diag_crep", "etat_occupation TEXT NOT NULL DEFAULT ''"},
        {"diag_crep", "enfants_mineurs INTEGER NOT NULL DEFAULT 0"},
        {"diag_crep", "facteurs_degradation TEXT NOT NULL DEFAULT '[]'"},
        {"diag_crep", "locaux_non_visites TEXT NOT NULL DEFAULT '[]'"}}},
      {12,
       {},
       {{"dpe_murs", "longueur_m REAL"},
        {"dpe_murs", "hauteur_m REAL"},
        {"dpe_plafonds", "longueur_m REAL"},
        {"dpe_plafonds", "largeur_m REAL"},
        {"dpe_planchers", "longueur_m REAL"},
        {"dpe_planchers", "largeur_m REAL"},
        {"dpe_baies", "largeur_cm REAL"},
        {"dpe_baies", "hauteur_cm REAL"},
        {"dpe_portes", "largeur_cm REAL"},
        {"dpe_portes", "hauteur_cm REAL"},
        {"dpe_ecs", "chauffage_id TEXT"}}},
      {13,
       {},
       {{"termites_constats", "photos TEXT NOT NULL DEFAULT '[]'"}}},
      {14,
       {},
       // The building's own lot number, under which the approved software files its dwellings.
       {{"immeubles_dpeic", "numero_lot TEXT NOT NULL DEFAULT ''"}}},
      {15,
       {},
       // What a published DPE says of its heating and hot water beyond our keys: the exact
       // generator, energy and emitter codes, and the details its efficiencies depend on.
       {{"dpe_chauffages", "ademe_gen_ch_id TEXT"},
        {"dpe_chauffages", "ademe_energie_id TEXT"},
        {"dpe_chauffages", "ademe_emetteur_id TEXT"},
        {"dpe_chauffages", "temperature_distribution TEXT"},
        {"dpe_chauffages", "intermittence TEXT"},
        {"dpe_chauffages", "periode_emetteur TEXT"},
        {"dpe_chauffages", "regulation_combustion INTEGER"},
        {"dpe_chauffages", "ventouse INTEGER"},
        {"dpe_chauffages", "dans_volume_chauffe INTEGER"},
        {"dpe_chauffages", "ratio_virtualisation REAL"},
        {"dpe_ecs", "ademe_gen_ecs_id TEXT"},
        {"dpe_ecs", "ademe_energie_id TEXT"},
        {"dpe_ecs", "type_stockage TEXT"},
        {"dpe_ecs", "reseau_isole INTEGER"},
        {"dpe_ecs", "dans_volume_chauffe INTEGER"},
        {"dpe_ecs", "niveaux_desservis INTEGER"},
        {"dpe_ecs", "ratio_virtualisation REAL"},
        {"dpe_ventilations", "ademe_ventilation_id TEXT"}}},
      {16,
       {},
       // What an element's losses and a window's gains depend on beyond its own make: the
       // unheated space it gives onto (its two exchange areas and whether it is insulated),
       // what a window or door gives onto, a window's solar factor and the shade of its masks.
       {{"dpe_murs", "surface_aiu_m2 REAL"},
        {"dpe_murs", "surface_aue_m2 REAL"},
        {"dpe_murs", "isolation_lnc TEXT"},
        {"dpe_plafonds", "surface_aiu_m2 REAL"},
        {"dpe_plafonds", "surface_aue_m2 REAL"},
        {"dpe_plafonds", "isolation_lnc TEXT"},
        {"dpe_planchers", "surface_aiu_m2 REAL"},
        {"dpe_planchers", "surface_aue_m2 REAL"},
        {"dpe_planchers", "isolation_lnc TEXT"},
        {"dpe_baies", "donne_sur TEXT"},
        {"dpe_baies", "surface_aiu_m2 REAL"},
        {"dpe_baies", "surface_aue_m2 REAL"},
        {"dpe_baies", "isolation_lnc TEXT"},
        {"dpe_baies", "facteur_solaire REAL"},
        {"dpe_baies", "masque_proche_fe1 REAL"},
        {"dpe_baies", "masque_lointain_fe2 REAL"},
        {"dpe_portes", "donne_sur TEXT"},
        {"dpe_portes", "surface_aiu_m2 REAL"},
        {"dpe_portes", "surface_aue_m2 REAL"},
        {"dpe_portes", "isolation_lnc TEXT"}}},
      {17,
       {},
       // The levels a heating installation serves (its distribution losses grow with them).
       {{"dpe_chauffages", "niveaux_desservis INTEGER"}}},
      {18,
       {},
       // Whether a window's or door's frame has seals: with the walls' insulation it sets how
       // much air the dwelling lets through.
       {{"dpe_baies", "presence_joint INTEGER"}, {"dpe_portes", "presence_joint INTEGER"}}},
      {19,
       {},
       // How a published DPE applies the method (a flat on its own or from its building's data)
       // and how a collective installation is shared: its kind, calculation method and share, the
       // surface and dwellings hot water serves, and the heat network with the date of its rates.
       {{"diag_dpe", "ademe_methode_id TEXT"},
        {"diag_dpe", "ademe_periode_id TEXT"},
        {"diag_dpe", "batiment_materiaux_anciens INTEGER"},
        {"dpe_chauffages", "ademe_installation_id TEXT"},
        {"dpe_chauffages", "methode_calcul_conso TEXT"},
        {"dpe_chauffages", "cle_repartition REAL"},
        {"dpe_chauffages", "reseau_id TEXT"},
        {"dpe_chauffages", "date_reseau TEXT"},
        {"dpe_ecs", "ademe_installation_id TEXT"},
        {"dpe_ecs", "methode_calcul_conso TEXT"},
        {"dpe_ecs", "cle_repartition REAL"},
        {"dpe_ecs", "rdim REAL"},
        {"dpe_ecs", "surface_m2 REAL"},
        {"dpe_ecs", "nombre_logements REAL"},
        {"dpe_ecs", "reseau_id TEXT"},
        {"dpe_ecs", "date_reseau TEXT"},
        {"dpe_ventilations", "cle_repartition REAL"},
        // A generator published as the default collective system names its real kind by the
        // row of the combustion generators' table it was rated from.
        {"dpe_chauffages", "ademe_tv_generateur_id TEXT"},
        {"dpe_ecs", "ademe_tv_generateur_id TEXT"},
        {"dpe_ecs", "ademe_cfg_id TEXT"},
        {"dpe_ecs", "installation_solaire_id TEXT"},
        {"dpe_ecs", "fecs REAL"},
        // How a wall's, floor's or ceiling's U was found, and what that method reads.
        {"dpe_murs", "ademe_methode_u_id TEXT"},
        {"dpe_murs", "resistance_isolation REAL"},
        {"dpe_murs", "periode_isolation_id TEXT"},
        {"dpe_murs", "ademe_doublage_id TEXT"},
        {"dpe_murs", "paroi_ancienne INTEGER"},
        {"dpe_murs", "enduit_isolant INTEGER"},
        {"dpe_planchers", "ademe_methode_u_id TEXT"},
        {"dpe_planchers", "resistance_isolation REAL"},
        {"dpe_planchers", "periode_isolation_id TEXT"},
        {"dpe_plafonds", "ademe_methode_u_id TEXT"},
        {"dpe_plafonds", "resistance_isolation REAL"},
        {"dpe_plafonds", "periode_isolation_id TEXT"}}},
      {20,
       {},
       // The gas survey's miscellaneous findings as the operator records them, and which list
       // of control codes a survey's answers were given under (none: the list used before).
       {{"diag_gaz", "constatations_diverses TEXT NOT NULL DEFAULT '[]'"},
        {"diag_gaz", "grille TEXT"},
        {"diag_electricite", "grille TEXT"}}},
      {21,
       {},
       // Whether a termite finding's result was given by the operator: "absence" is also the
       // column's default, which the import wrote too, so a finding stored before this step
       // keeps its value but reads as not examined until the operator confirms it.
       {{"termites_constats", "resultat_saisi INTEGER"},
        // The rooms an asbestos survey did not visit, and why (a JSON list, as the lead one).
        {"diag_amiante", "locaux_non_visites TEXT NOT NULL DEFAULT '[]'"}}},
      {22,
       {},
       // A heating installation with several generators or emitters, as a published DPE describes
       // it: the rows of one installation share its rank, configuration and heated surface; each
       // says what it describes (generator and emitter, or one of them), the link between them and
       // the surface its emitter heats.
       {{"dpe_chauffages", "installation_rang INTEGER"},
        {"dpe_chauffages", "ademe_cfg_id TEXT"},
        {"dpe_chauffages", "surface_installation_m2 REAL"},
        {"dpe_chauffages", "surface_emetteur_m2 REAL"},
        {"dpe_chauffages", "lien_emetteur TEXT"},
        {"dpe_chauffages", "composant TEXT"},
        // Where hot water is made against the rooms it feeds, which sets its distribution losses.
        {"dpe_ecs", "ademe_distribution_id TEXT"}}},
      {23,
       // A collective generator's nominal power is its own, as on its plate; imports made before
       // stored a flat's share of it (the published figure, already times the flat's share).
       {R"(UPDATE dpe_chauffages SET puissance_kw = puissance_kw / ratio_virtualisation
  WHERE type_installation = 'collectif' AND puissance_kw > 0 AND ratio_virtualisation > 0
    AND ratio_virtualisation < 1 AND ademe_gen_ch_id IS NOT NULL)"},
       {}},
      {24,
       {},
       // A collective power typed by hand before the form said it is the whole generator's:
       // it may be the flat's share, so it waits for the diagnostician to confirm it.
       {{"dpe_chauffages", "puissance_a_confirmer INTEGER"}}},
      {25,
       {R"(UPDATE dpe_chauffages SET puissance_a_confirmer = 1
  WHERE type_installation = 'collectif' AND puissance_kw > 0 AND ratio_virtualisation > 0
    AND ratio_virtualisation < 1 AND ademe_gen_ch_id IS NULL)"},
       {}},
      {26,
       {},
       // A hot-water generator's own nominal power (its losses depend on it), and the surface an
       // air conditioning cools with the period it was installed in (its efficiency).
       {{"dpe_ecs", "puissance_kw REAL"},
        {"dpe_climatisations", "surface_m2 REAL"},
        {"dpe_climatisations", "periode_installation TEXT"}}},
      {27,
       {},
       // The glazed unheated spaces beside the dwelling (verandas, closed loggias) with their
       // glazing, whose sun reaches the dwelling; whether a collective heating is metered flat by
       // flat; a published element's kind of insulation and a wall's structure where our keys say
       // less; the area a
       // floor on the ground or over a crawl space counts with for its ground losses.
       {{"diag_dpe", "espaces_tampons TEXT"},
        {"dpe_planchers", "surface_ue_m2 REAL"},
        {"dpe_chauffages", "comptage_individuel INTEGER"},
        {"dpe_murs", "ademe_isolation_id TEXT"},
        {"dpe_murs", "ademe_structure_id TEXT"},
        {"dpe_planchers", "ademe_isolation_id TEXT"},
        {"dpe_plafonds", "ademe_isolation_id TEXT"}}},
      {28,
       {},
       // What a gas or electricity survey did not visit, and why (a JSON list, as the asbestos
       // one), and the gas supply cut on a grave and immediate danger: total or partial, the part
       // cut, whether it was labelled and the distributor told, or why it was not cut.
       {{"diag_gaz", "locaux_non_visites TEXT NOT NULL DEFAULT '[]'"},
        {"diag_electricite", "locaux_non_visites TEXT NOT NULL DEFAULT '[]'"},
        {"diag_gaz", "dgi_fermeture TEXT"},
        {"diag_gaz", "dgi_partie TEXT"},
        {"diag_gaz", "dgi_etiquetee INTEGER"},
        {"diag_gaz", "dgi_distributeur_informe INTEGER"},
        {"diag_gaz", "dgi_motif TEXT"}}},
      {29,
       // The road-coating survey's row was dated the day its screen first opened. Where nothing
       // was written since (that day, every other field as created), the date was never the
       // operator's: it goes. Any other date may have been typed and stays.
       {R"(UPDATE diag_hap SET date_visite = NULL
  WHERE date_visite = strftime('%d/%m/%Y', updated_at, 'localtime')
    AND carottes_json = '[]' AND accompagnateur = 'Sans accompagnateur'
    AND norme_reference = 'NF X 46-102'
    AND objet_mission = 'Repérage amiante avant travaux sur enrobés'
    AND COALESCE(date_commande, '') = '' AND COALESCE(heure_arrivee, '') = ''
    AND COALESCE(duree_reperage, '') = '' AND perimetre_reperage = '' AND labo_nom = ''
    AND labo_adresse = '' AND labo_accreditation = '' AND conclusion_globale = ''
    AND notes_generales = '')"},
       {}},
      {30,
       {},
       // Whether the gas installation was supplied at the visit, as the operator records it:
       // null until recorded (having an appliance says nothing of it).
       {{"diag_gaz", "installation_alimentee INTEGER"}}},
      {31,
       {},
       // A road-coating visit date the operator has not confirmed: one stored by an earlier
       // release may be the day its screen first opened, and is never printed until confirmed.
       {{"diag_hap", "date_visite_a_confirmer INTEGER NOT NULL DEFAULT 0"}}},
      {32,
       {R"(UPDATE diag_hap SET date_visite_a_confirmer = 1 WHERE COALESCE(date_visite, '') != '')"},
       {}}
  };
  return all;
}

namespace {

bool isDuplicateColumn(const SqliteError& e) { return e.text().contains("duplicate column"); }

void apply(SqliteDb& db, const DossierStep& step) {
  for (const QString& sql : step.statements) db.exec(sql);
  for (const ColumnAddition& add : step.additions) {
    try {
      db.exec(add.sql());
    } catch (const SqliteError& e) {
      // Only an existing column is expected; anything else (full disk, missing table...)
      // must stop here so that the step can run again later.
      if (!isDuplicateColumn(e)) throw;
    }
  }
  db.setUserVersion(step.version);
}

void applySteps(SqliteDb& db, int current, int target) {
  // A new file takes its whole schema in one commit: one flush to the disk instead of
  // one per step, and nothing of it on disk unless all of it is.
  const bool whole = current == 0;
  std::optional<SqliteTransaction> all;
  if (whole) all.emplace(db);
  for (const DossierStep& step : DossierMigrations::steps()) {
    if (step.version <= current || step.version > target) continue;
    if (whole) {
      apply(db, step);
      continue;
    }
    SqliteTransaction tx(db);
    apply(db, step);
    tx.commit();
  }
  if (all) all->commit();
}

// A new file at the current version, as SQLite lays it out: made once in memory, as
// every step of it reloads the whole schema (tens of milliseconds).
const QByteArray& newFileImage() {
  static const QByteArray image = [] {
    SqliteDb memory(QStringLiteral(":memory:"));
    applySteps(memory, 0, DossierMigrations::kVersion);
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(memory.handle(), "main", &size, 0);
    if (!bytes) throw SqliteError::fromSqlite(SQLITE_NOMEM, "schéma du dossier");
    QByteArray out(reinterpret_cast<const char*>(bytes), qsizetype(size));
    sqlite3_free(bytes);
    return out;
  }();
  return image;
}

// Copies the new file's image into db, in one commit of db's own.
void copyNewFile(SqliteDb& db) {
  const QByteArray& image = newFileImage();
  sqlite3* source = nullptr;
  int rc = sqlite3_open_v2(":memory:", &source, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) {
    auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
    if (bytes) memcpy(bytes, image.constData(), size_t(image.size()));
    rc = bytes ? sqlite3_deserialize(source, "main", bytes, image.size(), image.size(),
                                     SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY)
               : SQLITE_NOMEM;
  }
  if (rc == SQLITE_OK) {
    sqlite3_backup* copy = sqlite3_backup_init(db.handle(), "main", source, "main");
    if (!copy) {
      rc = sqlite3_extended_errcode(db.handle());
    } else {
      rc = sqlite3_backup_step(copy, -1);
      const int finished = sqlite3_backup_finish(copy);
      rc = rc == SQLITE_DONE ? finished : rc;
    }
  }
  sqlite3_close(source);
  if (rc != SQLITE_OK) throw SqliteError::fromSqlite(rc, sqlite3_errstr(rc));
}

}  // namespace

void DossierMigrations::migrate(SqliteDb& db, int target) {
  const int current = db.userVersion();
  if (current == 0 && target >= kVersion && db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master")).toInt() == 0)
    return copyNewFile(db);
  applySteps(db, current, target);
}
