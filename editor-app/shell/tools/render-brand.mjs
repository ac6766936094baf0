#!/usr/bin/env node
// Renders the raster brand images (the e-mail symbol and the link preview card) from the
// committed SVG symbol and the page's own fonts. Run it after changing the symbol:
//   node editor-app/shell/tools/render-brand.mjs
// The PNGs are committed; the build only copies them.

import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "../testing/browser.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const brand = path.join(root, "assets/brand");
const symbol = readFileSync(path.join(brand, "quillmote-symbol.svg"), "utf8");
const font = (file) => readFileSync(path.join(root, "assets/fonts", file)).toString("base64");

const fonts = `
  @font-face { font-family: "Manrope"; font-weight: 700; src: url(data:font/woff2;base64,${font("manrope-latin-700-normal.woff2")}) format("woff2"); }
  @font-face { font-family: "DM Sans"; font-weight: 400; src: url(data:font/woff2;base64,${font("dm-sans-latin-400-normal.woff2")}) format("woff2"); }
  html, body { margin: 0; background: transparent; }
`;

const emailSymbol = `<style>${fonts} svg { display: block; width: 128px; height: 128px; }</style>${symbol}`;

const ogCard = `<style>${fonts}
  body { width: 1200px; height: 630px; background: #101010; overflow: hidden; }
  .card { position: relative; width: 1200px; height: 630px; display: flex; flex-direction: column;
          justify-content: center; padding: 0 110px; box-sizing: border-box;
          background: radial-gradient(ellipse 55% 70% at 88% 50%, rgba(61,139,255,0.28), transparent 70%),
                      radial-gradient(ellipse 40% 50% at 10% 100%, rgba(61,139,255,0.10), transparent 70%), #101010; }
  .mark svg { width: 132px; height: 132px; display: block; margin-bottom: 44px; }
  h1 { margin: 0; font: 700 88px/1.02 "Manrope"; letter-spacing: -0.025em; color: #f4f5f7; }
  p { margin: 26px 0 0; font: 400 34px/1.3 "DM Sans"; color: #a3a7b0; }
  .dots { position: absolute; right: 120px; top: 31%; }
  .dots span { position: absolute; border-radius: 50%; background: #3d8bff; }
</style>
<div class="card">
  <div class="mark">${symbol}</div>
  <h1>QuillMote Desktop</h1>
  <p>Draw, animate and export Lottie, with AI agents at your side.</p>
  <div class="dots">
    <span style="width:120px;height:120px;right:0;top:-60px;opacity:1"></span>
    <span style="width:64px;height:64px;right:170px;top:-32px;opacity:.55"></span>
    <span style="width:34px;height:34px;right:272px;top:-17px;opacity:.3"></span>
    <span style="width:16px;height:16px;right:340px;top:-8px;opacity:.16"></span>
  </div>
</div>`;

const browser = await launchChromium();
try {
  const page = await browser.newPage();
  const shoot = async (html, width, height, file, omitBackground) => {
    await page.setViewportSize({ width, height });
    await page.setContent(html);
    await page.evaluate(() => document.fonts.ready);
    const png = await page.screenshot({ clip: { x: 0, y: 0, width, height }, omitBackground });
    writeFileSync(path.join(brand, file), png);
    console.log(`wrote assets/brand/${file}`);
  };
  await shoot(emailSymbol, 128, 128, "quillmote-symbol-email.png", true);
  await shoot(ogCard, 1200, 630, "og-image.png", false);
} finally {
  await browser.close();
}
