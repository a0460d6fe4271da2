// Glue between the program and the 3CL engine: dpeCalculer(jsonText) turns the program's DPE input
// document (the general row and the component rows of the dossier) into the engine's DPE document,
// with the observatory's enumeration codes, runs the engine and returns the program's result keys.
import './polyfills.js';
import { calcul_3cl, calcul_3cl_xml, getVersion } from '@open3cl/engine';
import { xmlParser } from '@open3cl/engine/utils.js';
import calc_bv from '@open3cl/engine/3.3_baie_vitree.js';
import tvs from '@open3cl/engine/tv.js';
import enums from '@open3cl/engine/enums.js';
import departementsCatalogue from '../../../../assets/data/dpe/departements.json';
import ecsCatalogue from '../../../../assets/data/dpe/ecsTypes.json';
import codesObservatoire from '../../../../assets/data/dpe/ademeCodes.json';

// ---- small readers of the program's rows

function num(value) {
  if (value === null || value === undefined || value === '') return null;
  const n = typeof value === 'number' ? value : Number(String(value).replace(',', '.'));
  return Number.isFinite(n) ? n : null;
}
function text(value) {
  return value === null || value === undefined ? '' : String(value).trim();
}
function pick(table, key, fallback) {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : fallback;
}
// The first code whose upper year bound the year does not exceed, else the last code.
function byYear(year, bounds, codes) {
  for (let i = 0; i < bounds.length; i++) if (year <= bounds[i]) return String(codes[i]);
  return String(codes[codes.length - 1]);
}
function round2(x) {
  return x === null || x === undefined || !Number.isFinite(Number(x)) ? null : Math.round(Number(x) * 100) / 100;
}

// ---- codes of the observatory's enumerations

// Our key -> the observatory's code: the first code that the import's tables list for the key, so
// that a DPE imported from the observatory reaches the engine with the codes it was published with.
// Aliases are keys of ours that the import never writes.
function codesMoteur(table, aliases) {
  const out = Object.assign({}, aliases || {});
  for (const [cle, codes] of Object.entries(codesObservatoire[table])) out[cle] = String(codes[0]).split('-')[0];
  return out;
}

// The key an observatory code has in one of the import's tables, or null.
function cleDuCode(table, code) {
  const c = Number(code);
  if (!Number.isInteger(c)) return null;
  for (const [cle, codes] of Object.entries(codesObservatoire[table] || {})) {
    for (const plage of codes) {
      const [bas, haut] = String(plage).split('-').map(Number);
      if (c >= bas && c <= (haut === undefined || Number.isNaN(haut) ? bas : haut)) return cle;
    }
  }
  return null;
}

// A code the row keeps from a published DPE, when it still names what the row's key says (the
// screens clear it when the key changes; a row written otherwise falls back to our own choice).
function codeGarde(row, colonne, table, cle, cleSansCode) {
  const code = text(row[colonne]);
  if (!/^[1-9][0-9]{0,2}$/.test(code)) return null;
  const sienne = cleDuCode(table, code);
  return sienne === cle || (sienne === null && cle === cleSansCode) ? code : null;
}

// Generic systems the engine rates only from the efficiencies published with them.
const GENERATEURS_SANS_TABLE = ['113', '114', '115', '116', '117', '118', '119'];

// The heating generator's kept code, when it names the row's key as the import reads it (a boiler
// code of its own table takes its energy).
function codeGeneratorCh(row, cle) {
  const code = text(row.ademe_gen_ch_id);
  if (!/^[1-9][0-9]{0,2}$/.test(code) || GENERATEURS_SANS_TABLE.indexOf(code) >= 0) return null;
  let sienne = cleDuCode('type_generateur_ch', code);
  if (!sienne) {
    const chaudiere = cleDuCode('chaudiere', code);
    if (chaudiere) sienne = (text(row.ademe_energie_id) === '3' ? 'chaudiere_fioul_' : 'chaudiere_gaz_') + chaudiere;
  }
  return sienne === cle ? code : null;
}

// A generator published as the default collective system (heating '119', hot water '84') is
// rated as the generator of the combustion table's row it names, while the row keeps the key the
// import gave that code.
function codeSystemeParDefaut(row, colonne, table, cle, codeDefaut, champ) {
  if (text(row[colonne]) !== codeDefaut || cleDuCode(table, codeDefaut) !== cle) return null;
  const id = text(row.ademe_tv_generateur_id);
  const ligne = (tvs.generateur_combustion || []).find((r) => String(r.tv_generateur_combustion_id) === id);
  const code = ligne ? String(ligne[champ] || '').split('|')[0] : '';
  return /^[1-9][0-9]{0,2}$/.test(code) ? code : null;
}

function energieGardee(row) {
  const code = text(row.ademe_energie_id);
  return /^[1-9][0-9]?$/.test(code) && cleDuCode('type_energie', code) !== null ? code : null;
}

const TEMPERATURE_DISTRIBUTION = { sans_reseau: '1', basse: '2', moyenne: '3', haute: '4' };
const INTERMITTENCE = { absent: '1', central_sans_minimum: '2', central_avec_minimum: '3', piece_avec_minimum: '4',
  piece_detection_presence: '5', central_collectif: '6', central_collectif_detection: '7' };
const PERIODE_EMETTEUR = { avant_1981: '1', '1981_2000': '2', apres_2000: '3' };
const STOCKAGE_ECS = { instantane: '1', independant: '2', integre: '3' };
// The dwelling's share of a collective installation, by which the engine scales the building's
// generator down to the dwelling.
function ratioVirtualisation(row, collectif) {
  const r = num(row.ratio_virtualisation);
  return collectif && r !== null && r > 0 && r <= 1 ? { ratio_virtualisation: r } : {};
}
// What a published DPE says of an installation beyond our keys: its calculation method, the
// dwelling's share of it and, while the row is still collective, its kind.
function installationCollective(row, collectif, champCle) {
  const out = {};
  const code = text(row.ademe_installation_id);
  out.enum_type_installation_id = collectif ? (['2', '3', '4'].indexOf(code) >= 0 ? code : '2') : '1';
  const methode = text(row.methode_calcul_conso);
  out.enum_methode_calcul_conso_id = /^[1-6]$/.test(methode) ? methode : '1';
  const cle = num(row.cle_repartition);
  if (cle !== null && cle > 0 && cle <= 1) out[champCle] = cle;
  return out;
}
// The heat network a generator is fed by, and the date whose year sets its rates (the engine
// takes the rates of the year before). The rates are published for some years only: a date past
// the last year published (a DPE made today) takes the last rates.
function reseauChaleur(row, dateDpe) {
  const out = {};
  const id = text(row.reseau_id);
  if (!/^[0-9A-Za-z]{1,12}$/.test(id)) return out;
  out.identifiant_reseau_chaleur = id;
  const gardee = text(row.date_reseau);
  let date = /^\d{4}-\d{2}-\d{2}$/.test(gardee) ? gardee : dateDpe;
  const publiees = Object.keys(tvs).map((k) => /^reseau_chaleur_(\d{4})$/.exec(k)).filter(Boolean).map((m) => Number(m[1]));
  const derniere = Math.max(...publiees);
  if (Number(date.slice(0, 4)) - 1 > derniere) date = (derniere + 1) + '-01-01';
  out.date_arrete_reseau_chaleur = date;
  return out;
}

// The construction period: the published one while it agrees with the year (a year on a bound
// may be read either side), else the year's own.
const PERIODES = [[0, 1947], [1948, 1974], [1975, 1977], [1978, 1982], [1983, 1988], [1989, 2000], [2001, 2005],
  [2006, 2012], [2013, 2021], [2022, 9999]];
function periodeConstruction(annee, gardee) {
  const p = Number(gardee);
  if (Number.isInteger(p) && p >= 1 && p <= PERIODES.length) {
    const [bas, haut] = PERIODES[p - 1];
    if (annee === null || (annee >= bas - 1 && annee <= haut + 1)) return String(p);
  }
  if (annee === null) return '2';
  return byYear(annee, PERIODES.slice(0, -1).map((b) => b[1]), PERIODES.map((b, i) => i + 1));
}

// The method's application code: a house, a flat (on its own or from its building's data) or a
// building, and whether heating and hot water are individual, collective or both.
const METHODES = {
  appartement: { ii: '2', ci: '3', ic: '4', cc: '5', mi: '31', mc: '32', mm: '35', im: '36', cm: '37' },
  appartement_immeuble: { ii: '10', ci: '11', ic: '12', cc: '13', mi: '33', mc: '34', mm: '38', im: '39', cm: '40' },
  immeuble: { ii: '6', ci: '7', ic: '8', cc: '9', mm: '26', mi: '27', mc: '28', im: '29', cm: '30' }
};
// Individual, collective or mixed; a hybrid installation (collective base, individual back-up)
// reads as collective, or as individual when the DPE was published so.
function variante(rows, hybrideIndividuel) {
  const collectifs = rows.filter((r) => text(r.type_installation) === 'collectif' &&
    !(hybrideIndividuel && text(r.ademe_installation_id) === '4')).length;
  return rows.length === 0 || collectifs === 0 ? 'i' : collectifs === rows.length ? 'c' : 'm';
}
function methodeApplication(typeBien, garde, chauffages, ecsRows) {
  if (typeBien !== 'appartement' && typeBien !== 'immeuble') return '1';
  const depuisImmeuble = typeBien === 'appartement' && Object.values(METHODES.appartement_immeuble).indexOf(garde) >= 0;
  const table = METHODES[depuisImmeuble ? 'appartement_immeuble' : typeBien];
  // The published code stays while the rows still say what it says (a mixed part says both).
  const compatible = (v, publie) => publie === 'm' || v === publie;
  for (const [cle, code] of Object.entries(table)) {
    if (code !== garde) continue;
    for (const hybrideIndividuel of [false, true]) {
      if (compatible(variante(chauffages, hybrideIndividuel), cle[0]) && compatible(variante(ecsRows, hybrideIndividuel), cle[1]))
        return garde;
    }
  }
  return table[variante(chauffages, false) + variante(ecsRows, false)];
}

