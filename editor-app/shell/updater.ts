// The host's updater and process operations as the updates control uses them. Each maps to
// one native command (main window only); the update and the downloaded package live in the
// host under numeric handles until they are closed.

import type { HostChannel, QuillMoteHost } from "./host-interface";

export interface UpdateHandle {
  rid: number;
  currentVersion: string;
  version: string;
  date: string;
  body: string;
  rawJson: unknown;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface UpdaterHost {
  check(timeoutMs: number): Promise<UpdateHandle | null>;
  download(update: UpdateHandle, onEvent: (event: DownloadEvent) => void, timeoutMs: number): Promise<number>;
  install(update: UpdateHandle, bytesRid: number): Promise<void>;
  close(rid: number): Promise<void>;
  restart(): Promise<void>;
}

export const CHECK_TIMEOUT_MS = 15_000;
export const DOWNLOAD_TIMEOUT_MS = 120_000;

function readHandle(answer: unknown): UpdateHandle | null {
  if (answer === null || answer === undefined) return null;
  if (typeof answer !== "object") throw new Error("the updater answered without an update");
  const a = answer as Record<string, unknown>;
  if (typeof a.rid !== "number" || typeof a.version !== "string") throw new Error("the update has no handle");
  return {
    rid: a.rid,
    currentVersion: typeof a.currentVersion === "string" ? a.currentVersion : "",
    version: a.version,
    date: typeof a.date === "string" ? a.date : "",
    body: typeof a.body === "string" ? a.body : "",
    rawJson: a.rawJson ?? null,
  };
}

export function hostUpdater(host: Pick<QuillMoteHost, "invoke" | "Channel">): UpdaterHost {
  return {
    async check(timeoutMs) {
      return readHandle(await host.invoke("updater_check", { timeout: timeoutMs }));
    },
    async download(update, onEvent, timeoutMs) {
      const channel: HostChannel<DownloadEvent> = new host.Channel<DownloadEvent>(onEvent);
      const rid = await host.invoke<unknown>("updater_download", {
        rid: update.rid,
        onEvent: channel,
        timeout: timeoutMs,
      });
      if (typeof rid !== "number") throw new Error("the download has no handle");
      return rid;
    },
    async install(update, bytesRid) {
      await host.invoke("updater_install", { rid: update.rid, bytesRid });
    },
    async close(rid) {
      await host.invoke("resource_close", { rid });
    },
    async restart() {
      await host.invoke("process_restart", {});
    },
  };
}
