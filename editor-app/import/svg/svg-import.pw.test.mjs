// The SVG parser in Chromium (DOMParser, CSS colours, text metrics): the tree it hands to
// the engine, its refusals of unsafe input, and paste through the store.
import assert from "node:assert/strict";
import { after, describe, test } from "node:test";
import { pageSession } from "../../shell/testing/page-session.mjs";
import { openSvgPage } from "./testing/svg-page.mjs";

const session = pageSession();
let page;
let context;

// Opened by the first test: the session starts its server and browser in its own hook.
async function ready() {
  if (!page) ({ page, context } = await openSvgPage(session.browser, session.server.url()));
  return page;
}
after(async () => context?.close());

const svg = (body, attrs = 'width="100" height="100"') =>
  `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" ${attrs}>${body}</svg>`;

/** Parses in the page: the tree, or { error: key }. */
async function parse(text) {
  return (await ready()).evaluate((text) => {
    try {
      return window.__QM_WORKSPACE__.svg.parseSvg(text);
    } catch (error) {
      return { error: error.key ?? String(error), message: error.message };
    }
  }, text);
}

/** The leaves of a tree in document order. */
function leaves(node, out = []) {
  if (node.k === "g") for (const c of node.children) leaves(c, out);
  else out.push(node);
  return out;
}

const near = (a, b, eps = 1e-9) => a.length === b.length && a.every((v, i) => Math.abs(v - b[i]) <= eps);

