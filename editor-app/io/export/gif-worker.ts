// The GIF encoder's worker: `start` with the settings (answered `ready` once the compiled
// quantizer has loaded, or after 2 s without it), `frame` with transferred RGBA pixels
// (answered `encoded`), `finish` (answered `finished` with the file, transferred). Any
// failure is answered `failed` and the page falls back to encoding itself.
import { CompiledQuantizer } from "../../engine/quantizer";
import { GifWriter, type GifSettings } from "./gif-writer";

const QUANTIZER_LIMIT_MS = 2000;

export type GifWorkerRequest =
  { type: "start"; settings: GifSettings } | { type: "frame"; pixels: ArrayBuffer } | { type: "finish" };
export type GifWorkerAnswer =
  | { type: "ready"; compiled: boolean }
  | { type: "encoded"; frames: number }
  | { type: "finished"; bytes: ArrayBuffer; compiled: boolean }
  | { type: "failed"; message: string };

let writer: GifWriter | null = null;
const answer = (message: GifWorkerAnswer, transfer: Transferable[] = []) => self.postMessage(message, { transfer });

// Loading starts with the worker and the module is kept for the next export; one that failed
// is not used again.
const loading = CompiledQuantizer.load().catch(() => null);
let failed = false;

async function loadQuantizer(): Promise<CompiledQuantizer | null> {
  if (failed) return null;
  const timeout = new Promise<null>((resolve) => setTimeout(() => resolve(null), QUANTIZER_LIMIT_MS));
  return Promise.race([loading, timeout]);
}

self.onmessage = async (event: MessageEvent<GifWorkerRequest>) => {
  const request = event.data;
  try {
    if (request.type === "start") {
      const quantizer = await loadQuantizer();
      writer = new GifWriter(request.settings, quantizer);
      answer({ type: "ready", compiled: quantizer !== null });
    } else if (request.type === "frame") {
      if (!writer) throw new Error("The encoder was not started.");
      writer.add(new Uint8Array(request.pixels));
      answer({ type: "encoded", frames: writer.frames });
    } else if (request.type === "finish") {
      if (!writer) throw new Error("The encoder was not started.");
      const compiled = writer.compiled;
      if (!compiled) failed = true;
      const bytes = writer.finish();
      writer = null;
      const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
      answer({ type: "finished", bytes: buffer, compiled }, [buffer]);
    }
  } catch (error) {
    answer({ type: "failed", message: error instanceof Error ? error.message : String(error) });
  }
};
