// What the title bar's updates control does, apart from how it looks: the check, the download
// with its progress, the install and the restart, with the phase a repeated click resumes from.
// Framework-free, so the rules are tested without a page.

import type { DownloadEvent, UpdateHandle, UpdaterHost } from "./updater";
import { CHECK_TIMEOUT_MS, DOWNLOAD_TIMEOUT_MS } from "./updater";

export type UpdatePhase =
  "idle" | "checking" | "available" | "current" | "downloading" | "installing" | "ready" | "installed";
/** "agent": the restart was refused because agent calls were still running when the wait ran out. */
export type UpdateError = "check" | "install" | "save" | "agent" | null;

/** true: the work is written and nothing is open; false: an edit, a dialog or an export is
 *  open; "agent-busy": agent calls did not finish in time. */
export type RestartAnswer = boolean | "agent-busy";

export interface UpdateState {
  phase: UpdatePhase;
  progress: number | null;
  error: UpdateError;
  update: UpdateHandle | null;
  busy: boolean;
}

export const WARN_CHECK_FAILED = "Desktop update check failed";
export const WARN_INSTALL_FAILED = "Desktop update installation failed";

export class UpdateFlow {
  #state: UpdateState = { phase: "idle", progress: null, error: null, update: null, busy: false };
  #mounted = true;
  #bytes: number | null = null;
  readonly #listeners = new Set<(state: UpdateState) => void>();

  constructor(
    readonly host: UpdaterHost,
    readonly prepareForRestart: () => Promise<RestartAnswer>,
  ) {}

  get state(): UpdateState {
    return this.#state;
  }

  subscribe(listener: (state: UpdateState) => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  #set(change: Partial<UpdateState>): void {
    if (!this.#mounted) return;
    this.#state = { ...this.#state, ...change };
    for (const listener of [...this.#listeners]) listener(this.#state);
  }

  async check(): Promise<void> {
    if (this.#state.busy || this.#state.update) return;
    this.#set({ busy: true, phase: "checking", error: null });
    try {
      const update = await this.host.check(CHECK_TIMEOUT_MS);
      if (!this.#mounted) {
        if (update) void this.host.close(update.rid).catch(() => {});
        return;
      }
      this.#set({ update, phase: update ? "available" : "current" });
    } catch (error) {
      console.warn(WARN_CHECK_FAILED, error);
      this.#set({ phase: "idle", error: "check" });
    } finally {
      this.#set({ busy: false });
    }
  }

  async installAndRestart(): Promise<void> {
    const update = this.#state.update;
    if (!update || this.#state.busy) return;
    let fallback = this.#state.phase;
    let restarting = false;
    this.#set({ busy: true, error: null });
    try {
      if (fallback !== "installed" && this.#bytes === null) {
        this.#set({ phase: "downloading", progress: null });
        let total = 0;
        let received = 0;
        const onEvent = (event: DownloadEvent) => {
          if (event.event === "Started") {
            total = event.data?.contentLength ?? 0;
          } else if (event.event === "Progress" && total > 0) {
            received += event.data.chunkLength;
            this.#set({ progress: Math.min(100, Math.floor((100 * received) / total)) });
          }
        };
        this.#bytes = await this.host.download(update, onEvent, DOWNLOAD_TIMEOUT_MS);
        fallback = "ready";
      }
      this.#set({ phase: "installing" });
      const answer = await this.prepareForRestart();
      if (answer !== true) {
        this.#set({ phase: fallback, error: answer === "agent-busy" ? "agent" : "save" });
        return;
      }
      if (fallback !== "installed") {
        const bytes = this.#bytes;
        if (bytes === null) throw new Error("the update has not been downloaded");
        await this.host.install(update, bytes);
        fallback = "installed";
        // Installed: the package's bytes are on disk now and no longer needed in memory.
        this.#releaseBytes();
      }
      await this.host.restart();
      // The host is ending this process; the control stays busy until it is gone.
      restarting = true;
    } catch (error) {
      console.warn(WARN_INSTALL_FAILED, error);
      this.#set({ phase: fallback, error: "install" });
    } finally {
      if (!restarting) this.#set({ busy: false });
    }
  }

  /** The title bar goes away: both handles are released and nothing updates the view again. */
  unmount(): void {
    this.#mounted = false;
    this.#releaseBytes();
    const update = this.#state.update;
    this.#state = { ...this.#state, update: null };
    if (update) void this.host.close(update.rid).catch(() => {});
  }

  #releaseBytes(): void {
    const bytes = this.#bytes;
    this.#bytes = null;
    if (bytes !== null) void this.host.close(bytes).catch(() => {});
  }
}
