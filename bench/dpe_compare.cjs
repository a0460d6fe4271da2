// Sets, for one published DPE, the engine document our glue makes from the imported dossier beside
// the XML's own: the inputs that differ, element by element, and the intermediate figures (needs,
// consumptions per use, losses, efficiencies) as published, as the engine computes them from the
// XML, and as it computes them from our document.
// Usage: node dpe_compare.cjs <bundle.js>; then one JSON line {"params": ..., "xml": "..."} per
// record on standard input, one JSON line {"figures": [[name, publié, moteur, nous]...],
// "entrees": [[chemin, xml, nous]...]} (or {"erreur": ...}) per record on standard output.
// With DPE_DUMP_DIR set, both engine documents, as computed, are also written there
// (<numero>.moteur.json from the XML, <numero>.nous.json from our glue), to be set side by side.
const fs = require('fs');
const readline = require('readline');
const out = process.stdout.write.bind(process.stdout);
console.log = console.info = console.warn = console.error = console.debug = () => {};
(0, eval)(fs.readFileSync(process.argv[2], 'utf8'));
const etapes = globalThis.dpeEtapes;

const liste = (v) => (Array.isArray(v) ? v : v === undefined || v === null ? [] : [v]);
const nombre = (v) => (v === undefined || v === null || v === '' || !Number.isFinite(Number(v)) ? null : Number(v));

// The figures of one engine document (or of the published one), by name.
function figures(dpe) {
  const f = {};
  if (!dpe || !dpe.logement) return f;
  const l = dpe.logement;
  const s = l.sortie || {};
  const prendre = (prefixe, objet, cles) => cles.forEach((c) => { f[prefixe + c] = nombre((objet || {})[c]); });
  prendre('', s.ep_conso, ['ep_conso_5_usages_m2']);
  prendre('', s.apport_et_besoin, ['besoin_ch', 'besoin_ecs', 'apport_solaire_ch', 'apport_interne_ch']);
  prendre('', s.ef_conso, ['conso_ch', 'conso_ecs', 'conso_eclairage', 'conso_totale_auxiliaire', 'conso_fr']);
  prendre('', s.deperdition, ['deperdition_mur', 'deperdition_plancher_bas', 'deperdition_plancher_haut',
    'deperdition_baie_vitree', 'deperdition_porte', 'deperdition_pont_thermique', 'deperdition_renouvellement_air',
    'deperdition_enveloppe']);
  liste((l.installation_chauffage_collection || {}).installation_chauffage).forEach((inst, i) => {
    prendre(`ch${i + 1}.`, inst.donnee_intermediaire, ['besoin_ch', 'conso_ch']);
    liste((inst.generateur_chauffage_collection || {}).generateur_chauffage).forEach((g, j) =>
      prendre(`ch${i + 1}.gen${j + 1}.`, g.donnee_intermediaire, ['rendement_generation', 'conso_ch']));
    liste((inst.emetteur_chauffage_collection || {}).emetteur_chauffage).forEach((e, j) =>
      prendre(`ch${i + 1}.em${j + 1}.`, e.donnee_intermediaire,
        ['rendement_emission', 'rendement_distribution', 'rendement_regulation']));
  });
  liste((l.installation_ecs_collection || {}).installation_ecs).forEach((inst, i) => {
    prendre(`ecs${i + 1}.`, inst.donnee_intermediaire, ['besoin_ecs', 'rendement_distribution', 'conso_ecs']);
    liste((inst.generateur_ecs_collection || {}).generateur_ecs).forEach((g, j) =>
      prendre(`ecs${i + 1}.gen${j + 1}.`, g.donnee_intermediaire, ['rendement_generation', 'rendement_stockage', 'conso_ecs']));
  });
  return f;
}

// Inputs that are no choice of the surveyor: names, links and the engine's own table lookups
// (but the transparency of an unheated space's glazing, which stands for its frame and glass).
const ignorees = /^(description|reference.*|tv_(?!coef_transparence_ets_id).*|ficheTechnique.*|donnee_utilisateur)$/;
// The general data the engine reads; the rest of it changes nothing.
const generalesLues = ['annee_construction', 'enum_periode_construction_id', 'enum_methode_application_dpe_log_id',
  'surface_habitable_logement', 'surface_habitable_immeuble', 'hsp', 'nombre_appartement'];
const collections = ['mur', 'plancher_bas', 'plancher_haut', 'baie_vitree', 'porte', 'pont_thermique', 'ventilation',
  'installation_chauffage', 'generateur_chauffage', 'emetteur_chauffage', 'installation_ecs', 'generateur_ecs',
  'climatisation', 'ets', 'baie_ets'];

// What the engine reads of the weather: the zone, the altitude class and the old-materials flag.
const meteoLue = ['enum_zone_climatique_id', 'enum_classe_altitude_id', 'batiment_materiaux_anciens'];

