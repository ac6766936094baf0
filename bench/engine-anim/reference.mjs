// The same evaluation written in plain JavaScript, as the reference the
// engine is measured against: value at a frame (eased, hold, spatial with an
// arc-length cache), path at a frame, and the path hit test.

function handleNumber(handle, axis, dim, fallback) {
  const list = handle?.[axis];
  if (typeof list === 'number') return list;
  if (Array.isArray(list) && list.length) {
    const entry = dim < list.length ? list[dim] : list[0];
    if (typeof entry === 'number') return entry;
  }
  return fallback;
}

const axisB = (u, a, b) => {
  const v = 1 - u;
  return 3 * v * v * u * a + 3 * v * u * u * b + u * u * u;
};

export function easedProgress(p, key, dim) {
  if (key.i == null || key.o == null) return p;
  const x1 = handleNumber(key.o, 'x', dim, 0), y1 = handleNumber(key.o, 'y', dim, 0);
  const x2 = handleNumber(key.i, 'x', dim, 1), y2 = handleNumber(key.i, 'y', dim, 1);
  let lo = 0, hi = 1;
  for (let k = 0; k < 20; k++) {
    const mid = (lo + hi) / 2;
    if (axisB(mid, x1, x2) < p) lo = mid; else hi = mid;
  }
  return axisB((lo + hi) / 2, y1, y2);
}

const isKeyList = (k) => Array.isArray(k) && k.every((x) => x && typeof x === 'object' && !Array.isArray(x));
const time = (key) => (Number.isFinite(key.t) ? key.t : 0);

function segmentIndex(keys, frame) {
  for (let k = 0; k + 1 < keys.length; k++) if (time(keys[k + 1]) > frame) return k;
  return keys.length - 1;
}

const arcCache = new WeakMap();
function arcTable(key, s, end, to, ti) {
  const cached = arcCache.get(key);
  if (cached && cached.s === s && cached.end === end && cached.to === to && cached.ti === ti) return cached;
  const n = s.length;
  const p1 = s.map((v, d) => v + (to[d] ?? 0));
  const p2 = s.map((v, d) => (end[d] ?? v) + (ti[d] ?? 0));
  const p3 = s.map((v, d) => end[d] ?? v);
  const at = (t) => {
    const u = 1 - t, a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
    const out = new Array(n);
    for (let d = 0; d < n; d++) out[d] = a * s[d] + b * p1[d] + c * p2[d] + e * p3[d];
    return out;
  };
  const cum = new Float64Array(65);
  let prev = s, total = 0;
  for (let k = 1; k <= 64; k++) {
    const cur = at(k / 64);
    let sq = 0;
    for (let d = 0; d < n; d++) sq += (cur[d] - prev[d]) ** 2;
    total += Math.sqrt(sq);
    cum[k] = total;
    prev = cur;
  }
  const entry = { s, end, to, ti, cum, at };
  arcCache.set(key, entry);
  return entry;
}

export function valueAtFrame(property, frame) {
  if (!property || typeof property !== 'object') return [0];
  const k = property.k;
  if (!property.a || !isKeyList(k)) return Array.isArray(k) ? k : [k];
  if (!k.length) return [0];
  const idx = segmentIndex(k, frame);
  const key = k[idx];
  const t = time(key);
  if (idx + 1 >= k.length || key.h || frame <= t) return key.s.slice();
  const next = k[idx + 1];
  const p = Math.min(1, Math.max(0, (frame - t) / (time(next) - t)));
  const s = key.s;
  if (Array.isArray(key.to) || Array.isArray(key.ti)) {
    const q = easedProgress(p, key, 0);
    const end = next.s;
    if (q <= 0) return s.slice();
    if (q >= 1) return end.slice();
    const table = arcTable(key, s, end, key.to ?? [], key.ti ?? []);
    const target = q * table.cum[64];
    let index = 0;
    while (index < 64 && table.cum[index] < target) index++;
    if (index === 0) return table.at(0);
    const before = table.cum[index - 1], span = table.cum[index] - before;
    return table.at((index - 1 + (span > 0 ? (target - before) / span : 0)) / 64);
  }
  const end = key.e ?? next.s;
  return s.map((v, d) => (d < end.length ? v + (end[d] - v) * easedProgress(p, key, d) : v));
}

const pathMemo = new WeakMap();
function readPath(value) {
  const o = Array.isArray(value) && value.length === 1 ? value[0] : value;
  if (!o || typeof o !== 'object') return null;
  if (pathMemo.has(o)) return pathMemo.get(o);
  const ok = ['v', 'i', 'o'].every((f) => Array.isArray(o[f]) && o[f].every((p) => Array.isArray(p) && Number.isFinite(p[0]) && Number.isFinite(p[1])));
  const n = ok ? o.v.length : 0;
  const path = ok && o.i.length === n && o.o.length === n && n >= 2 && n <= 2000 ? { v: o.v, i: o.i, o: o.o, c: o.c ?? true } : null;
  pathMemo.set(o, path);
  return path;
}