function drapeau(value, defaut) {
  const n = num(value);
  return n === 0 || n === 1 ? n : defaut;
}

const ZONES = Object.fromEntries(Object.entries(codesMoteur('zone_climatique')).map(([k, v]) => [k.toLowerCase(), v]));
const INERTIE = codesMoteur('classe_inertie');
const ORIENTATION = codesMoteur('orientation');

// What an element gives on; the local kinds whose b depends on the insulation of the local get a
// configuration from the element's own insulation.
const ADJACENCE = codesMoteur('type_adjacence', { combles_perdus: '12', autre_logement: '22' });
const ADJACENCE_LNC = ['8', '9', '11', '12', '13', '14', '15', '16', '17', '18', '19', '21'];
const CFG_LNC = codesMoteur('cfg_isolation_lnc');

const MUR = codesMoteur('materiaux_structure_mur');
// Structures whose default U does not depend on a thickness.
const MUR_SANS_EPAISSEUR = ['1', '6', '20', '27'];
// Typical thickness (cm) of a structure when none was measured.
const MUR_EPAISSEUR = {
  '2': 50, '3': 50, '4': 40, '5': 15, '7': 20, '8': 30, '9': 35, '10': 20, '11': 20, '12': 20, '13': 20, '14': 20,
  '15': 30, '16': 25, '18': 15, '19': 20, '23': 20, '25': 15
};
const PLANCHER_BAS = codesMoteur('type_plancher_bas');
const PLANCHER_HAUT = codesMoteur('type_plancher_haut', { combles_perdus: '1', toiture_terrasse: '8' });
const VITRAGE = codesMoteur('type_vitrage', { double_ir: '2', double_argon: '2' });
const MENUISERIE = codesMoteur('type_materiaux_menuiserie');
const BAIE = codesMoteur('type_baie', { fenetre_toit: '4' });
const FERMETURE = codesMoteur('type_fermeture', { sans: '1' });
const ISOLATION = codesMoteur('etat_isolation');
// A low floor is insulated from above (inside) or beneath (outside).
const POSITION_ISOLATION = codesMoteur('position_isolation', { dessus: '3', dessous: '4' });
// A door's code depends on its material: the tables list each kind's codes for wood, PVC, metal.
const PORTE = codesMoteur('type_porte');
const PORTE_PAR_MATERIAU = { bois: {}, pvc: {}, metal: {} };
for (const [type, codes] of Object.entries(codesObservatoire.type_porte)) {
  if (codes.length === 3) ['bois', 'pvc', 'metal'].forEach((m, i) => { PORTE_PAR_MATERIAU[m][type] = codes[i]; });
}
const LIAISON = codesMoteur('type_liaison', { angle: '4' });
const ENERGIE = codesMoteur('type_energie', { electricite: '1', solaire: '1' });

// ---- heating generators: observatory code from the kind and the installation year

const GENERATEURS = {
  pac_air_air: { energie: '1', divise: true, code: (y) => byYear(y, [2007, 2014], [1, 2, 3]) },
  pac_air_eau: { energie: '1', code: (y) => byYear(y, [2007, 2014, 2016], [4, 5, 6, 7]) },
  pac_eau_eau: { energie: '1', code: (y) => byYear(y, [2007, 2014, 2016], [8, 9, 10, 11]) },
  pac_sol_eau: { energie: '1', code: (y) => byYear(y, [2007, 2014, 2016], [16, 17, 18, 19]) },
  poele_bois_buches: { energie: '4', divise: true, code: (y) => byYear(y, [1989, 2004, 2006, 2017], [22, 26, 30, 38, 42]) },
  insert_bois: { energie: '4', divise: true, code: (y) => byYear(y, [1989, 2004, 2006, 2017], [23, 27, 31, 39, 43]) },
  cheminee_foyer_ouvert: { energie: '4', divise: true, code: () => '21' },
  poele_bois_granules: { energie: '5', divise: true, code: (y) => byYear(y, [2011, 2019], [44, 45, 46]) },
  poele_charbon_fioul_gpl: { energie: '11', divise: true, emission: '20', code: () => '47' },
  chaudiere_bois_buches: { energie: '4', code: (y) => byYear(y, [1977, 1994, 2003, 2012, 2017, 2019], [55, 56, 57, 58, 59, 60, 61]) },
  chaudiere_bois_granules: { energie: '5', code: (y) => byYear(y, [1977, 1994, 2003, 2012, 2019], [69, 70, 71, 72, 73, 74]) },
  chaudiere_fioul_standard: { energie: '3', code: (y) => byYear(y, [1969, 1975, 1980, 1990, 2015], [75, 76, 77, 78, 79, 80]) },
  chaudiere_fioul_basse_temperature: { energie: '3', code: (y) => byYear(y, [2015], [81, 82]) },
  chaudiere_fioul_condensation: { energie: '3', ventouse: true, code: (y) => byYear(y, [2015], [83, 84]) },
  chaudiere_gaz_standard: { energie: '2', code: (y) => byYear(y, [1980, 1985, 1990, 2000, 2015], [85, 86, 87, 88, 89, 90]) },
  chaudiere_gaz_basse_temperature: { energie: '2', code: (y) => byYear(y, [2000, 2015], [91, 92, 93]) },
  chaudiere_gaz_condensation: { energie: '2', ventouse: true, code: (y) => byYear(y, [1985, 2000, 2015], [94, 95, 96, 97]) },
  chaudiere_charbon: { energie: '11', code: (y) => byYear(y, [1977, 1994, 2003, 2012, 2017, 2019], [120, 121, 122, 123, 124, 125, 126]) },
  radiateur_electrique_convecteur: { energie: '1', divise: true, emission: '1', code: () => '98' },
  radiateur_electrique_panneau_rayonnant: { energie: '1', divise: true, emission: '2', code: () => '99' },
  radiateur_electrique_inertie: { energie: '1', divise: true, emission: '3', code: () => '100' },
  plancher_chauffant_electrique: { energie: '1', divise: true, emission: '8', code: () => '102' },
  chaudiere_electrique: { energie: '1', code: () => '106' },
  reseau_chaleur: { energie: '8', code: () => '142' },
  reseau_chaleur_non_isole: { energie: '8', code: () => '107' },
  reseau_chaleur_isole: { energie: '8', code: () => '108' }
};

// A thermodynamic water heater (or heat pump making the hot water) rated by the COP of its plate
// or documentation. The form offers the type's usual figure before anything is typed: that one is
// not a reading, and the method's table rates the appliance instead.
function avecCopEcs(generateur, row, type, thermo) {
  const cop = num(row.rendement_generation);
  // Below 1 a figure is an efficiency, not a COP: the table rates the appliance.
  if (!thermo || !(cop >= 1) || cop === num((ecsCatalogue.ECS_RENDEMENT_GENERATION || {})[type])) return generateur;
  generateur.donnee_entree.enum_methode_saisie_carac_sys_id = '6';
  generateur.donnee_intermediaire = Object.assign({}, generateur.donnee_intermediaire, { cop });
  return generateur;
}

// The hot-water code of the same appliance as a heating generator (double service).
function ecsCodeDuGenerateur(cle, y) {
  switch (cle) {
    case 'chaudiere_gaz_standard': return byYear(y, [1980, 1985, 1990, 2000, 2015], [45, 46, 47, 48, 49, 50]);
    case 'chaudiere_gaz_basse_temperature': return byYear(y, [2000, 2015], [51, 52, 53]);
    case 'chaudiere_gaz_condensation': return byYear(y, [1985, 2000, 2015], [54, 55, 56, 57]);
    case 'chaudiere_fioul_standard': return byYear(y, [1969, 1975, 1980, 1990, 2015], [35, 36, 37, 38, 39, 40]);
    case 'chaudiere_fioul_basse_temperature': return byYear(y, [2015], [41, 42]);
    case 'chaudiere_fioul_condensation': return byYear(y, [2015], [43, 44]);
    case 'chaudiere_bois_buches': return byYear(y, [1977, 1994, 2003, 2012, 2017, 2019], [15, 16, 17, 18, 19, 20, 21]);
    case 'chaudiere_bois_granules': return byYear(y, [1977, 1994, 2003, 2012, 2019], [29, 30, 31, 32, 33, 34]);
    case 'chaudiere_charbon': return byYear(y, [1977, 1994, 2003, 2012, 2017, 2019], [85, 86, 87, 88, 89, 90, 91]);
    case 'chaudiere_electrique': return '118';
    case 'reseau_chaleur': return '119';
    case 'reseau_chaleur_non_isole': return '72';
    case 'reseau_chaleur_isole': return '73';
    default:
      if (cle.indexOf('pac') === 0) return byYear(y, [2009, 2014], [10, 11, 12]);
      return null;
  }
}

