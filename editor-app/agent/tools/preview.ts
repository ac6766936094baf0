// The page's part of the `preview` tool. The engine has validated the input, checked the editor
// (ready, scope, idle), worked out the target frame and moved the playhead or playback; here the
// page waits until the stage shows that state and, for a capture, takes the image.

import type { EditorStateView, EngineStore } from "../../engine";
import type { PreviewSource } from "../../ui/stage/stage";
import { ToolError } from "../tool-error";
import type { PlatformHandler } from "../toolkit";
import { CaptureError, capturePreview, type ImageContent } from "./preview-capture";

/** The input as the engine validated it. */
export interface PreviewInput {
  projectId: string;
  compPath: string[];
  action: string;
}

export interface PreviewResult {
  projectId: string;
  compPath: string[];
  frame: number;
  playing: boolean;
}

export type ToolEnvelope<T = unknown> =
  { ok: true; data: T; content: ImageContent[] } | { ok: false; error: { code: string; message: string } };

export type { PlatformHandler } from "../toolkit";

const POLL_MS = 32;
const WAIT_MS = 10_000;

const NOT_READY = new ToolError(
  "PROJECT_NOT_READY",
  "Open a project or call new_animation from the project launcher, then read get_editor_state.",
);
const STALE = new ToolError(
  "STALE_PROJECT",
  "The active project or composition changed. Read get_editor_state and reselect the target.",
);
const TIMEOUT = new ToolError(
  "EDITOR_TIMEOUT",
  "The editor did not confirm the change. Read get_editor_state before retrying.",
);
const PLAYHEAD_MOVED = new ToolError("PREVIEW_UNAVAILABLE", "The playhead changed while the preview was loading.");
const NOT_PAINTED = new ToolError(
  "PREVIEW_UNAVAILABLE",
  "The editor preview did not finish painting. Try capturing the frame again.",
);

function sameScope(state: EditorStateView, input: PreviewInput): boolean {
  return (
    state.activeProjectId === input.projectId &&
    state.compPath.length === input.compPath.length &&
    state.compPath.every((id, i) => id === input.compPath[i])
  );
}

/** The editor as the input names it, or the coded error that says why not. */
function resolve(store: EngineStore, input: PreviewInput): EditorStateView {
  const state = store.query("state");
  if (!state.ready) throw NOT_READY;
  if (!sameScope(state, input)) throw STALE;
  return state;
}

function sleep(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(signal.reason);
      return;
    }
    const timer = setTimeout(() => {
      signal.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      reject(signal.reason);
    };
    signal.addEventListener("abort", onAbort, { once: true });
  });
}

/** Polls `check` until it answers a value (not undefined), the time runs out or the call ends. */
async function poll<T>(check: () => T | undefined, signal: AbortSignal, timeout = WAIT_MS): Promise<T | undefined> {
  const end = performance.now() + timeout;
  for (;;) {
    if (signal.aborted) throw signal.reason;
    const value = check();
    if (value !== undefined) return value;
    if (performance.now() >= end) return undefined;
    await sleep(POLL_MS, signal);
  }
}

/** Runs the page's part of `preview`: `applied` is what the engine's part answered. */
export async function runPreview(
  store: EngineStore,
  stage: PreviewSource,
  raw: unknown,
  signal: AbortSignal,
  applied: unknown,
): Promise<ToolEnvelope<PreviewResult>> {
  const input = raw as PreviewInput;
  const settled = applied as Partial<PreviewResult> | undefined;
  try {
    resolve(store, input);
    const playing = settled?.playing ?? input.action === "play";
    // The store applies actions at once; the wait covers playback the page drives.
    const landed = await poll(() => {
      const state = store.query("state");
      if (!sameScope(state, input)) throw STALE;
      if (state.playing !== playing) return undefined;
      if (!playing && typeof settled?.frame === "number" && state.frame !== settled.frame) return undefined;
      return state;
    }, signal);
    if (!landed) throw TIMEOUT;
    const after = resolve(store, input);
    const content: ImageContent[] = [];
    if (input.action === "capture") {
      const frame = after.frame;
      const canvas = await poll(() => {
        const state = store.query("state");
        if (state.playing || state.frame !== frame) throw PLAYHEAD_MOVED;
        return stage.readPreviewCanvas() ?? undefined;
      }, signal);
      if (!canvas) throw NOT_PAINTED;
      content.push(await capturePreview(canvas, signal));
    }
    const final = input.action === "capture" ? resolve(store, input) : after;
    return {
      ok: true,
      data: { projectId: final.activeProjectId, compPath: final.compPath, frame: final.frame, playing: final.playing },
      content,
    };
  } catch (error) {
    if (signal.aborted) return { ok: false, error: { code: "CANCELLED", message: "The tool call was cancelled." } };
    if (error instanceof ToolError || error instanceof CaptureError)
      return { ok: false, error: { code: error.code, message: error.message } };
    throw error;
  }
}

/** The page's handlers for platform-bound tools over this store and stage, by tool name. */
export function previewHandlers(store: EngineStore, stage: PreviewSource): { preview: PlatformHandler } {
  return { preview: (input, signal, _context, applied) => runPreview(store, stage, input, signal, applied) };
}
