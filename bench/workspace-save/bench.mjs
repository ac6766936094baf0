// Workspace save benchmark, in the desktop program's own web view (WebKitGTK's IndexedDB on
// disk). Twenty projects, each embedding a 2.5 MB image (50 MB in all), are saved once; then
// each round renames one project and times
//   - the incremental save (the drafts' flush: one record and the index, one transaction), and
//   - the reference: a full rewrite of the same workspace in the same layout (every record,
//     every image and the index in one transaction, into a database of its own).
// The first round warms up and is not counted. Prints medians and the ratio.
import { existsSync } from 'node:fs';
import { APP, startApp, startDisplay, userDirs, waitFor } from '../../tests/e2e/support/desktop.mjs';

const ROUNDS = Number(process.env.QM_BENCH_ROUNDS || 7);
const PROJECTS = 20;
const IMAGE_CHARS = 2.5 * 1024 * 1024;

if (!existsSync(APP)) {
  console.error(`missing ${APP}: run ./dev build first`);
  process.exit(1);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const SESSION = { accessToken: 'a', refreshToken: 'r', expiresAt: Date.now() + 3_600_000, user: { id: 'bench', name: 'Bench' } };

const SETUP = `const { store, drafts } = window.__QM_WORKSPACE__;
  const head = 'data:image/png;base64,';
  const digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const ks = { o: { a: 0, k: 100 }, r: { a: 0, k: 0 }, p: { a: 0, k: [32, 32, 0] }, a: { a: 0, k: [32, 32, 0] }, s: { a: 0, k: [100, 100, 100] } };
  for (let n = 0; n < ${PROJECTS}; n++) {
    let x = n + 1;
    const body = new Array(${IMAGE_CHARS} - head.length);
    for (let i = 0; i < body.length; i++) { x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0; body[i] = digits[x & 63]; }
    const doc = { v: '5.7.0', nm: 'Project ' + n, fr: 30, ip: 0, op: 30, w: 64, h: 64,
      assets: [{ id: 'img', w: 64, h: 64, u: '', p: head + body.join(''), e: 1 }],
      layers: [{ ty: 1, ind: 1, nm: 'solid', ip: 0, op: 30, st: 0, sw: 64, sh: 64, sc: '#3366ff', ks },
               { ty: 2, ind: 2, nm: 'picture', refId: 'img', ip: 0, op: 30, st: 0, ks }] };
    store.act('openDocumentText', { id: 'p' + n, text: JSON.stringify(doc) });
  }
  // On screen: the first start's empty project.
  store.act('switchProject', { id: store.query('workspace').documents[0].id });
  const saved = await drafts.flush();
  return saved.ok;`;

// One round: one edit, the incremental save, then the full rewrite of the same workspace.
const ROUND = (round) => `const { store, drafts } = window.__QM_WORKSPACE__;
  // The change is a rename of a project that is not the one on screen, so that neither save
  // is timed beside the stage drawing the edited project again.
  const edit = (label) => store.act('renameProject', { id: 'p${round % PROJECTS}', name: label + ${round} });
  // Each save starts on a quiet disk: the database writes the last one's data out in the
  // background, and a save timed during that would be measuring the previous one.
  const settle = () => new Promise((resolve) => setTimeout(resolve, 1500));
  await settle();
  edit('incremental ');
  let t0 = performance.now();
  const saved = await drafts.flush();
  const incremental = performance.now() - t0;
  if (!saved.ok || saved.written.length !== 1) throw new Error('the incremental save wrote ' + JSON.stringify(saved));

  const db = window.__qmBenchDb ??= await new Promise((resolve, reject) => {
    const open = indexedDB.open('bench-full-rewrite', 2);
    open.onupgradeneeded = () => { for (const s of ['workspace', 'images']) open.result.createObjectStore(s); };
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  await settle();
  t0 = performance.now();
  const workspace = store.query('workspace');
  const records = [], images = [];
  for (const { id } of workspace.documents) {
    const listing = store.query('documentImages', { id });
    const stored = {};
    for (const image of listing.images) {
      images.push([id + ':' + image.asset, JSON.parse(store.text('imageData', { id, asset: image.asset }))]);
      stored[image.asset] = image.key;
    }
    records.push([id, JSON.parse(store.text('storageRecord', { id, stored, limit: 250000 })).record]);
  }
  await new Promise((resolve, reject) => {
    const tx = db.transaction(['workspace', 'images'], 'readwrite',);
    for (const [id, record] of records) tx.objectStore('workspace').put(record, 'project:' + id);
    for (const [key, data] of images) tx.objectStore('images').put(data, key);
    tx.objectStore('workspace').put({ revision: ${round}, activeId: workspace.activeId, documents: records.map(([id]) => id), recent: [] }, 'workspace-index');
    tx.oncomplete = resolve;
    tx.onabort = () => reject(tx.error);
  });
  const full = performance.now() - t0;
  return { incremental, full, imageChars: images.reduce((n, [, d]) => n + d.length, 0) };`;

const display = await startDisplay();
const dirs = userDirs();
let app;
try {
  app = await startApp(display, { dirs });
  await app.eval(`localStorage.setItem('quillmote.session', ${JSON.stringify(JSON.stringify(SESSION))});
    setTimeout(() => location.reload(), 0); return true;`);
  await waitFor('the workspace', () => app.eval(`return document.documentElement.dataset.workspace === 'ready' && !!window.__QM_WORKSPACE__`), { timeout: 30000 });
  if (!(await app.eval(SETUP, { timeout: 300000 }))) throw new Error('the first save failed');
  const incremental = [], full = [];
  let imageChars = 0;
  for (let round = 0; round <= ROUNDS; round++) {
    const r = await app.eval(ROUND(round), { timeout: 300000 });
    imageChars = r.imageChars;
    if (round === 0) continue;
    incremental.push(r.incremental);
    full.push(r.full);
  }
  const inc = median(incremental), ref = median(full);
  console.log(`workspace save: ${PROJECTS} projects, ${(imageChars / 1048576).toFixed(1)} MB of images, ${ROUNDS} rounds`);
  console.log(`  incremental save (1 changed project): ${inc.toFixed(2)} ms (median)`);
  console.log(`  full rewrite (reference):             ${ref.toFixed(2)} ms (median)`);
  console.log(`  ratio full / incremental: ${(ref / inc).toFixed(1)}x (goal >= 20x)`);
} finally {
  await app?.stop();
  await display.stop();
  dirs.remove();
}