// Hot-water appliances of their own: code, energy, storage kind and default tank volume (L).
function ecsIndependant(type, y) {
  switch (type) {
    case 'ballon_electrique_horizontal': return { code: '68', energie: '1', stockage: '3', volume: 200 };
    case 'chauffe_eau_electrique_instantane': return { code: '117', energie: '1', stockage: '1', volume: 0 };
    case 'chauffe_eau_thermo_air_ambiant': return { code: byYear(y, [2009, 2014], [1, 2, 3]), energie: '1', stockage: '3', volume: 200, thermo: true };
    case 'chauffe_eau_thermo_air_exterieur': return { code: byYear(y, [2009, 2014], [4, 5, 6]), energie: '1', stockage: '3', volume: 200, thermo: true };
    case 'chauffe_eau_thermo_air_extrait': return { code: byYear(y, [2009, 2014], [7, 8, 9]), energie: '1', stockage: '3', volume: 200, thermo: true };
    case 'chauffe_eau_instantane_gaz':
    case 'chauffe_bain_gaz': return { code: byYear(y, [1980, 1989, 2000, 2015], [63, 64, 65, 66, 67]), energie: '2', stockage: '1', volume: 0 };
    case 'accumulateur_gaz': return { code: byYear(y, [1989, 2000], [58, 59, 60]), energie: '2', stockage: '3', volume: 150 };
    case 'reseau_chaleur': return { code: '119', energie: '8', stockage: '1', volume: 0 };
    case 'reseau_chaleur_non_isole': return { code: '72', energie: '8', stockage: '1', volume: 0 };
    case 'reseau_chaleur_isole': return { code: '73', energie: '8', stockage: '1', volume: 0 };
    case 'ballon_electrique_vertical_b': return { code: '70', energie: '1', stockage: '3', volume: 200 };
    case 'ballon_electrique_vertical_c': return { code: '71', energie: '1', stockage: '3', volume: 200 };
    default: return { code: '69', energie: '1', stockage: '3', volume: 200 };
  }
}


function zoneDepuisDepartement(departement) {
  const entree = (departementsCatalogue.DEPARTEMENTS || []).find((d) => String(d.code) === departement);
  return entree ? entree.zone : '';
}

// ---- the envelope

// An unheated space is described by its two exchange areas (with the dwelling, with the
// outside) and how both sides are insulated; what was not surveyed is taken from the element.
function adjacence(row, isole) {
  const code = pick(ADJACENCE, text(row.donne_sur), '1');
  const de = { enum_type_adjacence_id: code };
  const cfg = CFG_LNC[text(row.isolation_lnc)];
  if (ADJACENCE_LNC.indexOf(code) >= 0) {
    const surface = Math.max(num(row.surface_m2) || 1, 1);
    const aiu = num(row.surface_aiu_m2);
    const aue = num(row.surface_aue_m2);
    de.surface_aiu = aiu !== null ? aiu : aue !== null ? aue : surface;
    de.surface_aue = aue !== null ? aue : de.surface_aiu;
    de.enum_cfg_isolation_lnc_id = cfg || (isole ? '4' : '2');
  } else if (code === '10') {
    de.enum_cfg_isolation_lnc_id = cfg || (isole ? '8' : '11');
  }
  return de;
}

// How U is known: as a published DPE found it while its U is the one published, typed, from the
// insulation thickness, or from the method's tables.
function methodeU(row, champU, de) {
  const etat = text(row.etat_isolation);
  const u = num(row.u_saisi);
  const epaisseur = num(row.epaisseur_isolant_cm);
  const publiee = text(row.ademe_methode_u_id);
  const calcule = num(row.u_calcule);
  if (/^[1-8]$/.test(publiee) && (u === null || (calcule !== null && Math.abs(u - calcule) < 1e-9))) {
    de.enum_methode_saisie_u_id = publiee;
    if (epaisseur !== null && epaisseur > 0) de.epaisseur_isolation = epaisseur;
    const resistance = num(row.resistance_isolation);
    if (resistance !== null && resistance > 0) de.resistance_isolation = resistance;
    if (/^[1-9][0-9]?$/.test(text(row.periode_isolation_id))) de.enum_periode_isolation_id = text(row.periode_isolation_id);
    return;
  }
  if (u !== null && u > 0) {
    de.enum_methode_saisie_u_id = '9';
    de[champU] = u;
  } else if (etat === 'non_isole') {
    de.enum_methode_saisie_u_id = '1';
  } else if (etat === 'isole' && epaisseur !== null && epaisseur > 0) {
    de.enum_methode_saisie_u_id = '3';
    de.epaisseur_isolation = Math.round(epaisseur);
  } else if (etat === 'isole') {
    de.enum_methode_saisie_u_id = '8';
  } else {
    de.enum_methode_saisie_u_id = '2';
  }
}

// The lining: the published code while it says what the row's flag says, else with or without.
function doublage(row) {
  const avec = row.doublage === true || row.doublage === 1;
  const code = text(row.ademe_doublage_id);
  if (/^[1-5]$/.test(code) && (code !== '2') === avec) return code;
  return avec ? '5' : '2';
}

// The kind of insulation: the published one while it says what the row's state and position
// say (a published kind our keys cannot name, inside and outside together, reads "inconnue"),
// else the row's own.
const POSITION_PLANCHER = { dessus: 'interieure', dessous: 'exterieure' };
function typeIsolation(row) {
  const etat = text(row.etat_isolation);
  const position = text(row.position_isolation);
  const garde = text(row.ademe_isolation_id);
  if (/^[1-9]$/.test(garde) && cleDuCode('etat_isolation', garde) === etat &&
      (etat !== 'isole' || cleDuCode('position_isolation', garde) === (POSITION_PLANCHER[position] || position || 'inconnue')))
    return garde;
  if (etat !== 'isole') return pick(ISOLATION, etat, ISOLATION.inconnu);
  return pick(POSITION_ISOLATION, position, ISOLATION.isole);
}

function mur(row, i) {
  const orientations = Array.isArray(row.orientations) ? row.orientations : [];
  const total = num(row.surface_m2) || 0;
  const structure = codeGarde(row, 'ademe_structure_id', 'materiaux_structure_mur', text(row.type_mur), null) ||
    pick(MUR, text(row.type_mur), '1');
  const de = Object.assign(
    {
      description: text(row.nom) || 'Mur ' + (i + 1),
      reference: 'mur_' + i,
      enum_orientation_id: pick(ORIENTATION, text(orientations[0]), '1'),
      surface_paroi_totale: total,
      surface_paroi_opaque: Math.max(total - (num(row.surface_deductible_m2) || 0), 0),
      enum_materiaux_structure_mur_id: structure,
      enum_methode_saisie_u0_id: structure === '1' ? '1' : '2',
      paroi_ancienne: drapeau(row.paroi_ancienne, 0),
      enduit_isolant_paroi_ancienne: drapeau(row.enduit_isolant, 0),
      enum_type_doublage_id: doublage(row),
      enum_type_isolation_id: typeIsolation(row)
    },
    adjacence(row, text(row.etat_isolation) === 'isole')
  );
  if (MUR_SANS_EPAISSEUR.indexOf(structure) < 0) {
    de.epaisseur_structure = num(row.epaisseur_cm) || MUR_EPAISSEUR[structure] || 20;
  }
  methodeU(row, 'umur_saisi', de);
  return { donnee_entree: de };
}

function plancherHaut(row, i) {
  const type = text(row.type_plafond);
  const structure = pick(PLANCHER_HAUT, type, '1');
  const de = Object.assign(
    {
      description: text(row.nom) || 'Plafond ' + (i + 1),
      reference: 'plafond_' + i,
      surface_paroi_opaque: num(row.surface_m2) || 0,
      enum_type_plancher_haut_id: structure,
      enum_methode_saisie_u0_id: structure === '1' ? '1' : '2',
      enum_type_isolation_id: typeIsolation(row)
    },
    adjacence(row, text(row.etat_isolation) === 'isole')
  );
  methodeU(row, 'uph_saisi', de);
  return { donnee_entree: de };
}

function plancherBas(row, i) {
  const structure = pick(PLANCHER_BAS, text(row.type_plancher), '1');
  const surface = num(row.surface_m2) || 0;
  const de = Object.assign(
    {
      description: text(row.nom) || 'Plancher ' + (i + 1),
      reference: 'plancher_' + i,
      surface_paroi_opaque: surface,
      enum_type_plancher_bas_id: structure,
      enum_methode_saisie_u0_id: structure === '1' ? '1' : '2',
      enum_type_isolation_id: typeIsolation(row),
      calcul_ue: 1,
      // A square footprint when the exposed perimeter was not measured (a perimeter of 0 is one
      // the floor has none of).
      perimetre_ue: num(row.perimetre_m) !== null ? num(row.perimetre_m) : Math.round(4 * Math.sqrt(Math.max(surface, 1)) * 100) / 100,
      // The area of all the floors on the same ground, where it was measured as such.
      ...(num(row.surface_ue_m2) > 0 ? { surface_ue: num(row.surface_ue_m2) } : {})
    },
    adjacence(row, text(row.etat_isolation) === 'isole')
  );
  methodeU(row, 'upb_saisi', de);
  return { donnee_entree: de };
}

function baie(row, i, annee) {
  const vitrage = text(row.type_vitrage) || 'double';
  const typeBaie = text(row.type_baie) || 'fenetre';
  const argon = vitrage === 'double_argon' || /argon|krypton/.test(text(row.remplissage));
  const nombre = num(row.nombre) || 1;
  const de = Object.assign({
    description: text(row.nom) || 'Baie ' + (i + 1),
    reference: 'baie_' + i,
    surface_totale_baie: (num(row.surface_m2) || 0) * nombre,
    nb_baie: nombre,
    enum_type_vitrage_id: pick(VITRAGE, vitrage, '2'),
    enum_inclinaison_vitrage_id: typeBaie === 'fenetre_toit' ? '2' : '3',
    enum_type_gaz_lame_id: argon ? '2' : '1',
    epaisseur_lame: num(row.epaisseur_lame_mm) || (argon || vitrage === 'double_ir' ? 16 : 12),
    vitrage_vir: vitrage === 'double_ir' || vitrage === 'double_argon' || vitrage === 'triple' ? 1 : 0,
    enum_methode_saisie_perf_vitrage_id: '1',
    enum_type_materiaux_menuiserie_id: pick(MENUISERIE, text(row.materiau), '5'),
    enum_type_baie_id: pick(BAIE, typeBaie, '4'),
    double_fenetre: 0,
    enum_type_fermeture_id: pick(FERMETURE, text(row.type_volet), '1'),
    presence_retour_isolation: 0,
    // Seals as surveyed, else as windows were made from 2001.
    presence_joint: num(row.presence_joint) !== null ? (num(row.presence_joint) === 1 ? 1 : 0) : (annee >= 2001 ? 1 : 0),
    largeur_dormant: 5,
    enum_type_pose_id: '2',
    enum_orientation_id: pick(ORIENTATION, text(row.orientation), '1')
  }, adjacence(row, false));
  const uw = num(row.uw_saisi);
  if (uw !== null && uw > 0) {
    de.uw_saisi = uw;
    de.enum_methode_saisie_perf_vitrage_id = '13';
  }
  // The sun a window lets in is its solar factor times what its near and far masks leave; the
  // engine takes masks only as its own table rows, so a known shade is carried in the factor.
  const masques = facteur(row.masque_proche_fe1) * facteur(row.masque_lointain_fe2);
  const sw = num(row.facteur_solaire);
  if ((sw !== null && sw >= 0 && sw <= 1) || masques < 1) {
    // The engine reads a zero factor as none given: a window fully masked lets in next to nothing.
    de.sw_saisi = Math.max((sw !== null && sw >= 0 && sw <= 1 ? sw : swTable(de)) * masques, 1e-6);
  }
  return { donnee_entree: de };
}