describe("SVG parsing", () => {
  test("documents: refused texts and the namespace retry", async () => {
    const cases = [
      ["not XML", "<svg><rect></svg", "导入失败"],
      ["not SVG", "<html xmlns='http://www.w3.org/1999/xhtml'/>", "导入失败"],
      [
        "entity declarations",
        `<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>${svg("<text>&b;</text>")}`,
        "SVG 声明了实体，出于安全原因无法导入",
      ],
      ["only defs", svg("<defs><rect width='5' height='5'/></defs>"), null],
    ];
    for (const [name, text, key] of cases) {
      const tree = await parse(text);
      if (key) assert.equal(tree.error, key, name);
      else assert.equal(tree.root.children.length, 0, name);
    }
    const bare = await parse("<svg width='10' height='10'><rect width='4' height='4' fill='red'/></svg>");
    assert.equal(leaves(bare.root).length, 1, "an svg root without a namespace is read again with it");
    assert.equal(bare.width, 10);
  });

  test("use: cycles are skipped, exponential fan-out is refused", async () => {
    const cycle = await parse(svg("<g id='a'><rect width='5' height='5'/><use href='#a'/></g>"));
    assert.equal(cycle.partial, true);
    assert.equal(leaves(cycle.root).length, 1);
    // Ten levels of ten references each ask for 10^10 elements.
    let defs = "<rect id='l0' width='1' height='1'/>";
    for (let k = 1; k <= 10; k++)
      defs += `<g id='l${k}'>${Array.from({ length: 10 }, () => `<use href='#l${k - 1}'/>`).join("")}</g>`;
    const started = Date.now();
    const bomb = await parse(svg(`<defs>${defs}</defs><use href='#l10'/>`));
    assert.equal(bomb.error, "SVG 中 use 引用展开的元素过多（超过 {0} 个）");
    assert.match(bomb.message, /10000/);
    assert.ok(Date.now() - started < 20_000);
    const fine = await parse(
      svg("<defs><circle id='c' r='2'/></defs><use href='#c' x='10' y='20'/><use xlink:href='#c' x='30'/>"),
    );
    assert.deepEqual(
      leaves(fine.root).map((l) => l.m.slice(4)),
      [
        [10, 20],
        [30, 0],
      ],
    );
  });

  test("styles: sheets with type, class and id selectors, inline styles, inheritance and currentColor", async () => {
    const tree = await parse(
      svg(`<style>rect { fill: #00ff00 } .a { fill: #0000ff; stroke-width: 3 } #b { fill: #ff0000 }</style>
        <rect width="1" height="1"/><rect class="a" width="1" height="1"/><rect class="a" id="b" width="1" height="1"/>
        <rect class="a" width="1" height="1" style="fill: #123456"/><rect width="1" height="1" fill="#abcdef"/>
        <g color="#ff0000" fill="currentColor"><circle r="1" color="#0000ff"/></g>
        <g fill-opacity="0.5" stroke="black"><circle r="1" stroke="inherit" fill-opacity="initial"/></g>`),
    );
    const l = leaves(tree.root);
    const hex = (p) =>
      p && p.c
        ? "#" +
          p.c
            .slice(0, 3)
            .map((v) =>
              Math.round(v * 255)
                .toString(16)
                .padStart(2, "0"),
            )
            .join("")
        : p;
    assert.deepEqual(
      l.map((n) => hex(n.fill)),
      ["#00ff00", "#0000ff", "#ff0000", "#123456", "#00ff00", "#0000ff", "#000000"],
    );
    assert.equal(l[1].strokeWidth, 3);
    assert.deepEqual(hex(l[6].stroke), "#000000");
    assert.equal(l[6].fillOpacity, 1);
    assert.equal(tree.partial, false);
    const unsupported = await parse(svg("<style>g > rect { fill: red }</style><rect width='1' height='1'/>"));
    assert.equal(unsupported.partial, true, "a selector that is not applied marks the import partial");
  });

  test("matrices: transforms, CSS transforms, viewBox and preserveAspectRatio", async () => {
    const cases = [
      [
        "attribute list",
        svg("<rect width='1' height='1' transform='translate(10 20) scale(2)'/>"),
        [2, 0, 0, 2, 10, 20],
      ],
      ["rotate about a point", svg("<rect width='1' height='1' transform='rotate(90 10 10)'/>"), [0, 1, -1, 0, 20, 0]],
      [
        "CSS transform wins",
        svg(
          "<rect width='1' height='1' transform='scale(5)' style='transform: translate(3px, 4px) rotate(0.25turn)'/>",
        ),
        [0, 1, -1, 0, 3, 4],
      ],
      [
        "viewBox 100x50 into 200x100",
        svg("<rect width='1' height='1'/>", "viewBox='0 0 100 50' width='200' height='100'"),
        [2, 0, 0, 2, 0, 0],
      ],
      [
        "meet, centred",
        svg("<rect width='1' height='1'/>", "viewBox='0 0 10 10' width='200' height='100'"),
        [10, 0, 0, 10, 50, 0],
      ],
      [
        "xMaxYMin meet",
        svg(
          "<rect width='1' height='1'/>",
          "viewBox='0 0 10 10' width='200' height='100' preserveAspectRatio='xMaxYMin meet'",
        ),
        [10, 0, 0, 10, 100, 0],
      ],
      [
        "xMinYMax slice",
        svg(
          "<rect width='1' height='1'/>",
          "viewBox='0 0 10 20' width='100' height='100' preserveAspectRatio='xMinYMax slice'",
        ),
        [10, 0, 0, 10, 0, -100],
      ],
      [
        "none with an origin",
        svg("<rect width='1' height='1'/>", "viewBox='5 5 10 20' width='100' height='100' preserveAspectRatio='none'"),
        [10, 0, 0, 5, -50, -25],
      ],
      [
        "nested svg",
        svg("<svg x='10' y='10' width='20' height='20' viewBox='0 0 2 2'><rect width='1' height='1'/></svg>"),
        [10, 0, 0, 10, 10, 10],
      ],
    ];
    for (const [name, text, m] of cases) {
      const [leaf] = leaves((await parse(text)).root);
      assert.ok(near(leaf.m, m), `${name}: ${leaf.m}`);
    }
  });

  test("geometry: units, primitives and absolute segments", async () => {
    const tree = await parse(
      svg(`<rect x="1in" y="10%" width="2.54cm" height="1em" rx="200" style="font-size: 20px"/>
        <circle cx="5" cy="5" r="0"/><ellipse cx="5" cy="5" rx="4"/>
        <path d="m10 10 h5 v5 z m20 0 q5 5 10 0 t10 0 a5 5 0 0 1 10 0"/><path d="M 0 0 L oops"/>`),
    );
    const [rect, ellipse, path] = leaves(tree.root);
    assert.deepEqual(
      rect.prim,
      { t: "rc", x: 96, y: 10, w: 96, h: 20, rx: 48, ry: 10 },
      "a missing radius equals the other, each clamped to half its side",
    );
    assert.deepEqual(ellipse.prim, { t: "el", cx: 5, cy: 5, rx: 4, ry: 4 });
    const commands = path.d.map((s) => s[0]).join("");
    assert.match(commands, /^MHVZMQQC+$/, commands);
    assert.deepEqual(path.d[4], ["M", 30, 10]);
    assert.deepEqual(path.d[6], ["Q", 45, 5, 50, 10], "T expanded to Q");
    assert.equal(tree.partial, true, "the path with a syntax error is rejected");
  });

  test("gradients, clip paths, masks and text runs", async () => {
    const tree = await parse(
      svg(`<defs><linearGradient id="base"><stop offset="0" stop-color="red"/><stop offset="2" stop-color="blue" stop-opacity="0.5"/></linearGradient>
          <linearGradient id="g" href="#base" gradientTransform="rotate(90)" spreadMethod="reflect"/>
          <clipPath id="c"><circle cx="5" cy="5" r="5"/></clipPath><mask id="m"><rect width="5" height="5" fill="white"/></mask>
          <mask id="grey"><rect width="5" height="5" fill="grey"/></mask></defs>
        <rect width="10" height="10" fill="url(#g)" clip-path="url(#c)"/><rect width="1" height="1" mask="url(#m)"/>
        <rect width="1" height="1" mask="url(#grey)" filter="url(#f)"/>
        <text x="10" y="20" font-size="20" font-family="'Noto Sans', sans-serif" font-weight="bold">A<tspan x="10" dy="24">B</tspan></text>`),
    );
    const g = tree.gradients.g;
    assert.equal(g.stops.length, 2, "stops from the referenced gradient");
    assert.equal(g.stops[1].o, 1);
    assert.equal(g.stops[1].c[3], 0.5);
    assert.ok(near(g.m, [0, 1, -1, 0, 0, 0], 1e-12));
    assert.equal(g.spread, true);
    const [clipped, masked, grey, text] = leaves(tree.root);
    assert.equal(tree.clips[clipped.clips[0]].ok, true);
    assert.equal(tree.clips[masked.clips[0]].mask, true);
    assert.equal(tree.clips[masked.clips[0]].ok, true);
    assert.equal(tree.clips[grey.clips[0]].ok, false, "a mask that is not opaque white is not mapped");
    assert.equal(tree.partial, true, "filter");
    assert.equal(text.k, "t");
    assert.deepEqual(
      text.runs.map((r) => [r.text, r.x, r.y, r.newGroup]),
      [
        ["A", 10, 20, true],
        ["B", 10, 44, true],
      ],
    );
    assert.equal(text.runs[0].family, "Noto Sans");
    assert.equal(text.runs[0].weight, 700);
    assert.ok(text.runs[0].width > 5 && text.runs[0].width < 20, `measured ${text.runs[0].width}`);
  });
});