function egal(a, b) {
  // A flag or count left out reads as zero.
  const absent = (v) => v === undefined || v === null || v === '';
  if (absent(a) !== absent(b) && nombre(absent(a) ? b : a) === 0) return true;
  const x = nombre(a), y = nombre(b);
  if (x !== null && y !== null) return Math.abs(x - y) <= 0.02 * Math.max(Math.abs(x), Math.abs(y), 0.01);
  return String(a) === String(b);
}

// The donnee_entree values of both documents that differ, element by element (elements paired
// by their rank), and the collections whose element counts differ.
function entrees(xml, nous, chemin, diffs) {
  if (!xml || !nous || typeof xml !== 'object' || typeof nous !== 'object') return;
  for (const cle of Object.keys(xml)) {
    const a = xml[cle], b = nous[cle];
    if (cle === 'donnee_entree') {
      const cles = new Set([...Object.keys(a || {}), ...Object.keys(b || {})]);
      for (const c of cles) {
        if (ignorees.test(c)) continue;
        // General data the XML leaves out take the engine's own default.
        if (chemin.endsWith('caracteristique_generale') && (!generalesLues.includes(c) || (a || {})[c] === undefined)) continue;
        if (chemin.endsWith('meteo') && !meteoLue.includes(c)) continue;
        const va = (a || {})[c], vb = (b || {})[c];
        if (typeof va === 'object' || typeof vb === 'object') continue;
        if (!egal(va, vb)) diffs.push([`${chemin}.${c}`, va === undefined ? null : va, vb === undefined ? null : vb]);
      }
    } else if (collections.includes(cle)) {
      const la = liste(a), lb = liste(b);
      if (la.length !== lb.length) diffs.push([`${chemin}.${cle}[]`, la.length, lb.length]);
      la.forEach((e, i) => entrees(e, lb[i], `${chemin}.${cle}[${i}]`, diffs));
    } else if (cle.endsWith('_collection') || ['enveloppe', 'caracteristique_generale', 'meteo'].includes(cle)) {
      if (cle === 'caracteristique_generale' || cle === 'meteo') {
        entrees({ donnee_entree: a }, { donnee_entree: b }, `${chemin}.${cle}`, diffs);
      } else {
        entrees(a, b, `${chemin}.${cle}`, diffs);
      }
    }
  }
}

function comparer(demande) {
  const publie = etapes.lireXml(demande.xml);
  let moteur = null;
  try { moteur = etapes.calculXml(demande.xml); } catch (e) { /* the engine refuses some records */ }
  const document = etapes.documentMoteur(demande.params);
  const nous = etapes.calcul(JSON.parse(JSON.stringify(document)));
  const fp = figures(publie), fm = figures(moteur), fn = figures(nous);
  const noms = [...new Set([...Object.keys(fp), ...Object.keys(fm), ...Object.keys(fn)])];
  const diffs = [];
  entrees((moteur || publie).logement, nous && nous.logement, 'logement', diffs);
  // The technical sheets the engine reads beside the elements: individual metering of heating.
  const comptage = (dpe) => {
    const fiches = liste((dpe && dpe.fiche_technique_collection || {}).fiche_technique)
      .filter((f) => String(f.enum_categorie_fiche_technique_id) === '7');
    for (const f of fiches) {
      for (const sf of liste((f.sous_fiche_technique_collection || {}).sous_fiche_technique)) {
        if (/présence comptage/i.test(String(sf.description))) return String(sf.valeur).toLowerCase() === 'oui' ? 1 : nombre(sf.valeur);
      }
    }
    return null;
  };
  const cx = comptage(moteur || publie), cn = comptage(nous);
  if ((cx || 0) !== (cn || 0)) diffs.push(['fiche_technique.presence_comptage', cx, cn]);
  const dossier = process.env.DPE_DUMP_DIR;
  if (dossier) {
    const numero = String(publie.numero_dpe || 'dpe').replace(/[^0-9A-Za-z]/g, '');
    fs.writeFileSync(`${dossier}/${numero}.moteur.json`, JSON.stringify(moteur, null, 1));
    fs.writeFileSync(`${dossier}/${numero}.nous.json`, JSON.stringify(nous, null, 1));
  }
  return {
    figures: noms.map((n) => [n, fp[n] ?? null, fm[n] ?? null, fn[n] ?? null]),
    entrees: diffs
  };
}

readline.createInterface({ input: process.stdin }).on('line', (ligne) => {
  let reponse;
  try {
    reponse = comparer(JSON.parse(ligne));
  } catch (e) {
    reponse = { erreur: String(e && e.message ? e.message : e) };
  }
  out(JSON.stringify(reponse) + '\n');
});