// A factor between 0 and 1; anything else is no factor and changes nothing.
function facteur(value) {
  const f = num(value);
  return f !== null && f >= 0 && f <= 1 ? f : 1;
}

// The method's solar factor of a window (its glazing, frame and fitting), as the engine reads it.
function swTable(de) {
  const copie = { donnee_entree: Object.assign({}, de, { enum_type_adjacence_id: '1' }) };
  delete copie.donnee_entree.sw_saisi;
  calc_bv(copie, '1');
  return Number(copie.donnee_intermediaire.sw) || 0;
}

function porte(row, i) {
  const materiau = pick(PORTE_PAR_MATERIAU, text(row.materiau), PORTE_PAR_MATERIAU.bois);
  const type = text(row.type_porte);
  const code = type === 'isolee' || type === 'sas' ? PORTE[type] : pick(materiau, type, materiau.opaque_pleine);
  const de = Object.assign({
    description: text(row.nom) || 'Porte ' + (i + 1),
    reference: 'porte_' + i,
    surface_porte: (num(row.surface_m2) || 0) * (num(row.nombre) || 1),
    enum_methode_saisie_uporte_id: '1',
    enum_type_porte_id: code,
    enum_type_pose_id: '2'
  }, adjacence(row, false));
  if (num(row.presence_joint) === 1) de.presence_joint = 1;
  const u = num(row.u_saisi);
  if (u !== null && u > 0) {
    de.enum_methode_saisie_uporte_id = '2';
    de.uporte_saisi = u;
  }
  return { donnee_entree: de };
}

// Thermal bridges: a typed psi is used as is, otherwise the method's table value for the
// junction of the first wall with the floor, ceiling or window concerned.
function pontsThermiques(rows, env) {
  const out = [];
  const murs = env.mur_collection.mur;
  rows.forEach((row, i) => {
    const liaison = pick(LIAISON, text(row.type_jonction), '1');
    const de = {
      description: text(row.nom) || 'Pont thermique ' + (i + 1),
      reference: 'pt_' + i,
      l: num(row.lineaire_m) || 0,
      enum_type_liaison_id: liaison,
      pourcentage_valeur_pont_thermique: 1
    };
    const psi = num(row.psi);
    if (psi !== null) {
      de.enum_methode_saisie_pont_thermique_id = '2';
      de.k_saisi = psi;
    } else {
      const second = {
        '1': env.plancher_bas_collection.plancher_bas[0],
        '3': env.plancher_haut_collection.plancher_haut[0],
        '5': env.baie_vitree_collection.baie_vitree[0] || env.porte_collection.porte[0]
      }[liaison];
      if (!murs.length || (liaison !== '4' && !second)) return;
      de.enum_methode_saisie_pont_thermique_id = '1';
      de.reference_1 = murs[0].donnee_entree.reference;
      if (second) de.reference_2 = second.donnee_entree.reference;
    }
    out.push({ donnee_entree: de, donnee_intermediaire: {} });
  });
  return out;
}

// The glazed unheated spaces beside the dwelling, as the general row keeps them (a JSON list):
// the engine counts the sun their glazing lets in, through the windows between them and the
// dwelling and through their walls, from how both sides are insulated and the glazing's
// transparency.
const VERANDA_PAR_ORIENTATION = { nord: { isole: '6', non: '9' }, sud: { isole: '7', non: '10' } };
function espacesTampons(valeur, zone) {
  let espaces = valeur;
  if (typeof espaces === 'string') {
    try { espaces = JSON.parse(espaces); } catch (e) { espaces = []; }
  }
  return list(espaces).filter((e) => e && typeof e === 'object').map((espace, i) => {
    const baies = list(espace.baies).filter((b) => b && num(b.surface_m2) > 0).map((b, j) => ({
      donnee_entree: {
        description: 'Baie ' + (j + 1),
        reference: 'baie_ets_' + i + '_' + j,
        enum_orientation_id: pick(ORIENTATION, text(b.orientation), '1'),
        enum_inclinaison_vitrage_id: /^[1-4]$/.test(text(b.inclinaison_id)) ? text(b.inclinaison_id) : '3',
        surface_totale_baie: num(b.surface_m2) * (num(b.nombre) || 1),
        nb_baie: num(b.nombre) || 1
      }
    }));
    const premiere = list(espace.baies)[0] || {};
    const cote = VERANDA_PAR_ORIENTATION[text(premiere.orientation)] || { isole: '8', non: '11' };
    const cfg = CFG_LNC[text(espace.isolation_lnc)] || cote.non;
    const ligne = transparence(espace);
    // The engine reads the space's reduction factor and transparency as its tables give them.
    const b = (tvs.coef_reduction_deperdition || []).find((r) => String(r.enum_type_adjacence_id) === '10' &&
      String(r.enum_cfg_isolation_lnc_id) === cfg && zone.indexOf(String(r.zone_climatique).toLowerCase()) === 0);
    return {
      donnee_entree: {
        description: text(espace.nom) || 'Espace tampon ' + (i + 1),
        reference: 'ets_' + i,
        enum_cfg_isolation_lnc_id: cfg,
        tv_coef_transparence_ets_id: String(ligne.tv_coef_transparence_ets_id)
      },
      donnee_intermediaire: { bver: b ? Number(b.b) : 1, coef_transparence_ets: Number(ligne.coef_transparence_ets) },
      baie_ets_collection: { baie_ets: baies }
    };
  });
}

// The row of the transparency table: the published one, else the one of the space's frame and
// glazing, else PVC and double glazing.
function transparence(espace) {
  const lignes = tvs.coef_transparence_ets || [];
  const publiee = lignes.find((l) => String(l.tv_coef_transparence_ets_id) === text(espace.ademe_transparence_id));
  if (publiee) return publiee;
  const menuiserie = pick(MENUISERIE, text(espace.materiau), '5');
  const vitrage = pick(VITRAGE, text(espace.type_vitrage) || 'double', '2');
  const vir = ['double_ir', 'double_argon'].indexOf(text(espace.type_vitrage)) >= 0 ? '1' : '0';
  const dans = (liste, v) => liste === undefined || String(liste).split('|').indexOf(v) >= 0;
  const ligne = lignes.find((l) => dans(l.enum_type_materiaux_menuiserie_id, menuiserie) &&
    dans(l.enum_type_vitrage_id, vitrage) && dans(l.vitrage_vir, vir));
  return ligne || lignes.find((l) => String(l.tv_coef_transparence_ets_id) === '8') || { tv_coef_transparence_ets_id: '8', coef_transparence_ets: 0.45 };
}

// Whether a collective heating is metered flat by flat, as the technical sheet the engine reads
// says it; nothing when no row says.
function fichesTechniques(chauffages) {
  const row = chauffages.find((r) => drapeau(r.comptage_individuel, null) !== null);
  if (!row) return {};
  const valeur = String(drapeau(row.comptage_individuel, 0));
  return {
    fiche_technique_collection: {
      fiche_technique: [{
        enum_categorie_fiche_technique_id: '7',
        sous_fiche_technique_collection: {
          sous_fiche_technique: [{ description: 'Présence comptage: ' + valeur, valeur }]
        }
      }]
    }
  };
}

// ---- systems

// Ventilation models installed from 2013.
const VENTILATION_APRES_2012 = ['6', '9', '12', '15', '20', '22', '24', '28', '31', '33', '36'];

function ventilation(row, sh, facades, annee) {
  const type = row ? text(row.type_ventilation) : '';
  const y = num(row && row.annee_installation) || annee;
  const garde = row && type ? codeGarde(row, 'ademe_ventilation_id', 'type_ventilation', type, null) : null;
  let code;
  if (garde) code = garde;
  else if (!row || !type) code = '1';
  else if (type === 'ventilation_ouverture_fenetres') code = '1';
  else if (type === 'ventilation_entrees_air') code = '2';
  else if (type === 'ventilation_naturelle_conduits') code = '25';
  else if (type === 'vmp') code = '16';
  else if (type.indexOf('hygroreglable_b') >= 0) code = byYear(y, [2000, 2012], [13, 14, 15]);
  else if (type.indexOf('hygro') >= 0) code = byYear(y, [2000, 2012], [7, 8, 9]);
  else if (type.indexOf('df') >= 0 && type.indexOf('sans') >= 0) code = byYear(y, [2012], [23, 24]);
  else if (type.indexOf('df') >= 0) code = byYear(y, [2012], [19, 20]);
  else if (type.indexOf('hybride') >= 0) code = byYear(y, [2000, 2012], [26, 27, 28]);
  else code = byYear(y, [1981, 2000, 2012], [3, 4, 5, 6]);
  return {
    donnee_entree: {
      description: type || 'Aucune ventilation',
      reference: 'ventilation_0',
      surface_ventile: sh,
      plusieurs_facade_exposee: facades ? 1 : 0,
      enum_methode_saisie_q4pa_conv_id: '1',
      enum_type_ventilation_id: code,
      ventilation_post_2012: (garde && VENTILATION_APRES_2012.indexOf(garde) >= 0) || y >= 2013 ? 1 : 0,
      // A building's ventilation shared by its flats: the flat's part of its fans' consumption.
      ...(row && num(row.cle_repartition) > 0 && num(row.cle_repartition) <= 1 ? { cle_repartition_ventilation: num(row.cle_repartition) } : {})
    }
  };
}