describe("SVG paste through the store", () => {
  test("layers on top in one undo step, the partial notice, and the two failures", async () => {
    const result = await page.evaluate(
      (texts) => {
        const { store, svg } = window.__QM_WORKSPACE__;
        const before = store.query("layers").length;
        const pasted = svg.pasteSvg(store, texts.good, "art.svg");
        const after = store.query("layers");
        const notice = store.query("state").notice;
        store.act("undo", {});
        const undone = store.query("layers").length;
        const failures = [texts.empty, texts.broken].map((t) => {
          try {
            svg.pasteSvg(store, t, "x.svg");
            return "no error";
          } catch (error) {
            return error.key;
          }
        });
        const partial = svg.pasteSvg(store, texts.partial, "y.svg");
        const partialNotice = store.query("state").notice;
        store.act("undo", {});
        return {
          before,
          pasted,
          after: after.length,
          name: after[0]?.name ?? after[0]?.nm,
          notice,
          undone,
          failures,
          partial,
          partialNotice,
        };
      },
      {
        good: svg("<rect width='10' height='10' fill='red'/><circle cx='50' cy='50' r='10' fill='blue'/>"),
        empty: svg("<defs><rect width='1' height='1'/></defs>"),
        broken: "<svg",
        partial: svg(
          "<g opacity='0.5'><rect width='1' height='1' fill='red'/><rect width='1' height='1' clip-path='url(#nothing)'/></g>",
        ),
      },
    );
    assert.equal(result.pasted.layerIds.length, 1);
    assert.equal(result.pasted.partial, false);
    assert.equal(result.after, result.before + 1);
    assert.equal(result.undone, result.before);
    assert.deepEqual(result.failures, ["SVG 中没有可导入的内容", "导入失败"]);
    assert.equal(result.partial.partial, true);
    assert.match(JSON.stringify(result.partialNotice), /SVG 已部分导入/);
    assert.match(JSON.stringify(result.notice), /已粘贴图层/);
  });
});

describe("SVG from the system clipboard and from drops", () => {
  test("a paste event with SVG text and a dropped SVG file both become layers", async () => {
    const p = await ready();
    const result = await p.evaluate(async (text) => {
      const { store } = window.__QM_WORKSPACE__;
      const count = () => store.query("layers").length;
      const settle = () => new Promise((resolve) => setTimeout(resolve, 200));
      const before = count();
      const pasteData = new DataTransfer();
      pasteData.setData("text/plain", text);
      document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: pasteData, bubbles: true }));
      await settle();
      const afterPaste = count();
      const pastedName = store.query("layers")[0];
      const dropData = new DataTransfer();
      dropData.items.add(new File([text], "drawing.svg", { type: "image/svg+xml" }));
      const at = document.querySelector("canvas")?.getBoundingClientRect() ?? { left: 10, top: 10 };
      window.dispatchEvent(
        new DragEvent("drop", {
          dataTransfer: dropData,
          clientX: at.left + 5,
          clientY: at.top + 5,
          bubbles: true,
          cancelable: true,
        }),
      );
      await settle();
      const afterDrop = count();
      const broken = new DataTransfer();
      broken.setData("text/plain", "<svg><oops</svg>");
      document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: broken, bubbles: true }));
      await settle();
      return { before, afterPaste, afterDrop, afterBroken: count(), notice: store.query("state").notice, pastedName };
    }, svg("<rect width='10' height='10' fill='red'/>"));
    assert.equal(result.afterPaste, result.before + 1, "pasted");
    assert.equal(result.afterDrop, result.afterPaste + 1, "dropped");
    assert.equal(result.afterBroken, result.afterDrop, "unreadable SVG adds nothing");
    assert.match(JSON.stringify(result.notice), /导入失败/);
  });
});
