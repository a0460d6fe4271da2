// Bundles our glue and the 3CL engine into one script (esbuild), the engine's `mathjs` taken from
// mathjs_evaluate.js. Usage: node build.cjs <entry.js> <out.js>, with NODE_PATH at node_modules.
const path = require('path');
const { build } = require('esbuild');

const lazyMathjs = path.join(__dirname, 'mathjs_evaluate.js');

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
  }],
}).catch(() => process.exit(1));
