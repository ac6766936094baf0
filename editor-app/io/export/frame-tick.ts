// While an export runs, the page's animation-frame scheduling follows a worker's 16 ms tick
// instead of the display: a hidden or throttled window gets no animation frames, and the
// export waits on them. A worker that does not answer within 250 ms is replaced by a 16 ms
// interval timer. The original scheduling comes back when the last export ends.

const TICK_MS = 16;
const WORKER_ANSWER_MS = 250;

let users = 0;
let worker: Worker | null = null;
let fallback: ReturnType<typeof setInterval> | null = null;
let answerTimer: ReturnType<typeof setTimeout> | null = null;
let original: { request: typeof requestAnimationFrame; cancel: typeof cancelAnimationFrame } | null = null;
let nextId = 1;
const pending = new Map<number, FrameRequestCallback>();

function tick(): void {
  if (pending.size === 0) return;
  const callbacks = [...pending.values()];
  pending.clear();
  const now = performance.now();
  for (const callback of callbacks) {
    try {
      callback(now);
    } catch (error) {
      console.error(error);
    }
  }
}

function startFallback(): void {
  if (fallback === null) fallback = setInterval(tick, TICK_MS);
}

/** Replaces the page's animation frames by the tick (counted: nested exports share it). */
export function acquireFrameTick(): void {
  // Without a window (Node) there is no scheduling to replace.
  if (typeof window === "undefined" || users++ > 0) return;
  original = { request: window.requestAnimationFrame, cancel: window.cancelAnimationFrame };
  window.requestAnimationFrame = (callback: FrameRequestCallback) => {
    const id = nextId++;
    pending.set(id, callback);
    return id;
  };
  window.cancelAnimationFrame = (id: number) => void pending.delete(id);
  try {
    worker = new Worker(new URL("./tick-worker.ts", import.meta.url), { type: "module" });
    answerTimer = setTimeout(() => {
      answerTimer = null;
      startFallback();
    }, WORKER_ANSWER_MS);
    worker.onmessage = () => {
      if (answerTimer !== null) {
        clearTimeout(answerTimer);
        answerTimer = null;
      }
      if (fallback === null) tick();
    };
    worker.onerror = () => startFallback();
    worker.postMessage("start");
  } catch {
    startFallback();
  }
}

/** Gives the tick back; the last release restores the page's own scheduling. */
export function releaseFrameTick(): void {
  if (typeof window === "undefined" || users === 0 || --users > 0) return;
  worker?.terminate();
  worker = null;
  if (fallback !== null) clearInterval(fallback);
  fallback = null;
  if (answerTimer !== null) clearTimeout(answerTimer);
  answerTimer = null;
  if (original) {
    window.requestAnimationFrame = original.request;
    window.cancelAnimationFrame = original.cancel;
  }
  original = null;
  // Callbacks still waiting run on the real scheduling.
  const callbacks = [...pending.values()];
  pending.clear();
  for (const callback of callbacks) window.requestAnimationFrame(callback);
}

/** One animation frame (a tick while exporting): lets the page paint and take input. */
export function nextFrame(): Promise<void> {
  return new Promise((resolve) => window.requestAnimationFrame(() => resolve()));
}
