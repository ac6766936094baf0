// Running an export: one at a time, recorded in the store while it runs; the document or
// scene and the frame plan come from the engine; the rendered formats run with the frame tick
// in place; the file is written through the host, and only its answer makes it "done".
import type { EngineStore } from "../../engine";
import { writeDotLottie } from "../../files/dotlottie/write";
import { ExportCancelled, ExportError } from "./export-error";
import type { RenderJob, RenderPlan } from "./export-plan";
import { acquireFrameTick, releaseFrameTick } from "./frame-tick";
import { exportGif } from "./gif-export";
import { exportMp4 } from "./mp4-export";
import { exportPng, exportPngSequence } from "./png-export";

export type ExportFormat = "json" | "lottie" | "png" | "pngseq" | "gif" | "mp4";

export interface ExportOptions {
  format: ExportFormat;
  width: number;
  height: number;
  fps: number;
  /** Absolute frames of the current composition, both included. */
  from: number;
  to: number;
  transparent: boolean;
  background: string;
  loop: boolean;
  scope: "all" | "selection";
  selection?: number[];
}

export interface ExportResult {
  blob: Blob;
  name: string;
}

const EXTENSIONS: Record<ExportFormat, string> = {
  json: "json",
  lottie: "lottie",
  png: "png",
  pngseq: "zip",
  gif: "gif",
  mp4: "mp4",
};
let running: ExportFormat | null = null;

/** The running export's format, or null. */
export function runningExport(): ExportFormat | null {
  return running;
}

function scopeInput(options: ExportOptions) {
  return options.scope === "selection" && options.selection?.length
    ? { scope: "selection" as const, ids: options.selection }
    : {};
}

/**
 * Produces the export's file. Fails with "An export is already in progress" while another
 * runs; `signal` cancels (ExportCancelled), freeing the renderer, encoders and frames.
 */
export async function runExport(
  store: EngineStore,
  options: ExportOptions,
  onProgress?: (fraction: number) => void,
  signal?: AbortSignal,
): Promise<ExportResult> {
  if (running) throw new ExportError("已有导出任务在进行");
  running = options.format;
  store.act("setEditorFlags", { exporting: options.format });
  try {
    const extension = EXTENSIONS[options.format];
    if (options.format === "json" || options.format === "lottie") {
      const doc = store.query("exportDocument", { kind: "lottie", extension, ...scopeInput(options) });
      if (options.format === "json")
        return { blob: new Blob([doc.text], { type: "application/json" }), name: doc.name };
      const bytes = await writeDotLottie([{ id: doc.name.replace(/\.lottie$/, ""), document: JSON.parse(doc.text) }]);
      return { blob: new Blob([bytes as BlobPart], { type: "application/zip" }), name: doc.name };
    }
    const scene = store.query("exportDocument", { kind: "scene", extension, ...scopeInput(options) });
    const plan = store.query("exportPlan", {
      format: options.format,
      width: options.width,
      height: options.height,
      fps: options.fps,
      from: options.from,
      to: options.to,
    }) as RenderPlan;
    // Text the canvas draws above the renderer; null (no work per frame) when there is none.
    const textOverlay = store.query("exportTextOverlay", { frames: plan.frames, ...scopeInput(options) });
    const job: RenderJob = {
      sceneText: scene.text,
      plan,
      textOverlay,
      transparent: options.format !== "mp4" && options.transparent,
      background: options.background,
      loop: options.loop,
      signal,
      onProgress,
    };
    acquireFrameTick();
    try {
      const blob =
        options.format === "png"
          ? await exportPng(job)
          : options.format === "pngseq"
            ? await exportPngSequence(job)
            : options.format === "gif"
              ? await exportGif(job)
              : await exportMp4(job);
      if (signal?.aborted) throw new ExportCancelled();
      return { blob, name: scene.name };
    } finally {
      releaseFrameTick();
    }
  } finally {
    running = null;
    store.act("setEditorFlags", { exporting: "" });
  }
}
