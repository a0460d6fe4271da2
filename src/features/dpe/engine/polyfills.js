// What the 3CL engine and its libraries use and Qt's JavaScript runtime lacks. Each piece is
// defined only when missing, so the same bundle runs unchanged under node.
/* eslint-disable no-extend-native */
const root = Function('return this')();

function define(target, name, value) {
  if (typeof target[name] === 'undefined') {
    Object.defineProperty(target, name, { value, writable: true, configurable: true, enumerable: false });
  }
}

define(root, 'globalThis', root);

// The runtime's own console writes to the application log; the engine's diagnostics stay silent.
if (typeof root.console === 'undefined' || !root.console.log) {
  const silent = function () {};
  define(root, 'console', {
    log: silent, info: silent, warn: silent, error: silent, debug: silent, trace: silent,
    time: silent, timeEnd: silent, table: silent, group: silent, groupEnd: silent, assert: silent
  });
}

// Enough of URL for "new URL(import.meta.url).pathname".
define(root, 'URL', function URL(href) {
  const text = String(href);
  const match = /^([a-z][a-z0-9+.-]*:)(\/\/[^/?#]*)?([^?#]*)(\?[^#]*)?(#.*)?$/i.exec(text) || [];
  this.href = text;
  this.protocol = match[1] || '';
  this.host = (match[2] || '').slice(2);
  this.hostname = this.host;
  this.pathname = match[3] || '/';
  this.search = match[4] || '';
  this.hash = match[5] || '';
  this.toString = function () { return text; };
});

// Reached only by number-type checks of the maths library; plain numbers stand in.
define(root, 'BigInt', function BigInt(value) { return Number(value); });

define(String.prototype, 'trimStart', function trimStart() { return String(this).replace(/^\s+/, ''); });
define(String.prototype, 'trimEnd', function trimEnd() { return String(this).replace(/\s+$/, ''); });
define(String.prototype, 'replaceAll', function replaceAll(search, replacement) {
  if (search instanceof RegExp) return String(this).replace(search, replacement);
  return String(this).split(String(search)).join(
    typeof replacement === 'function' ? replacement(String(search)) : String(replacement));
});

define(Object, 'fromEntries', function fromEntries(entries) {
  const out = {};
  for (const [key, value] of entries) out[key] = value;
  return out;
});
define(Object, 'hasOwn', function hasOwn(object, key) {
  return Object.prototype.hasOwnProperty.call(object, key);
});

define(Array.prototype, 'flat', function flat(depth) {
  const d = depth === undefined ? 1 : Number(depth);
  const out = [];
  (function walk(list, level) {
    for (let i = 0; i < list.length; i++) {
      if (Array.isArray(list[i]) && level > 0) walk(list[i], level - 1);
      else if (i in list) out.push(list[i]);
    }
  })(this, d);
  return out;
});
define(Array.prototype, 'flatMap', function flatMap(fn, thisArg) {
  return Array.prototype.map.call(this, fn, thisArg).flat(1);
});
define(Array.prototype, 'at', function at(index) {
  const i = Math.trunc(index) || 0;
  return this[i < 0 ? this.length + i : i];
});

// The engine clones plain data only.
define(root, 'structuredClone', function structuredClone(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
});

// The coefficient tables are looked up by texts such as "0,75 <", made with
// toLocaleString(undefined, {minimumFractionDigits: 2, ...}); Qt's runtime ignores those options.
const probe = (1).toLocaleString(undefined, { minimumFractionDigits: 2, useGrouping: false });
if (probe !== '1.00' && probe !== '1,00') {
  const nativeToLocaleString = Number.prototype.toLocaleString;
  Object.defineProperty(Number.prototype, 'toLocaleString', {
    value: function toLocaleString(locales, options) {
      if (!options) return nativeToLocaleString.call(this, locales);
      const min = options.minimumFractionDigits === undefined ? 0 : options.minimumFractionDigits;
      const max = Math.max(options.maximumFractionDigits === undefined ? 3 : options.maximumFractionDigits, min);
      let s = Number(this).toFixed(max);
      if (max > min) s = s.replace(new RegExp('0{1,' + (max - min) + '}$'), '').replace(/\.$/, '');
      return s;
    },
    writable: true,
    configurable: true
  });
}

// The method's tables are searched with String.prototype.match(text), which builds a new regular
// expression for every row read; Qt's runtime compiles each one again. The same patterns come
// back all the time: compile each once. Without flags a regular expression keeps no state.
const nativeMatch = String.prototype.match;
const compiledPatterns = new Map();
Object.defineProperty(String.prototype, 'match', {
  value: function match(pattern) {
    if (typeof pattern !== 'string') return nativeMatch.apply(this, arguments);
    let re = compiledPatterns.get(pattern);
    if (!re) {
      re = new RegExp(pattern);
      compiledPatterns.set(pattern, re);
    }
    return nativeMatch.call(this, re);
  },
  writable: true,
  configurable: true
});