export function pathAtFrame(property, frame) {
  if (!property.a || !isKeyList(property.k)) return readPath(property.k);
  const keys = property.k;
  const starts = [], ends = [];
  for (const key of keys) {
    const s = readPath(key.s);
    if (!s) return null;
    const e = key.e != null ? readPath(key.e) : null;
    if (key.e != null && !e) return null;
    if (s.v.length !== starts[0]?.v.length && starts.length) return null;
    starts.push(s);
    ends.push(e);
  }
  const n = keys.length;
  const copy = (p) => ({ i: p.i.map((x) => x.slice()), o: p.o.map((x) => x.slice()), v: p.v.map((x) => x.slice()), c: p.c });
  if (frame <= time(keys[0])) return copy(starts[0]);
  if (frame >= time(keys[n - 1])) return copy(starts[n - 1]);
  let k = 0;
  while (k + 1 < n && !(time(keys[k]) <= frame && frame < time(keys[k + 1]))) k++;
  const key = keys[k];
  if (key.h) return copy(starts[k]);
  const a = starts[k], b = ends[k] ?? starts[k + 1];
  const perVertex = ['o', 'i'].some((side) => ['x', 'y'].some((axis) => Array.isArray(key[side]?.[axis]) && key[side][axis].length > 1));
  const progress = (dim) => {
    const t = time(key);
    if (frame <= t || key.h) return 0;
    return easedProgress(Math.min(1, Math.max(0, (frame - t) / Math.max(1e-9, time(keys[k + 1]) - t))), key, dim);
  };
  const shared = progress(0);
  const lerp = (x, y, p) => [x[0] + (y[0] - x[0]) * p, x[1] + (y[1] - x[1]) * p];
  const out = { i: [], o: [], v: [], c: a.c };
  for (let j = 0; j < a.v.length; j++) {
    const p = perVertex ? progress(j) : shared;
    out.i.push(lerp(a.i[j], b.i[j], p));
    out.o.push(lerp(a.o[j], b.o[j], p));
    out.v.push(lerp(a.v[j], b.v[j], p));
  }
  return out;
}

let buffer = new Float64Array(0);
function sample(path) {
  const n = path.v.length;
  if (buffer.length < n * 32 + 2) buffer = new Float64Array(n * 32 + 2);
  let used = 0;
  const segments = path.c ? n : n - 1;
  for (let k = 0; k < segments; k++) {
    const e = k + 1 < n ? k + 1 : 0;
    const [x0, y0] = path.v[k], [x3, y3] = path.v[e];
    const [ox, oy] = path.o[k], [ix, iy] = path.i[e];
    if (ox === 0 && oy === 0 && ix === 0 && iy === 0) {
      buffer[used++] = x0;
      buffer[used++] = y0;
      continue;
    }
    const x1 = x0 + ox, y1 = y0 + oy, x2 = x3 + ix, y2 = y3 + iy;
    for (let s = 0; s < 16; s++) {
      const t = s / 16, u = 1 - t, a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      buffer[used++] = a * x0 + b * x1 + c * x2 + d * x3;
      buffer[used++] = a * y0 + b * y1 + c * y2 + d * y3;
    }
  }
  if (!path.c) {
    buffer[used++] = path.v[n - 1][0];
    buffer[used++] = path.v[n - 1][1];
  }
  return used / 2;
}

function nearSegment(px, py, ax, ay, bx, by, tol) {
  if ((ax < px - tol && bx < px - tol) || (ax > px + tol && bx > px + tol) || (ay < py - tol && by < py - tol) || (ay > py + tol && by > py + tol)) return false;
  const abx = bx - ax, aby = by - ay, len2 = abx * abx + aby * aby;
  let t = len2 > 0 ? ((px - ax) * abx + (py - ay) * aby) / len2 : 0;
  t = Math.min(1, Math.max(0, t));
  const dx = px - (ax + abx * t), dy = py - (ay + aby * t), d2 = dx * dx + dy * dy, tol2 = tol * tol;
  if (tol2 > 2.2250738585072014e-308 && Math.abs(d2 - tol2) <= 8 * Number.EPSILON * tol2) return Math.sqrt(d2) < tol;
  return d2 <= tol2;
}

// geometry: { transform: { position, anchor, scale, rotation }, path, strokeRadius }
export function hitTestPath(g, point, tolerance = 7) {
  const t = g.transform;
  const th = (-(t.rotation ?? 0) * Math.PI) / 180;
  const dx = point.x - t.position.x, dy = point.y - t.position.y;
  const rx = dx * Math.cos(th) - dy * Math.sin(th), ry = dx * Math.sin(th) + dy * Math.cos(th);
  const sx = t.scale?.x ?? 1, sy = t.scale?.y ?? 1;
  const x = rx / sx + (t.anchor?.x ?? 0), y = ry / sy + (t.anchor?.y ?? 0);
  const path = readPath(g.path);
  if (!path) return false;
  const tol = Math.max(g.strokeRadius ?? 0, tolerance / Math.min(Math.abs(sx), Math.abs(sy)));
  if (!g.bounds) {
    const count = sample(path);
    let l = Infinity, tp = Infinity, r = -Infinity, b = -Infinity;
    for (let k = 0; k < count; k++) {
      l = Math.min(l, buffer[2 * k]); r = Math.max(r, buffer[2 * k]);
      tp = Math.min(tp, buffer[2 * k + 1]); b = Math.max(b, buffer[2 * k + 1]);
    }
    g.bounds = { l, tp, r, b };
  }
  const { l, tp, r, b } = g.bounds;
  if (x < l - tol || x > r + tol || y < tp - tol || y > b + tol) return false;
  const count = sample(path);
  if (path.c) {
    let inside = false;
    for (let k = 0, j = count - 1; k < count; j = k++) {
      const yk = buffer[2 * k + 1], yj = buffer[2 * j + 1];
      if ((yk > y) !== (yj > y)) {
        const xk = buffer[2 * k], xj = buffer[2 * j];
        if (x < xk + ((y - yk) * (xj - xk)) / (yj - yk)) inside = !inside;
      }
    }
    if (inside) return true;
  }
  for (let k = 0; k + 1 < count; k++) if (nearSegment(x, y, buffer[2 * k], buffer[2 * k + 1], buffer[2 * k + 2], buffer[2 * k + 3], tol)) return true;
  return path.c && count > 1 && nearSegment(x, y, buffer[2 * count - 2], buffer[2 * count - 1], buffer[0], buffer[1], tol);
}
