// Brings the WebAssembly engine up while the page starts, so the workspace finds it ready,
// and proves it answers: a small document goes through the engine's reader and writer and
// must come back exactly as the browser writes it. The outcome is left on the root element
// (data-engine) for diagnostics and tests.

import { loadEngine } from "../engine";

const PROBE = { v: "5.7.0", fr: 30, ip: 0, op: 60, w: 512, h: 512, nm: "探针 · probe", layers: [], n: [0.5, -0, 1e21, 1e-7] };

export type EngineCheck = { ok: true; version: string } | { ok: false; error: string };

export async function checkEngine(): Promise<EngineCheck> {
  try {
    const engine = await loadEngine();
    const version = engine.version();
    const expected = JSON.stringify(PROBE);
    const answer = engine.roundtripJson(JSON.stringify(PROBE, null, 2));
    if (answer !== expected) return { ok: false, error: `the engine wrote ${answer} for ${expected}` };
    return { ok: true, version };
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
}

export function startEngine(target: HTMLElement = document.documentElement): Promise<EngineCheck> {
  target.dataset.engine = "loading";
  return checkEngine().then((result) => {
    if (result.ok) {
      target.dataset.engine = "ready";
      target.dataset.engineVersion = result.version;
    } else {
      target.dataset.engine = "failed";
      console.warn(`The editor engine did not start: ${result.error}`);
    }
    return result;
  });
}