// Emitters whose distribution losses depend on whether their network is insulated.
const EMISSION_PAR_RESEAU = ['5', '41'].concat([11, 12, 13, 14, 15, 16, 17, 18, 46, 47, 48, 49].map(String),
  Array.from({ length: 16 }, (_, k) => String(24 + k)));

function emission(gen, row, collectif) {
  if (gen.emission) return gen.emission;
  const cle = text(row.type_generateur);
  if (cle === 'pac_air_air') return '42';
  if (gen.divise) return '21';
  const emetteur = text(row.type_emetteur) || 'radiateurs_eau';
  const basse = cle.indexOf('pac') === 0 || cle.indexOf('condensation') >= 0;
  if (emetteur === 'soufflage_air') return '5';
  if (emetteur === 'plancher_chauffant_eau') return collectif ? (basse ? '12' : '11') : (basse ? '14' : '13');
  if (emetteur === 'emetteurs_electriques') return '3';
  const robinets = ['robinets_thermostatiques', 'programmation_piece'].indexOf(text(row.type_regulation)) >= 0;
  // Two-pipe radiators; a single-pipe loop has the codes eight below.
  const base = (collectif ? (robinets ? 36 : 32) : (robinets ? 38 : 34)) - (emetteur === 'radiateurs_eau_monotube' ? 8 : 0);
  return String(base + (basse ? 1 : 0));
}

// One row's generator and emitter; the emitter heats `surface`.
function generateurEtEmetteur(row, i, ctx, mixte, surface) {
  const cle = text(row.type_generateur) || 'chaudiere_gaz_standard';
  const gen = GENERATEURS[cle] || GENERATEURS.chaudiere_gaz_standard;
  const y = num(row.annee_installation) || ctx.annee;
  const collectif = text(row.type_installation) === 'collectif';
  const regulation = text(row.type_regulation);
  const lien = /^[1-3]$/.test(text(row.lien_emetteur)) ? text(row.lien_emetteur) : '1';
  // The published generator's code, with its energy; the published emitter's code while it names
  // the row's emitter, whatever the generator.
  const codeGenerateur =
    codeSystemeParDefaut(row, 'ademe_gen_ch_id', 'type_generateur_ch', cle, '119', 'enum_type_generateur_ch_id') ||
    codeGeneratorCh(row, cle);
  const generateur = {
    description: text(row.nom) || cle,
    reference: 'generateur_ch_' + i,
    enum_type_generateur_ch_id: codeGenerateur || gen.code(y),
    enum_usage_generateur_id: mixte ? '3' : '1',
    enum_type_energie_id: (codeGenerateur && energieGardee(row)) || gen.energie,
    position_volume_chauffe: drapeau(row.dans_volume_chauffe, 1),
    presence_ventouse: drapeau(row.ventouse, gen.ventouse ? 1 : 0),
    presence_regulation_combustion: drapeau(row.regulation_combustion, 0),
    enum_methode_saisie_carac_sys_id: '1',
    enum_lien_generateur_emetteur_id: lien,
    ...reseauChaleur(row, ctx.date)
  };
  if (mixte) generateur.reference_generateur_mixte = 'mixte_' + i;
  const emetteur = {
    description: text(row.type_emetteur) || 'émetteur',
    reference: 'emetteur_ch_' + i,
    surface_chauffee: surface,
    enum_type_emission_distribution_id:
      codeGarde(row, 'ademe_emetteur_id', 'type_emission_distribution', text(row.type_emetteur) || 'radiateurs_eau', 'radiateurs_eau') ||
      emission(gen, row, collectif),
    enum_equipement_intermittence_id: pick(INTERMITTENCE, text(row.intermittence), null) ||
      (regulation === 'sans_regulation' ? '1' : (regulation === 'programmation_piece' ? '4' : (collectif ? '6' : '3'))),
    enum_type_chauffage_id: gen.divise ? '1' : '2',
    enum_type_regulation_id: gen.divise || regulation === 'robinets_thermostatiques' || regulation === 'programmation_piece' ? '2' : '1',
    enum_temp_distribution_ch_id: pick(TEMPERATURE_DISTRIBUTION, text(row.temperature_distribution), null) ||
      (gen.divise ? '1' : (cle.indexOf('pac') === 0 || cle.indexOf('condensation') >= 0 ? '2' : '3')),
    enum_periode_installation_emetteur_id: pick(PERIODE_EMETTEUR, text(row.periode_emetteur), null) ||
      byYear(ctx.annee, [1980, 2000], [1, 2, 3]),
    enum_lien_generateur_emetteur_id: lien
  };
  // Only emitters fed through a network have distribution losses that depend on its insulation:
  // the engine has no row for the flag on direct emitters (electric emitters behind a boiler, a
  // stove), whatever the generator.
  if (EMISSION_PAR_RESEAU.indexOf(emetteur.enum_type_emission_distribution_id) >= 0)
    emetteur.reseau_distribution_isole = text(row.type_distribution) === 'reseau_non_isole' ? 0 : 1;
  return { generateur: avecScop(avecPuissance(generateur, row), row, cle), emetteur };
}

// A heat pump rated by the seasonal efficiency of its plate or documentation, when one is known,
// instead of the method's table.
function avecScop(generateur, row, cle) {
  const scop = num(row.rendement_generation);
  // Below 1 a figure is an efficiency, not a SCOP: the table rates the heat pump.
  if (cle.indexOf('pac') !== 0 || !(scop >= 1)) return generateur;
  generateur.donnee_entree.enum_methode_saisie_carac_sys_id = '6';
  generateur.donnee_intermediaire = Object.assign({}, generateur.donnee_intermediaire, { scop });
  return generateur;
}

// A generator with the nominal power of the row's generator when it is known (the engine
// estimates it from the losses otherwise); the engine takes a flat's share of a collective one.
// A collective power typed before the form said it is the whole generator's may be a share
// already: it counts once the diagnostician has confirmed it.
function avecPuissance(generateur, row) {
  const p = num(row.puissance_kw);
  if (!(p > 0) || drapeau(row.puissance_a_confirmer, 0) === 1) return { donnee_entree: generateur };
  const part = ratioVirtualisation(row, text(row.type_installation) === 'collectif').ratio_virtualisation || 1;
  return { donnee_entree: generateur, donnee_intermediaire: { pn: p * 1000 * part } };
}

function installationCh(row, i, surface, cfg, ctx) {
  const collectif = text(row.type_installation) === 'collectif';
  return {
    description: text(row.nom) || 'Chauffage ' + (i + 1),
    reference: 'installation_ch_' + i,
    surface_chauffee: surface,
    nombre_niveau_installation_ch: num(row.niveaux_desservis) || ctx.niveaux,
    enum_cfg_installation_ch_id: cfg,
    // The part is in the heated surface already; a collective installation's share of the
    // building is the engine's own.
    cle_repartition_ch: 1,
    ...installationCollective(row, collectif, 'cle_repartition_ch'),
    ...ratioVirtualisation(row, collectif)
  };
}

// A row on its own: one generator and its emitter heating the row's part of the dwelling.
function chauffage(row, i, ctx, mixte) {
  const part = (num(row.part_chauffage_pct) === null ? 100 : num(row.part_chauffage_pct)) / 100;
  const surface = ctx.sh * part;
  const { generateur, emetteur } = generateurEtEmetteur(row, i, ctx, mixte, surface);
  return {
    donnee_entree: installationCh(row, i, surface, '1', ctx),
    emetteur_chauffage_collection: { emetteur_chauffage: [{ donnee_entree: emetteur }] },
    generateur_chauffage_collection: { generateur_chauffage: [generateur] }
  };
}

// Rows sharing an installation rank make one installation, as a published DPE describes it: its
// configuration and heated surface, the generators in their order and every emitter, each with
// the surface it heats. `membres` are the rows' indexes.
function installationGroupee(membres, ctx, mixtes) {
  const rows = membres.map((i) => ctx.chauffages[i]);
  const premier = rows[0];
  const part = (num(premier.part_chauffage_pct) === null ? 100 : num(premier.part_chauffage_pct)) / 100;
  const surface = num(premier.surface_installation_m2) > 0 ? num(premier.surface_installation_m2) : ctx.sh * part;
  const cfg = /^([1-9]|1[01])$/.test(text(premier.ademe_cfg_id)) ? text(premier.ademe_cfg_id) : '1';
  const generateurs = [];
  const emetteurs = [];
  membres.forEach((i, k) => {
    const row = rows[k];
    const composant = text(row.composant);
    const surfaceEmetteur = num(row.surface_emetteur_m2) > 0 ? num(row.surface_emetteur_m2) : surface;
    const { generateur, emetteur } = generateurEtEmetteur(row, i, ctx, mixtes.indexOf(i) >= 0, surfaceEmetteur);
    if (composant !== 'emetteur') generateurs.push(generateur);
    if (composant !== 'generateur') emetteurs.push({ donnee_entree: emetteur });
  });
  // An installation needs a generator and an emitter: rows that lost one keep their own.
  if (!generateurs.length || !emetteurs.length) return membres.map((i) => chauffage(ctx.chauffages[i], i, ctx, mixtes.indexOf(i) >= 0));
  return [{
    donnee_entree: installationCh(premier, membres[0], surface, cfg, ctx),
    emetteur_chauffage_collection: { emetteur_chauffage: emetteurs },
    generateur_chauffage_collection: { generateur_chauffage: generateurs }
  }];
}

