// The PNG formats: one frame, or every frame of the list as "frame_0000.png"... in a ZIP
// stored without compression (the PNGs are compressed already).
import { zipSync } from "fflate";
import { ExportError, throwIfCancelled } from "./export-error";
import type { RenderJob } from "./export-plan";
import { ExportRenderer } from "./export-renderer";
import { nextFrame } from "./frame-tick";
import { encodePng } from "./png";

function png(pixels: Uint8Array, width: number, height: number, level: number): Uint8Array {
  try {
    return encodePng(pixels, width, height, level);
  } catch {
    throw new ExportError("PNG 编码失败");
  }
}

export async function exportPng(job: RenderJob): Promise<Blob> {
  const { plan } = job;
  const renderer = await ExportRenderer.forJob(job);
  try {
    throwIfCancelled(job.signal);
    return new Blob([png(await renderer.renderAt(0, plan.frames[0]), plan.width, plan.height, 6) as BlobPart], {
      type: "image/png",
    });
  } finally {
    renderer.destroy();
  }
}

export async function exportPngSequence(job: RenderJob): Promise<Blob> {
  const { plan } = job;
  const renderer = await ExportRenderer.forJob(job);
  const files: Record<string, Uint8Array> = {};
  try {
    for (let i = 0; i < plan.frames.length; i++) {
      throwIfCancelled(job.signal);
      files[`frame_${String(i).padStart(4, "0")}.png`] = png(
        await renderer.renderAt(i, plan.frames[i]),
        plan.width,
        plan.height,
        3,
      );
      job.onProgress?.((i + 1) / plan.frames.length);
      if ((i + 1) % 8 === 0) await nextFrame();
    }
    throwIfCancelled(job.signal);
    return new Blob([zipSync(files, { level: 0 }) as BlobPart], { type: "application/zip" });
  } finally {
    renderer.destroy();
  }
}
