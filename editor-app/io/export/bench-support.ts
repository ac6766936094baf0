// What the export benchmarks measure in the page: a whole GIF export beside gifenc alone on
// the same rendered frames, and a whole MP4 export beside rendering alone.
import { GIFEncoder, applyPalette, quantize } from "gifenc";
import type { RenderPlan } from "./export-plan";
import { ExportRenderer } from "./export-renderer";
import { exportGif } from "./gif-export";
import { exportMp4 } from "./mp4-export";
import { CompiledQuantizer } from "../../engine/quantizer";
import { GifWriter } from "./gif-writer";

const BACKGROUND = "#f4f1eb";

async function renderAll(sceneText: string, plan: RenderPlan): Promise<Uint8Array[]> {
  const renderer = await ExportRenderer.create(sceneText, plan, [0xf4, 0xf1, 0xeb]);
  try {
    return plan.frames.map((f) => renderer.render(f, true));
  } finally {
    renderer.destroy();
  }
}

/** Milliseconds of our GIF export, and of gifenc alone encoding the same frames. */
export async function benchGif(
  sceneText: string,
  plan: RenderPlan,
): Promise<{ ours: number; gifenc: number; bytes: number; gifencBytes: number }> {
  const frames = await renderAll(sceneText, plan);
  let started = performance.now();
  const encoder = GIFEncoder();
  for (const rgba of frames) {
    const palette = quantize(rgba, 256, { format: "rgb565" });
    const index = applyPalette(rgba, palette, "rgb565");
    encoder.writeFrame(index, plan.width, plan.height, { palette, delay: 1000 / plan.fps, repeat: 0 });
  }
  encoder.finish();
  const gifencBytes = encoder.bytes().length;
  const gifenc = performance.now() - started;
  started = performance.now();
  const blob = await exportGif({
    sceneText,
    plan,
    textOverlay: null,
    transparent: false,
    background: BACKGROUND,
    loop: true,
  });
  const ours = performance.now() - started;
  return { ours, gifenc, bytes: blob.size, gifencBytes };
}

/** Milliseconds of our MP4 export, and of rendering alone (setFrame and the buffer read). */
export async function benchMp4(
  sceneText: string,
  plan: RenderPlan,
): Promise<{ ours: number; render: number; bytes: number }> {
  let started = performance.now();
  const renderer = await ExportRenderer.create(sceneText, plan, [0xf4, 0xf1, 0xeb]);
  const loaded = performance.now() - started;
  started = performance.now();
  let sum = 0;
  for (const f of plan.frames) sum += renderer.render(f)[0];
  const render = performance.now() - started + loaded;
  renderer.destroy();
  if (sum < 0) throw new Error("unreachable");
  started = performance.now();
  const blob = await exportMp4({
    sceneText,
    plan,
    textOverlay: null,
    transparent: false,
    background: BACKGROUND,
    loop: false,
  });
  const ours = performance.now() - started;
  return { ours, render, bytes: blob.size };
}

/** Where a GIF export's time goes: the renderer's start, rendering, and encoding on the page. */
export async function profileGif(sceneText: string, plan: RenderPlan): Promise<Record<string, number>> {
  let t = performance.now();
  const renderer = await ExportRenderer.create(sceneText, plan, [0xf4, 0xf1, 0xeb]);
  const create = performance.now() - t;
  t = performance.now();
  const frames = plan.frames.map((f) => renderer.render(f, true));
  const render = performance.now() - t;
  renderer.destroy();
  t = performance.now();
  const q = await CompiledQuantizer.load();
  const load = performance.now() - t;
  t = performance.now();
  for (const f of frames) q.indexed(f, false, [0xf4, 0xf1, 0xeb]);
  const quantizeMs = performance.now() - t;
  t = performance.now();
  const writer = new GifWriter(
    {
      width: plan.width,
      height: plan.height,
      delay: 40,
      transparent: false,
      background: [0xf4, 0xf1, 0xeb],
      loop: true,
    },
    q,
  );
  for (const f of frames) writer.add(f);
  writer.finish();
  const write = performance.now() - t;
  t = performance.now();
  for (const f of frames) {
    const palette = quantize(f, 256, { format: "rgb565" });
    applyPalette(f, palette, "rgb565");
  }
  const gifencQuantize = performance.now() - t;
  return { create, render, load, quantize: quantizeMs, write, gifencQuantize };
}
