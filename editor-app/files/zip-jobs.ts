// Packing and unpacking, on the page's thread for small archives and in a
// module worker for large ones, so that a big file does not freeze the editor.
import { FileReadError } from "./errors";
import { packArchive, unpackArchive, type ArchiveEntry, type ArchiveFile } from "./zip";
import type { ZipReply, ZipRequest } from "./zip-worker";

/** Archives from this size on are handled in the worker. */
export const WORKER_THRESHOLD_BYTES = 4 * 2 ** 20;

/** Where the last job ran (the browser tests check that large files leave the page's thread). */
export let lastJobPlace: "page" | "worker" = "page";

function workerAvailable(): boolean {
  return typeof Worker !== "undefined";
}

function runInWorker(request: ZipRequest, transfer: Transferable[]): Promise<ZipReply> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL("./zip-worker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (event: MessageEvent<ZipReply>) => {
      worker.terminate();
      resolve(event.data);
    };
    worker.onerror = (event) => {
      worker.terminate();
      reject(new Error(event.message || "The archive worker failed."));
    };
    worker.postMessage(request, transfer);
  });
}

function failure(reply: Extract<ZipReply, { ok: false }>): Error {
  if (reply.key) return new FileReadError(reply.key, ...(reply.args ?? []));
  return new Error(reply.message);
}

export async function unpack(bytes: Uint8Array): Promise<ArchiveEntry[]> {
  if (bytes.length < WORKER_THRESHOLD_BYTES || !workerAvailable()) {
    lastJobPlace = "page";
    return unpackArchive(bytes);
  }
  lastJobPlace = "worker";
  // The caller keeps its bytes: the worker gets a copy it may own.
  const copy = bytes.slice();
  const reply = await runInWorker({ op: "unpack", bytes: copy }, [copy.buffer]);
  if (!reply.ok) throw failure(reply);
  if (!("entries" in reply)) throw new Error("The archive worker answered out of turn.");
  return reply.entries;
}

export async function pack(files: ArchiveFile[]): Promise<Uint8Array> {
  const size = files.reduce((sum, f) => sum + f.bytes.length, 0);
  if (size < WORKER_THRESHOLD_BYTES || !workerAvailable()) {
    lastJobPlace = "page";
    return packArchive(files);
  }
  lastJobPlace = "worker";
  const reply = await runInWorker({ op: "pack", files }, []);
  if (!reply.ok) throw failure(reply);
  if (!("bytes" in reply)) throw new Error("The archive worker answered out of turn.");
  return reply.bytes;
}
