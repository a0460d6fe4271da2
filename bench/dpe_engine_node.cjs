// The DPE engine bundle under node, as the floor of the embedded runtime's figures: load time and
// one calculation per observatory XML (after one warm-up pass), in milliseconds, as JSON.
// With a dossier input document (JSON) as third argument, also times dpeCalculer on it (dossierMs).
// Usage: node dpe_engine_node.cjs <bundle.js> <folder> [dossier.json]
// or: node dpe_engine_node.cjs <bundle.js> --lignes: one input document (JSON) per line on
// standard input, the milliseconds of dpeCalculer on it per line on standard output.
const fs = require('fs');
const path = require('path');
const silent = () => {};
console.log = console.info = console.warn = console.error = console.debug = silent;
const source = fs.readFileSync(process.argv[2], 'utf8');
let t = process.hrtime.bigint();
(0, eval)(source);
const loadMs = Number(process.hrtime.bigint() - t) / 1e6;
if (process.argv[3] === '--lignes') {
  require('readline').createInterface({ input: process.stdin }).on('line', (ligne) => {
    t = process.hrtime.bigint();
    try { dpeCalculer(ligne); } catch (e) { /* timed like the others */ }
    process.stdout.write(String(Number(process.hrtime.bigint() - t) / 1e6) + '\n');
  });
  return;
}
const dir = process.argv[3];
const xmls = fs.readdirSync(dir).filter((f) => f.endsWith('.xml')).sort()
  .map((f) => fs.readFileSync(path.join(dir, f), 'utf8'));
const run = (xml) => { try { dpeCalculerXml(xml); } catch (e) { /* counted like the others */ } };
xmls.forEach(run);
const calcMs = xmls.map((xml) => {
  t = process.hrtime.bigint();
  run(xml);
  return Number(process.hrtime.bigint() - t) / 1e6;
});
let dossierMs = [];
if (process.argv[4]) {
  const dossier = fs.readFileSync(process.argv[4], 'utf8');
  dpeCalculer(dossier);
  dossierMs = Array.from({ length: 20 }, () => {
    t = process.hrtime.bigint();
    dpeCalculer(dossier);
    return Number(process.hrtime.bigint() - t) / 1e6;
  });
}
process.stdout.write(JSON.stringify({ loadMs, calcMs, dossierMs }));
