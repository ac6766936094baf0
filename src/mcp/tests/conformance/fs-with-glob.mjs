// node:fs as the conformance suite expects it: Node 22 added fs.globSync, this machine runs
// Node 20. Only the simple patterns the suite uses ("**/name" and plain names) are supported.
import fs from 'node:fs';
import path from 'node:path';
export * from 'node:fs';
export default fs;

export function globSync(pattern, options = {}) {
  const cwd = options.cwd ?? process.cwd();
  const patterns = Array.isArray(pattern) ? pattern : [pattern];
  const out = [];
  for (const p of patterns) {
    const deep = p.startsWith('**/');
    const name = deep ? p.slice(3) : p;
    const walk = (dir, rel) => {
      let entries = [];
      try {
        entries = fs.readdirSync(dir, { withFileTypes: true });
      } catch {
        return;
      }
      for (const e of entries) {
        const r = rel ? path.join(rel, e.name) : e.name;
        if (e.isDirectory() && deep) walk(path.join(dir, e.name), r);
        else if (e.name === name) out.push(r);
      }
    };
    walk(cwd, '');
  }
  return out;
}
