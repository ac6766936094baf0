// Real pointer and keyboard input on the editor's canvas under Xvfb: canvas units to screen
// pixels and back, presses, drags with held keys, clicks and key presses through xdotool.
import { sleep } from './desktop.mjs';

export function canvasInput(app, x, { width, height }) {
  const xdo = (...args) => x.tool('xdotool', args.map(String));
  const input = {
    xdo,
    // The canvas's box on screen.
    async box() {
      const r = await app.eval(`const r = window.__QM_WORKSPACE__.stage.overlay.getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height };`);
      const g = await x.geometry(app.window);
      return { left: g.x + r.left, top: g.y + r.top, width: r.width, height: r.height };
    },
    async screen(p) {
      const b = await input.box();
      return { x: Math.round(b.left + (p.x * b.width) / width), y: Math.round(b.top + (p.y * b.height) / height) };
    },
    async canvasOf(s) {
      const b = await input.box();
      return { x: ((s.x - b.left) * width) / b.width, y: ((s.y - b.top) * height) / b.height };
    },
    /** One screen pixel in canvas units. */
    async pixel() {
      return width / (await input.box()).width;
    },
    // A press, moves in steps (each given time for a frame) and a release. `hold` keys are held
    // from before the press; `after` keys once the button is down (the window manager takes
    // Alt presses on windows for itself). `before` runs between the moves and the release.
    async drag(from, to, { hold = [], after = [], steps = 10, button = 1, beforeRelease } = {}) {
      const a = await input.screen(from);
      const b = await input.screen(to);
      await xdo('mousemove', a.x, a.y);
      await sleep(60);
      for (const k of hold) await xdo('keydown', k);
      await xdo('mousedown', button);
      await sleep(60);
      for (const k of after) await xdo('keydown', k);
      for (let i = 1; i <= steps; i++) {
        await xdo(
          'mousemove',
          Math.round(a.x + ((b.x - a.x) * i) / steps),
          Math.round(a.y + ((b.y - a.y) * i) / steps),
        );
        await sleep(35);
      }
      await sleep(80);
      if (beforeRelease) await beforeRelease();
      await xdo('mouseup', button);
      for (const k of [...after, ...hold].reverse()) await xdo('keyup', k);
      await sleep(80);
      return { a, b };
    },
    async click(p, { button = 1, repeat = 1 } = {}) {
      const s = await input.screen(p);
      await xdo('mousemove', s.x, s.y);
      await sleep(40);
      await xdo('click', '--repeat', repeat, '--delay', 60, button);
      await sleep(150);
    },
    async key(k) {
      await xdo('key', '--clearmodifiers', k);
      await sleep(120);
    },
  };
  return input;
}
