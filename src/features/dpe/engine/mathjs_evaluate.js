// The engine evaluates a boiler's small formulas ("84+2*log10(Pn)", "4%") with mathjs's default
// instance, which builds all of mathjs's few hundred functions, for every type, as the script loads
// (most of the engine's load time). Here each function is built on first use, for plain numbers:
// tens of milliseconds instead of seconds. A formula whose value is no finite number there (a
// negative power's root, which mathjs makes complex) is evaluated again by a full instance, so every
// value is the default instance's own.
import { create, all } from 'mathjs';
import { create as createForNumbers, all as allForNumbers } from 'mathjs/number';

const numbers = createForNumbers(allForNumbers);
let full = null;

export function evaluate(expression, scope) {
  try {
    const value = numbers.evaluate(expression, scope);
    if (Number.isFinite(value)) return value;
  } catch (e) {
    // the full instance decides
  }
  if (!full) full = create(all);
  return full.evaluate(expression, scope);
}