// The heating installations: rows with a rank grouped by it (in the order of their first row),
// each other row on its own.
function installationsChauffage(ctx, mixtes) {
  const out = [];
  const groupes = new Map();
  ctx.chauffages.forEach((row, i) => {
    const rang = num(row.installation_rang);
    if (rang === null) {
      out.push({ membres: [i], seul: true });
    } else if (groupes.has(rang)) {
      groupes.get(rang).membres.push(i);
    } else {
      const groupe = { membres: [i], seul: false };
      groupes.set(rang, groupe);
      out.push(groupe);
    }
  });
  const installations = [];
  for (const g of out) {
    if (g.seul) {
      const i = g.membres[0];
      installations.push({ inst: chauffage(ctx.chauffages[i], i, ctx, mixtes.indexOf(i) >= 0), garde: mixtes.indexOf(i) >= 0 });
    } else {
      const garde = g.membres.some((i) => mixtes.indexOf(i) >= 0);
      for (const inst of installationGroupee(g.membres, ctx, mixtes)) installations.push({ inst, garde });
    }
  }
  return installations;
}

// The heating system that also makes this hot water: the one it names, else, for a double-service
// type, the first boiler or heat pump.
function chauffageMixte(row, chauffages) {
  const lien = text(row.chauffage_id);
  if (lien) {
    const i = chauffages.findIndex((c) => text(c.id) === lien);
    if (i >= 0) return i;
  }
  if (text(row.type_ecs).indexOf('double_service') < 0) return -1;
  return chauffages.findIndex((c) => text(c.composant) !== 'emetteur' &&
    ecsCodeDuGenerateur(text(c.type_generateur) || 'chaudiere_gaz_standard', 2000) !== null);
}

function ecs(row, i, ctx, nombre, mixte) {
  const type = text(row.type_ecs) || 'ballon_electrique_vertical';
  const y = num(row.annee_installation) || ctx.annee;
  const volumeSaisi = num(row.volume_ballon_litres);
  let appareil;
  if (mixte >= 0) {
    const ch = ctx.chauffages[mixte];
    const cle = text(ch.type_generateur) || 'chaudiere_gaz_standard';
    const gen = GENERATEURS[cle] || GENERATEURS.chaudiere_gaz_standard;
    const yc = num(ch.annee_installation) || ctx.annee;
    // The heating's boiler makes the hot water: its flue is the same.
    appareil = { code: ecsCodeDuGenerateur(cle, yc), energie: gen.energie, stockage: volumeSaisi ? '2' : '1', volume: 0,
      thermo: cle.indexOf('pac') === 0, ventouse: drapeau(ch.ventouse, gen.ventouse ? 1 : 0) };
  } else if (type.indexOf('double_service') >= 0) {
    const cle = type === 'pac_double_service' ? 'pac_air_eau' : type === 'chaudiere_fioul_double_service' ?
      'chaudiere_fioul_standard' : type === 'chaudiere_bois_double_service' ? 'chaudiere_bois_buches' : 'chaudiere_gaz_standard';
    appareil = { code: ecsCodeDuGenerateur(cle, y), energie: GENERATEURS[cle].energie, stockage: volumeSaisi ? '2' : '1',
      volume: 0, thermo: cle === 'pac_air_eau' };
  } else {
    appareil = ecsIndependant(type, y);
  }
  const energieSaisie = text(row.energie) || text((ecsCatalogue.ECS_ENERGIE || {})[type]);
  const codeGardeEcs =
    codeSystemeParDefaut(row, 'ademe_gen_ecs_id', 'type_generateur_ecs', type, '84', 'enum_type_generateur_ecs_id') ||
    codeGarde(row, 'ademe_gen_ecs_id', 'type_generateur_ecs', type, null);
  const generateur = {
    description: text(row.nom) || type,
    reference: 'generateur_ecs_' + i,
    enum_type_generateur_ecs_id: codeGardeEcs || appareil.code,
    enum_usage_generateur_id: mixte >= 0 ? '3' : '2',
    enum_type_energie_id: (codeGardeEcs && energieGardee(row)) ||
      (mixte >= 0 ? appareil.energie : pick(ENERGIE, energieSaisie, appareil.energie)),
    enum_methode_saisie_carac_sys_id: '1',
    enum_type_stockage_ecs_id: pick(STOCKAGE_ECS, text(row.type_stockage), null) || appareil.stockage,
    position_volume_chauffe: drapeau(row.dans_volume_chauffe, 1),
    // A volume written is the tank's, an empty one included; none written is the kind's usual tank.
    volume_stockage: volumeSaisi !== null ? volumeSaisi : appareil.volume,
    presence_ventouse: appareil.ventouse || 0,
    ...reseauChaleur(row, ctx.date)
  };
  const thermoGarde = codeGardeEcs !== null && Number(codeGardeEcs) <= 12;
  if (thermoGarde) generateur.enum_periode_installation_ecs_thermo_id = String((Number(codeGardeEcs) - 1) % 3 + 1);
  else if (appareil.thermo) generateur.enum_periode_installation_ecs_thermo_id = byYear(y, [2009, 2014], [1, 2, 3]);
  if (mixte >= 0) generateur.reference_generateur_mixte = 'mixte_' + mixte;
  const distribution = text(row.distribution);
  const collectif = text(row.type_installation) === 'collectif';
  return {
    donnee_entree: {
      description: text(row.nom) || 'ECS ' + (i + 1),
      reference: 'installation_ecs_' + i,
      enum_cfg_installation_ecs_id: /^[1-3]$/.test(text(row.ademe_cfg_id)) ? text(row.ademe_cfg_id) : nombre > 1 ? '3' : '1',
      ...installationCollective(row, collectif, 'cle_repartition_ecs'),
      ...ratioVirtualisation(row, collectif),
      surface_habitable: num(row.surface_m2) > 0 ? num(row.surface_m2) : ctx.sh,
      nombre_logement: num(row.nombre_logements) > 0 ? num(row.nombre_logements) : (collectif || ctx.immeuble ? ctx.logements : 1),
      ...(num(row.rdim) > 0 ? { rdim: num(row.rdim) } : {}),
      ...ecsSolaire(row),
      nombre_niveau_installation_ecs: num(row.niveaux_desservis) || ctx.niveaux,
      enum_bouclage_reseau_ecs_id: distribution === 'bouclee' ? '2' : '1',
      ...distributionEcs(row, collectif),
      reseau_distribution_isole: drapeau(row.reseau_isole, 0)
    },
    // The generator's own power; a double-service boiler's is its heating power when the hot
    // water gives none.
    generateur_ecs_collection: {
      generateur_ecs: [avecCopEcs(avecPuissance(generateur, mixte >= 0 && !(num(row.puissance_kw) > 0) ? ctx.chauffages[mixte] : row),
        row, type, thermoGarde || (codeGardeEcs === null && appareil.thermo))]
    }
  };
}

// Where the hot water is made against the rooms it feeds, as the distribution losses' table
// row says (1-3 individual, 4-8 collective); a row of the other kind is left to the engine.
function distributionEcs(row, collectif) {
  const code = Number(text(row.ademe_distribution_id));
  const valable = collectif ? code >= 4 && code <= 8 : code >= 1 && code <= 3;
  return Number.isInteger(code) && valable ? { tv_rendement_distribution_ecs_id: code } : {};
}

// Solar hot water: the kind of solar installation, and its coverage when it was measured.
function ecsSolaire(row) {
  const type = text(row.installation_solaire_id);
  if (!/^[1-4]$/.test(type)) return {};
  const fecs = num(row.fecs);
  return fecs !== null && fecs > 0 && fecs <= 1 ? { enum_type_installation_solaire_id: type, fecs_saisi: fecs }
    : { enum_type_installation_solaire_id: type };
}

const PERIODE_FROID = { avant_2008: '1', '2008_2014': '2', apres_2014: '3' };

// Air conditioning cools the surface it serves (the dwelling's when none was given); its
// efficiency comes from the period it was installed in, or from a typed seasonal efficiency.
function climatisation(row, i, ctx) {
  const type = text(row.type_systeme) || 'pac_air_air_monosplit';
  const y = num(row.annee_installation) || ctx.annee;
  let code;
  if (type.indexOf('pac_air_air') === 0) code = byYear(y, [2007, 2014], [1, 2, 3]);
  else if (type.indexOf('pac_air_eau') === 0) code = byYear(y, [2007, 2014, 2016], [4, 5, 6, 7]);
  else if (type.indexOf('pac_eau_eau') === 0) code = byYear(y, [2007, 2014, 2016], [8, 9, 10, 11]);
  else if (type.indexOf('geothermique') >= 0) code = byYear(y, [2007, 2014, 2016], [16, 17, 18, 19]);
  else if (type === 'reseau_froid') code = '23';
  else code = '20';
  const surface = num(row.surface_m2);
  const seer = num(row.seer);
  // The method's default efficiencies are those of electric machines by period; a cold network's
  // is its own and has no default.
  if (type === 'reseau_froid' && !(seer > 0)) {
    throw new Error('le SEER d\'une climatisation sur « réseau de froid » n\'a pas de valeur par défaut dans la méthode ' +
      '3CL : saisissez le SEER saisonnier publié pour ce réseau');
  }
  const clim = {
    donnee_entree: {
      description: type,
      reference: 'climatisation_' + i,
      surface_clim: surface > 0 ? surface : ctx.sh,
      enum_type_generateur_fr_id: code,
      // The engine takes a cooling with no energy for an electric one.
      ...(type === 'reseau_froid' ? { enum_type_energie_id: RESEAU_FROID } : {}),
      enum_periode_installation_fr_id: pick(PERIODE_FROID, text(row.periode_installation), null) ||
        byYear(y, [2007, 2014], [1, 2, 3]),
      enum_methode_saisie_carac_sys_id: type === 'reseau_froid' ? '8' : seer > 0 ? '6' : '1'
    }
  };
  if (seer > 0) clim.donnee_intermediaire = { eer: seer };
  return clim;
}

