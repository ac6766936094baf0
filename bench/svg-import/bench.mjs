// SVG import cost: the whole paste of a 5,000-path SVG (the page's parse into the tree, the
// engine's layer build and the commit) beside the floor any importer pays on the same file,
// DOMParser plus svgpath's abs().unshort().unarc() over every path, in the same page.
// "x parse" = import / parse alone (median of the runs); goal: at most 3x.
import { launchChromium } from '../../editor-app/shell/testing/browser.mjs';
import { startPageServer } from '../../editor-app/shell/testing/page-server.mjs';
import { openSvgPage } from '../../editor-app/import/svg/testing/svg-page.mjs';

const PATHS = 5000;
const RUNS = Number(process.env.QM_BENCH_RUNS ?? 7);

/** A deterministic drawing: curves, arcs, lines and closed shapes with fills, strokes and groups. */
function drawing(count) {
  let seed = 1;
  const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647) * 500;
  const colours = ['#e33', '#3a6', '#36c', '#fa0', '#639', '#0aa'];
  const parts = [];
  for (let k = 0; k < count; k++) {
    if (k % 100 === 0)
      parts.push(k ? '</g>' : '', `<g transform="translate(${(k / 100) % 7} ${(k / 100) % 5}) rotate(${k % 13})">`);
    const x = rnd().toFixed(1);
    const y = rnd().toFixed(1);
    const d =
      `M${x} ${y}c${(rnd() / 20).toFixed(1)} -10 20 -${(rnd() / 25).toFixed(1)} 30 0s20 10 30 0` +
      `l${(rnd() / 50).toFixed(1)} 15q-10 10 -20 5a8 8 0 0 1 -16 0h-12v-8z`;
    const fill = colours[k % colours.length];
    parts.push(
      k % 3 === 0
        ? `<path d="${d}" fill="${fill}" stroke="#222" stroke-width="1.5"/>`
        : `<path d="${d}" fill="${fill}" fill-opacity="0.8"/>`,
    );
  }
  parts.push('</g>');
  return `<svg xmlns="http://www.w3.org/2000/svg" width="520" height="520">${parts.join('')}</svg>`;
}

const text = drawing(PATHS);
const server = await startPageServer();
const browser = await launchChromium();
try {
  const { context, page } = await openSvgPage(browser, server.url());
  const result = await page.evaluate(
    ({ text, runs }) => {
      const { store, svg } = window.__QM_WORKSPACE__;
      const parseAlone = () => {
        const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
        let segments = 0;
        for (const el of Array.from(doc.getElementsByTagName('path'))) {
          svg
            .svgpath(el.getAttribute('d') ?? '')
            .abs()
            .unshort()
            .unarc()
            .iterate(() => void segments++);
        }
        return segments;
      };
      const importAll = () => {
        const { layerIds } = svg.pasteSvg(store, text, 'bench.svg');
        return layerIds.length;
      };
      const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
      const parse = [];
      const imports = [];
      let layers = 0;
      // Warm-up, then alternate so both meet the same page state.
      parseAlone();
      importAll();
      store.act('undo', {});
      for (let k = 0; k < runs; k++) {
        let t = performance.now();
        parseAlone();
        parse.push(performance.now() - t);
        t = performance.now();
        layers = importAll();
        imports.push(performance.now() - t);
        store.act('undo', {});
      }
      return { parse: median(parse), imports: median(imports), layers };
    },
    { text, runs: RUNS },
  );
  console.log(`SVG import of ${PATHS} paths (${(text.length / 1024).toFixed(0)} KB), median of ${RUNS}, Chromium`);
  console.log('                          ms');
  console.log(`DOMParser + svgpath  ${result.parse.toFixed(1).padStart(10)}`);
  console.log(`import (${result.layers} layer)  ${result.imports.toFixed(1).padStart(10)}`);
  console.log(`x parse              ${(result.imports / result.parse).toFixed(2).padStart(10)}   (goal: at most 3)`);
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
