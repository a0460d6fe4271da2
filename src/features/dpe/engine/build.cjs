// Bundles our glue and the 3CL engine into one script (esbuild), the engine's `mathjs` taken from
// mathjs_evaluate.js. Usage: node build.cjs <entry.js> <out.js>, with NODE_PATH at node_modules.
const fs = require('fs');
const path = require('path');
const { build } = require('esbuild');

const lazyMathjs = path.join(__dirname, 'mathjs_evaluate.js');

// A table lookup reads every row of the table through regular expressions, and a calculation asks
// the same questions again and again: each answer (the table's own row, as before) is kept. The
// tables never change while the script runs.
async function lookupsKept(args) {
  const source = await fs.promises.readFile(args.path, 'utf8');
  const scan = 'export function tv(filePath, matcher) {';
  if (source.split(scan).length !== 2 || source.indexOf('tv_match_new_version') < 0) {
    throw new Error('table lookup of the 3CL engine not found in ' + args.path);
  }
  return {
    contents: source.replace(scan, 'function tvScan(filePath, matcher) {') + `
const tvKept = new Map();
export function tv(filePath, matcher) {
  let key = filePath + (tv_match_new_version ? '\\u0002' : '\\u0003');
  for (const k in matcher) {
    const v = matcher[k];
    key += '\\u0001' + k + '\\u0001' + typeof v + '\\u0001' + String(v);
  }
  if (tvKept.has(key)) return tvKept.get(key);
  const row = tvScan(filePath, matcher);
  tvKept.set(key, row);
  return row;
}
`,
    loader: 'js'
  };
}

// The engine's emission factors leave out "autre combustible fossile", whose kWh it then counts as
// one kilogram of CO₂: it gets the factor annex 4 of the order of 15 September 2006 gives other
// fossil fuels, as the order of 31 March 2021 set it (kgCO₂ per kWh of final energy, lower heating
// value).
const FACTEURS_EMISSION_MANQUANTS = { 'autre combustible fossile': 0.324 };

// A factor of 0 (electricity of renewable origin used in the building) is a factor: the engine
// took it for a missing one and counted a kilogram of CO₂ per kWh.
const FACTEUR_ZERO_LU = 'if (coef_val) return coef_val * conso;';
const FACTEUR_ZERO_COMPTE = 'if (coef_val || coef_val === 0) return coef_val * conso;';

async function emissionFactorsCompleted(args) {
  const source = await fs.promises.readFile(args.path, 'utf8');
  const table = 'const coef_ges = {';
  if (source.split(table).length !== 2 || source.split(FACTEUR_ZERO_LU).length !== 2) {
    throw new Error('emission factors of the 3CL engine not found in ' + args.path);
  }
  const added = Object.entries(FACTEURS_EMISSION_MANQUANTS)
    .filter(([energie]) => source.indexOf(`'${energie}':`) < 0)
    .map(([energie, facteur]) => `\n  '${energie}': ${facteur},`).join('');
  return { contents: source.replace(table, table + added).replace(FACTEUR_ZERO_LU, FACTEUR_ZERO_COMPTE), loader: 'js' };
}

build({
  entryPoints: [process.argv[2]],
  outfile: process.argv[3],
  bundle: true,
  format: 'iife',
  platform: 'neutral',
  mainFields: ['module', 'main'],
  target: 'es2017',
  define: { 'import.meta.url': '"file:///engine.js"' },
  minify: true,
  logLevel: 'error',
  nodePaths: (process.env.NODE_PATH || '').split(path.delimiter).filter(Boolean),
  plugins: [{
    name: 'lazy-mathjs',
    setup(b) {
      b.onResolve({ filter: /^mathjs$/ }, (args) => (args.importer === lazyMathjs ? undefined : { path: lazyMathjs }));
    },
  }, {
    name: 'engine-lookups',
    setup(b) {
      b.onLoad({ filter: /[\\/]@open3cl[\\/]engine[\\/]utils\.js$/ }, lookupsKept);
      b.onLoad({ filter: /[\\/]@open3cl[\\/]engine[\\/]conso\.js$/ }, emissionFactorsCompleted);
    },
  }],
}).catch((e) => {
  process.stderr.write(String(e && e.message || e) + '\n');
  process.exit(1);
});