function productionPv(rows) {
  const panneaux = rows
    .filter((r) => (text(r.type_production) || 'photovoltaique') === 'photovoltaique' && num(r.surface_capteurs_m2) > 0)
    .map((r) => ({ enum_orientation_pv_id: '3', enum_inclinaison_pv_id: '2', surface_totale_capteurs: num(r.surface_capteurs_m2) }));
  return {
    donnee_entree: { description: '', reference: 'production_enr', presence_production_pv: panneaux.length ? 1 : 0,
      enum_type_enr_id: '1' },
    panneaux_pv_collection: { panneaux_pv: panneaux }
  };
}

// ---- the whole document

function list(value) {
  return Array.isArray(value) ? value : [];
}

// Flats published from their building's RT 2012 or RE 2020 study: the record describes the
// building (its walls, its hot water, its ventilation) and the engine does not bring its hot
// water, ventilation and heating auxiliaries down to the flat, so the flat would be given the
// building's consumption over its own surface.
const ETUDE_IMMEUBLE_APPARTEMENT = ['15', '16', '19', '20', '22', '23', '24', '25'];

export function documentMoteur(params) {
  const diag = params.diag || {};
  const typeBien = text(diag.type_bien) || 'maison';
  if (typeBien === 'appartement' && ETUDE_IMMEUBLE_APPARTEMENT.indexOf(text(diag.ademe_methode_id)) >= 0) {
    throw new Error('appartement décrit par l\'étude thermique de son immeuble (RT 2012 ou RE 2020) : ' +
      'le calcul 3CL ne sait pas ramener à l\'appartement l\'eau chaude, la ventilation et les auxiliaires ' +
      'de l\'immeuble ; pour calculer l\'appartement, réinitialisez le DPE ' +
      'et décrivez l\'appartement lui-même');
  }
  const immeuble = typeBien === 'immeuble';
  const surface = num(immeuble ? diag.surface_habitable_immeuble || diag.surface_reference_m2 : diag.surface_reference_m2);
  if (!surface || surface <= 0) throw new Error('surface de référence manquante');

  const anneeSaisie = num(diag.annee_construction);
  // Without a year, the defaults that follow it (generators, windows) take the published
  // period's last year.
  const periode = PERIODES[Number(text(diag.ademe_periode_id)) - 1];
  const annee = anneeSaisie || (periode ? Math.min(periode[1], 2022) : 1974);
  const chauffages = list(params.chauffages);
  const ecsRows = list(params.ecsSystems);
  const methode = methodeApplication(typeBien, text(diag.ademe_methode_id), chauffages, ecsRows);

  let zone = text(diag.zone_climatique).toLowerCase();
  if (!ZONES[zone]) zone = text(zoneDepuisDepartement(text(diag.departement))).toLowerCase();
  if (!ZONES[zone]) zone = 'h1a';
  const altitude = num(diag.altitude_m) || 0;
  const ctx = {
    sh: surface,
    annee,
    niveaux: num(diag.nombre_niveaux) || 1,
    logements: typeBien === 'maison' ? 1 : num(diag.nombre_appartement) || 1,
    immeuble,
    date: new Date().toISOString().slice(0, 10),
    chauffages
  };

  const env = {
    inertie: {
      inertie_plancher_bas_lourd: 0, inertie_plancher_haut_lourd: 0, inertie_paroi_verticale_lourd: 0,
      enum_classe_inertie_id: pick(INERTIE, text(diag.inertie), '3')
    },
    mur_collection: { mur: list(params.murs).map(mur) },
    plancher_bas_collection: { plancher_bas: list(params.planchers).map(plancherBas) },
    plancher_haut_collection: { plancher_haut: list(params.plafonds).map(plancherHaut) },
    baie_vitree_collection: { baie_vitree: list(params.baies).map((b, i) => baie(b, i, annee)) },
    porte_collection: { porte: list(params.portes).map(porte) },
    ets_collection: {},
    pont_thermique_collection: { pont_thermique: [] }
  };
  const ets = espacesTampons(diag.espaces_tampons, zone);
  if (ets.length) env.ets_collection = { ets };
  if (!env.mur_collection.mur.length) throw new Error('aucun mur décrit');
  if (!chauffages.length) throw new Error('aucun chauffage décrit');
  env.pont_thermique_collection.pont_thermique = pontsThermiques(list(params.pontsThermiquesDPE), env);
  // A dwelling between two heated ones (a middle-floor flat) loses nothing through the floor or
  // ceiling it does not describe, as a published DPE leaves them out; the engine accepts that
  // while it is told they lose nothing and no bridge is on them, else it wants an element next
  // to a heated space.
  const sansPerte = {};
  const voisin = (reference) => ({
    donnee_entree: { description: 'Local chauffé', reference, surface_paroi_opaque: surface, enum_type_adjacence_id: '22',
      enum_type_plancher_bas_id: '1', enum_type_plancher_haut_id: '1', enum_methode_saisie_u0_id: '1',
      enum_type_isolation_id: '1', enum_methode_saisie_u_id: '2' }
  });
  const liaisons = env.pont_thermique_collection.pont_thermique.map((p) => p.donnee_entree.enum_type_liaison_id);
  for (const [collection, cle, liaison, reference] of [['plancher_haut_collection', 'plancher_haut', '3', 'plafond_voisin'],
    ['plancher_bas_collection', 'plancher_bas', '1', 'plancher_voisin']]) {
    if (env[collection][cle].length) continue;
    if (liaisons.indexOf(liaison) < 0) sansPerte['deperdition_' + cle] = 0;
    else env[collection][cle].push(voisin(reference));
  }

  const mixtes = ecsRows.map((row) => chauffageMixte(row, chauffages));
  // A generator that heats no part of the dwelling (a back-up kept for the record) adds nothing.
  const toutes = installationsChauffage(ctx, mixtes);
  const chauffantes = toutes.filter((t) => t.inst.donnee_entree.surface_chauffee > 0 || t.garde).map((t) => t.inst);
  const installationsCh = chauffantes.length ? chauffantes : toutes.map((t) => t.inst);
  const installationsEcs = ecsRows.map((row, i) => ecs(row, i, ctx, ecsRows.length, mixtes[i]));

  return {
    numero_dpe: '',
    ...fichesTechniques(chauffages),
    administratif: {
      enum_modele_dpe_id: '1',
      enum_version_id: '2.4',
      date_visite_diagnostiqueur: text(diag.date_visite) || new Date().toISOString().slice(0, 10),
      date_etablissement_dpe: ctx.date
    },
    logement: {
      caracteristique_generale: {
        annee_construction: annee,
        enum_periode_construction_id: periodeConstruction(anneeSaisie, text(diag.ademe_periode_id)),
        enum_methode_application_dpe_log_id: methode,
        surface_habitable_logement: surface,
        surface_habitable_immeuble: immeuble ? surface : num(diag.surface_habitable_immeuble) || surface,
        nombre_niveau_logement: ctx.niveaux,
        nombre_niveau_immeuble: ctx.niveaux,
        hsp: num(diag.hauteur_sous_plafond_m) || 2.5,
        nombre_appartement: ctx.logements
      },
      meteo: {
        enum_zone_climatique_id: ZONES[zone],
        enum_classe_altitude_id: altitude > 800 ? '3' : altitude >= 400 ? '2' : '1',
        batiment_materiaux_anciens: drapeau(diag.batiment_materiaux_anciens, 0)
      },
      enveloppe: env,
      ...(Object.keys(sansPerte).length ? { sortie: { deperdition: sansPerte } } : {}),
      ventilation_collection: {
        ventilation: [ventilation(params.ventilation, surface, diag.plusieurs_facade_exposee !== false, annee)]
      },
      climatisation_collection: { climatisation: list(params.climatisations).map((c, i) => climatisation(c, i, ctx)) },
      production_elec_enr: productionPv(list(params.productions)),
      installation_ecs_collection: { installation_ecs: installationsEcs },
      installation_chauffage_collection: { installation_chauffage: installationsCh }
    }
  };
}

// ---- the yearly cost range: the conventional cost, up to the cost of a spendthrift use

// Methods whose heating need the engine computes over the whole building.
const BESOIN_IMMEUBLE = ['10', '11', '12', '13', '15', '16', '19', '20', '22', '23', '24', '25', '33', '34', '38', '39', '40'];
// The engine has no price for GPL and counts each of its kWh as one euro; DPEs are published
// with GPL at the price of propane.
const PRIX_GPL = 0.14305;
// Energies the engine has no price for either (it would count each kWh as one euro) and for
// which no published price was found: the cost of a dwelling that uses them is not estimated.
const SANS_PRIX = { '14': 'autre combustible fossile', '15': 'réseau de froid urbain' };
// An urban cold network's CO₂ content is published network by network, and our rows do not say
// which network: a dwelling using one gets no climate figure, and no label unless its energy
// label is already G. The engine would count each of its kWh as one kilogram of CO₂.
const RESEAU_FROID = '15';
const CLIM_RESEAU_FROID = '23';

// Whether the dwelling uses an urban cold network: a generator on its energy, or a cooling system
// fed by one (the engine takes that cooling for an electric one).
function surReseauFroid(dpe) {
  const l = dpe.logement;
  const parEnergie = [].concat((l.sortie.sortie_par_energie_collection || {}).sortie_par_energie || []);
  if (parEnergie.some((e) => String(e.enum_type_energie_id) === RESEAU_FROID && num(e.conso_5_usages) > 0)) return true;
  return [].concat((l.climatisation_collection || {}).climatisation || [])
    .some((c) => String((c.donnee_entree || {}).enum_type_generateur_fr_id) === CLIM_RESEAU_FROID);
}

