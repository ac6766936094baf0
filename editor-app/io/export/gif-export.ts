// The GIF export: frames are rendered on the page and encoded in a worker, the next frame
// rendered while the last one encodes (one in flight, so memory stays flat). A worker that
// fails, errs or does not answer in time is stopped and the page encodes the rest itself
// (from the first frame again, with gifenc's quantizer unless the compiled one loads here).
import { CompiledQuantizer } from "../../engine/quantizer";
import { ExportCancelled, throwIfCancelled } from "./export-error";
import type { RenderJob } from "./export-plan";
import { ExportRenderer, parseBackground } from "./export-renderer";
import { nextFrame } from "./frame-tick";
import type { GifWorkerAnswer, GifWorkerRequest } from "./gif-worker";
import { GifWriter, type GifSettings } from "./gif-writer";

const READY_LIMIT_MS = 5000;
const FRAME_LIMIT_MS = 60_000;
const QUANTIZER_LIMIT_MS = 2000;

class WorkerFailed extends Error {}

/** The worker, one request and one answer at a time. */
class GifWorker {
  readonly #worker: Worker;
  #waiting: {
    resolve: (a: GifWorkerAnswer) => void;
    reject: (e: Error) => void;
    timer: ReturnType<typeof setTimeout>;
  } | null = null;

  constructor() {
    this.#worker = new Worker(new URL("./gif-worker.ts", import.meta.url), { type: "module" });
    this.#worker.onmessage = (event: MessageEvent<GifWorkerAnswer>) => this.#settle(event.data, null);
    this.#worker.onerror = (event) => this.#settle(null, new WorkerFailed(event.message || "worker error"));
  }

  #settle(answer: GifWorkerAnswer | null, error: Error | null): void {
    const waiting = this.#waiting;
    if (!waiting) return;
    this.#waiting = null;
    clearTimeout(waiting.timer);
    if (error) waiting.reject(error);
    else if (answer?.type === "failed") waiting.reject(new WorkerFailed(answer.message));
    else waiting.resolve(answer!);
  }

  request(message: GifWorkerRequest, limitMs: number, transfer: Transferable[] = []): Promise<GifWorkerAnswer> {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => this.#settle(null, new WorkerFailed("the GIF worker did not answer")), limitMs);
      this.#waiting = { resolve, reject, timer };
      this.#worker.postMessage(message, { transfer });
    });
  }

  /** Ends the worker; a request still waiting fails. */
  stop(): void {
    this.#settle(null, new WorkerFailed("stopped"));
    this.#worker.terminate();
  }
}

/**
 * The worker kept between exports once it has encoded one (its quantizer module compiled and
 * warm); a failed or cancelled export ends it instead.
 */
let idle: GifWorker | null = null;

function takeWorker(): GifWorker {
  const worker = idle ?? new GifWorker();
  idle = null;
  return worker;
}

/** Starts the worker ahead of the first GIF export (when the export settings show GIF). */
export function warmGifWorker(): void {
  idle ??= new GifWorker();
}

function settingsOf(job: RenderJob): GifSettings {
  return {
    width: job.plan.width,
    height: job.plan.height,
    delay: 1000 / job.plan.fps,
    transparent: job.transparent,
    background: parseBackground(job.background),
    loop: job.loop,
  };
}

async function inWorker(job: RenderJob, renderer: ExportRenderer): Promise<Blob> {
  const { frames } = job.plan;
  const worker = takeWorker();
  let keep = false;
  const stopOnCancel = () => worker.stop();
  job.signal?.addEventListener("abort", stopOnCancel);
  try {
    await worker.request({ type: "start", settings: settingsOf(job) }, READY_LIMIT_MS);
    let inFlight: Promise<GifWorkerAnswer> | null = null;
    for (let i = 0; i < frames.length; i++) {
      throwIfCancelled(job.signal);
      const pixels = await renderer.renderAt(i, frames[i], true);
      if (inFlight) {
        await inFlight;
        job.onProgress?.(i / frames.length);
      }
      throwIfCancelled(job.signal);
      inFlight = worker.request({ type: "frame", pixels: pixels.buffer as ArrayBuffer }, FRAME_LIMIT_MS, [
        pixels.buffer,
      ]);
    }
    if (inFlight) await inFlight;
    job.onProgress?.(1);
    throwIfCancelled(job.signal);
    const done = await worker.request({ type: "finish" }, FRAME_LIMIT_MS);
    if (done.type !== "finished") throw new WorkerFailed("unexpected answer");
    keep = !job.signal?.aborted;
    return new Blob([done.bytes], { type: "image/gif" });
  } catch (error) {
    if (job.signal?.aborted) throw new ExportCancelled();
    throw error;
  } finally {
    job.signal?.removeEventListener("abort", stopOnCancel);
    if (keep && !idle) idle = worker;
    else worker.stop();
  }
}

async function onPage(job: RenderJob, renderer: ExportRenderer): Promise<Blob> {
  const { frames } = job.plan;
  const quantizer = await Promise.race([
    CompiledQuantizer.load().catch(() => null),
    new Promise<null>((resolve) => setTimeout(() => resolve(null), QUANTIZER_LIMIT_MS)),
  ]);
  const writer = new GifWriter(settingsOf(job), quantizer);
  for (let i = 0; i < frames.length; i++) {
    throwIfCancelled(job.signal);
    writer.add(await renderer.renderAt(i, frames[i]));
    job.onProgress?.((i + 1) / frames.length);
    if ((i + 1) % 8 === 0) await nextFrame();
  }
  return new Blob([writer.finish() as BlobPart], { type: "image/gif" });
}

/** `where` forces one path (for the benchmark and tests); by default the worker, then the page. */
export async function exportGif(job: RenderJob, where: "auto" | "page" = "auto"): Promise<Blob> {
  const renderer = await ExportRenderer.forJob(job);
  try {
    if (where === "auto") {
      try {
        return await inWorker(job, renderer);
      } catch (error) {
        if (!(error instanceof WorkerFailed)) throw error;
        console.warn("gif: the worker failed, encoding on the page", error.message);
      }
    }
    return await onPage(job, renderer);
  } finally {
    renderer.destroy();
  }
}
