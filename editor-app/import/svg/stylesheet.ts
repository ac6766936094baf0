// `<style>` sheets with simple selectors: type, class, id, `*` and compounds of them
// (`rect.a#b`), in comma lists. Anything else (combinators, pseudo-classes, attribute
// selectors, at-rules) is not applied and marks the import partial.

interface Compound {
  tag?: string;
  id?: string;
  classes: string[];
}

interface Rule {
  selector: Compound;
  specificity: number;
  order: number;
  important: boolean;
  decls: Map<string, string>;
}

const SIMPLE = /^(\*|[a-zA-Z][\w-]*)?((?:[.#][\w-]+)*)$/;

function compound(text: string): Compound | null {
  const m = SIMPLE.exec(text);
  if (!m || text === "") return null;
  const out: Compound = { classes: [] };
  if (m[1] && m[1] !== "*") out.tag = m[1];
  for (const part of m[2].match(/[.#][\w-]+/g) ?? []) {
    if (part[0] === ".") out.classes.push(part.slice(1));
    else if (out.id !== undefined) return null;
    else out.id = part.slice(1);
  }
  return out;
}

function specificity(c: Compound): number {
  return (c.id ? 10000 : 0) + c.classes.length * 100 + (c.tag ? 1 : 0);
}

/** Declarations of a `style` attribute or rule body, `!important` split off. */
export function declarations(text: string): { normal: Map<string, string>; important: Map<string, string> } {
  const normal = new Map<string, string>();
  const important = new Map<string, string>();
  for (const decl of text.split(";")) {
    const colon = decl.indexOf(":");
    if (colon < 0) continue;
    const name = decl.slice(0, colon).trim().toLowerCase();
    let value = decl.slice(colon + 1).trim();
    if (!name || !value) continue;
    const imp = /!\s*important\s*$/i.exec(value);
    if (imp) value = value.slice(0, imp.index).trim();
    (imp ? important : normal).set(name, value);
  }
  return { normal, important };
}

export class StyleSheet {
  private rules: Rule[] = [];
  /** Something in the sheets could not be applied. */
  unsupported = false;

  add(text: string): void {
    const css = text.replace(/\/\*[\s\S]*?\*\//g, "");
    let pos = 0;
    while (pos < css.length) {
      const open = css.indexOf("{", pos);
      if (open < 0) break;
      const prelude = css.slice(pos, open).trim();
      if (prelude.startsWith("@")) {
        // At-rules (media queries, font faces, keyframes) are skipped with their block.
        this.unsupported = this.unsupported || !/^@(font-face|charset|import)/i.test(prelude);
        let depth = 1;
        let k = open + 1;
        for (; k < css.length && depth > 0; k++) depth += css[k] === "{" ? 1 : css[k] === "}" ? -1 : 0;
        pos = k;
        continue;
      }
      const close = css.indexOf("}", open);
      const body = css.slice(open + 1, close < 0 ? css.length : close);
      pos = close < 0 ? css.length : close + 1;
      const { normal, important } = declarations(body);
      for (const sel of prelude.split(",")) {
        const c = compound(sel.trim());
        if (!c) {
          this.unsupported = true;
          continue;
        }
        const base = { selector: c, specificity: specificity(c), order: this.rules.length };
        if (normal.size) this.rules.push({ ...base, important: false, decls: normal });
        if (important.size) this.rules.push({ ...base, order: this.rules.length, important: true, decls: important });
      }
    }
    this.rules.sort((a, b) => a.specificity - b.specificity || a.order - b.order);
  }

  get empty(): boolean {
    return this.rules.length === 0;
  }

  /** The sheet's values for an element, later (stronger) rules winning. */
  match(el: Element, important: boolean): Map<string, string> | null {
    let out: Map<string, string> | null = null;
    for (const rule of this.rules) {
      if (rule.important !== important || !matches(rule.selector, el)) continue;
      out ??= new Map();
      for (const [k, v] of rule.decls) out.set(k, v);
    }
    return out;
  }
}

function matches(c: Compound, el: Element): boolean {
  if (c.tag && c.tag !== el.localName) return false;
  if (c.id !== undefined && el.getAttribute("id") !== c.id) return false;
  if (c.classes.length) {
    const list = el.classList;
    for (const name of c.classes) if (!list.contains(name)) return false;
  }
  return true;
}