// The method turns a boiler's efficiency on the higher heating value into one on the lower by a
// ratio it publishes per fuel, and publishes none for these energies: such a boiler's consumption
// cannot be calculated.
function chaudiereSansRapportPcsPci(dpe) {
  for (const inst of [].concat((dpe.logement.installation_chauffage_collection || {}).installation_chauffage || [])) {
    for (const gen of [].concat((inst.generateur_chauffage_collection || {}).generateur_chauffage || [])) {
      const energie = SANS_PRIX[String((gen.donnee_entree || {}).enum_type_energie_id)];
      if (energie && num((gen.donnee_intermediaire || {}).rg) === null) return energie;
    }
  }
  return null;
}

// The heating's consumptions: conventional, spendthrift as the engine gives it, spendthrift as it
// is, and the engine's spendthrift part on GPL. The engine brings an installation's conventional
// need down to the surface it heats, but not its spendthrift need: a flat computed from its
// building's data, or a dwelling heated in parts, would get the spendthrift heating of the whole
// building or dwelling once per installation.
function consosChauffage(dpe) {
  const cg = dpe.logement.caracteristique_generale || {};
  const methode = String(cg.enum_methode_application_dpe_log_id);
  const libelle = String((enums.methode_application_dpe_log || {})[methode] || '');
  const surBatiment = BESOIN_IMMEUBLE.indexOf(methode) >= 0 ||
    (libelle.indexOf('immeuble') >= 0 && libelle.indexOf('appartement') < 0 && libelle.indexOf('maison') < 0);
  const sh = num(surBatiment ? cg.surface_habitable_immeuble : cg.surface_habitable_logement);
  const c = { conventionnel: 0, moteur: 0, depensier: 0, gplMoteur: 0 };
  const installations = (dpe.logement.installation_chauffage_collection || {}).installation_chauffage;
  for (const inst of [].concat(installations || [])) {
    const surface = num((inst.donnee_entree || {}).surface_chauffee);
    const part = sh > 0 && surface > 0 ? surface / sh : 1;
    for (const gen of [].concat((inst.generateur_chauffage_collection || {}).generateur_chauffage || [])) {
      const di = gen.donnee_intermediaire || {};
      const de = gen.donnee_entree || {};
      const repartition = de.enum_type_installation_id !== '1' && num(de.cle_repartition_ch) > 0 ? num(de.cle_repartition_ch) : 1;
      const conv = (num(di.conso_ch) || 0) * repartition;
      const dep = num(di.conso_ch_depensier);
      const moteur = dep === null ? conv : dep * repartition;
      c.conventionnel += conv;
      c.moteur += moteur;
      c.depensier += dep === null ? conv : moteur * part;
      if (String(de.enum_type_energie_id) === '13') c.gplMoteur += moteur;
    }
  }
  return c;
}

// The range's two ends. Where the engine's spendthrift heating is wrong (see above), the extra
// cost of the real spendthrift consumption is read on the engine's own prices between its two
// consumptions; GPL is priced as propane in both ends.
function coutAnnuel(dpe) {
  const s = dpe.logement.sortie;
  const cout = s.cout || {};
  const ef = s.ef_conso || {};
  let min = num(cout.cout_5_usages);
  if (min === null) return null;
  const sansPrix = [].concat((s.sortie_par_energie_collection || {}).sortie_par_energie || [])
    .find((e) => SANS_PRIX[String(e.enum_type_energie_id)] && num(e.conso_5_usages) > 0);
  if (sansPrix) return { sansPrix: SANS_PRIX[String(sansPrix.enum_type_energie_id)] };
  if (surReseauFroid(dpe)) return { sansPrix: SANS_PRIX[RESEAU_FROID] };
  const gpl = [].concat((s.sortie_par_energie_collection || {}).sortie_par_energie || [])
    .find((e) => String(e.enum_type_energie_id) === '13') || {};
  const chauffage = consosChauffage(dpe);
  let surcout = 0;
  for (const usage of ['ch', 'ecs', 'fr']) {
    const moteurConv = num(cout['cout_' + usage]) || 0;
    const moteurDep = num(cout['cout_' + usage + '_depensier']);
    const c = usage === 'ch' ? chauffage : (() => {
      const conv = num(ef['conso_' + usage]) || 0;
      const dep = num(ef['conso_' + usage + '_depensier']);
      const gplConv = num(gpl['conso_' + usage]) || 0;
      return { conventionnel: conv, moteur: dep === null ? conv : dep, depensier: dep === null ? conv : dep,
        gplMoteur: conv > 0 && dep !== null ? gplConv * dep / conv : 0 };
    })();
    const conventionnel = moteurConv - (num(gpl['conso_' + usage]) || 0) * (1 - PRIX_GPL);
    min += conventionnel - moteurConv;
    if (moteurDep === null) continue;
    const depensierMoteur = moteurDep - c.gplMoteur * (1 - PRIX_GPL);
    let extra = depensierMoteur - conventionnel;
    if (Math.abs(c.depensier - c.moteur) > 1e-6 * Math.max(c.moteur, 1)) {
      extra = c.moteur > c.conventionnel
        ? extra * (c.depensier - c.conventionnel) / (c.moteur - c.conventionnel)
        : conventionnel * (c.conventionnel > 0 ? c.depensier / c.conventionnel - 1 : 0);
    }
    surcout += Math.max(extra, 0);
  }
  return { min, max: min + surcout };
}

// ---- the engine's result as the program reads it

const ORDRE_CLASSES = 'ABCDEFG';

export function resultat(dpe) {
  if (!dpe || !dpe.logement || !dpe.logement.sortie) throw new Error('le moteur 3CL n\'a rien calculé');
  const s = dpe.logement.sortie;
  const ep = s.ep_conso || {};
  const ef = s.ef_conso || {};
  const ges = s.emission_ges || {};
  const dep = s.deperdition || {};
  if (num(ep.ep_conso_5_usages_m2) === null) {
    const energie = chaudiereSansRapportPcsPci(dpe);
    if (energie) {
      throw new Error('le rendement d\'une chaudière à l\'énergie « ' + energie + ' » n\'est pas calculable : la méthode ' +
        '3CL ne publie pas le rapport PCS/PCI de cette énergie');
    }
    throw new Error('le moteur 3CL n\'a pas pu calculer la consommation');
  }
  const classeEnergie = ep.classe_bilan_dpe || null;
  const climatInconnu = surReseauFroid(dpe);
  const classeGes = climatInconnu ? null : ges.classe_emission_ges || null;
  // The label is the worse of the energy and climate classes; without the climate class, only a G
  // energy label gives it.
  let classeDpe = climatInconnu ? (classeEnergie === 'G' ? 'G' : null) : classeEnergie;
  if (classeGes && (!classeDpe || ORDRE_CLASSES.indexOf(classeGes) > ORDRE_CLASSES.indexOf(classeDpe))) classeDpe = classeGes;
  const couts = coutAnnuel(dpe);
  return {
    cep_m2_an: round2(ep.ep_conso_5_usages_m2),
    cef_m2_an: round2(ef.conso_5_usages_m2),
    eges_m2_an: climatInconnu ? null : round2(ges.emission_ges_5_usages_m2),
    classe_energie: classeEnergie,
    classe_ges: classeGes,
    classe_dpe: classeDpe,
    cout_annuel_min: couts === null || couts.sansPrix ? null : Math.round(couts.min),
    cout_annuel_max: couts === null || couts.sansPrix ? null : Math.round(couts.max),
    ...(couts && couts.sansPrix
      ? { cout_non_estime: 'Non estimés : l\'énergie « ' + couts.sansPrix + ' » n\'a pas de prix publié pour le DPE' }
      : {}),
    ...(climatInconnu
      ? { ges_non_calcule: 'Non calculées : le contenu CO₂ d\'un « réseau de froid urbain » est publié réseau par ' +
          'réseau, et le réseau n\'est pas identifié' }
      : {}),
    deperditions: {
      murs: round2(dep.deperdition_mur),
      plafonds: round2(dep.deperdition_plancher_haut),
      planchers: round2(dep.deperdition_plancher_bas),
      baies: round2(dep.deperdition_baie_vitree),
      portes: round2(dep.deperdition_porte),
      pt: round2(dep.deperdition_pont_thermique),
      dr: round2(dep.deperdition_renouvellement_air),
      gv: round2(dep.deperdition_enveloppe)
    },
    cep_m2_an_coef_2_3: round2(ep.coeff_2_3_ep_conso_5_usages_m2),
    classe_energie_coef_2_3: ep.coeff_2_3_classe_bilan_dpe || null,
    moteur: 'open3cl',
    moteur_version: getVersion()
  };
}

function dpeCalculer(jsonText) {
  let params;
  try {
    params = JSON.parse(jsonText);
  } catch (e) {
    throw new Error('données DPE illisibles (' + e.message + ')');
  }
  if (!params || typeof params !== 'object') throw new Error('données DPE illisibles');
  return JSON.stringify(resultat(calcul_3cl(documentMoteur(params))));
}

// A published observatory DPE, computed again from its own inputs.
function dpeCalculerXml(xmlText) {
  return JSON.stringify(resultat(calcul_3cl_xml(String(xmlText))));
}

globalThis.dpeCalculer = dpeCalculer;
globalThis.dpeCalculerXml = dpeCalculerXml;
// The steps behind them, for the agreement report that sets our engine document beside the
// published one: the document made from the dossier, the engine's full answer, the XML as read.
globalThis.dpeEtapes = {
  documentMoteur,
  calcul: (doc) => calcul_3cl(doc),
  calculXml: (xml) => calcul_3cl_xml(String(xml)),
  lireXml: (xml) => xmlParser.parse(String(xml)).dpe
};
