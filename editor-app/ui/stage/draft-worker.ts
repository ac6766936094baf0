// The draft renderer: a module worker with its own player drawing into an off-screen canvas,
// so layer edits and heavy playback are rendered off the page's thread. It keeps the base
// scene it was given and renders it, or it with some of its layers replaced, at a frame,
// answering each scene message with a bitmap (transferred) or `failed`.
//
// Messages are handled one at a time, in order: the player starts asynchronously.

/// <reference lib="webworker" />

import type { DotLottie } from "@lottiefiles/dotlottie-web";
import type { DraftLayer, DraftReply, DraftRequest, DraftScene } from "./draft-messages";
import { startPlayer } from "./renderer";

declare const self: DedicatedWorkerGlobalScope;

interface Scene {
  layers?: unknown[];
  [key: string]: unknown;
}

let player: DotLottie | null = null;
let canvas: OffscreenCanvas | null = null;
/** The base scene, parsed once; layer changes are drawn on copies of its layer list. */
let base: Scene | null = null;
/** The scene text the player holds, the frame it is at, and whether the canvas was taken. */
let loaded: string | null = null;
let playerFrame = 0;
let blank = true;

function startWorkerPlayer(width: number, height: number): Promise<DotLottie> {
  if (typeof OffscreenCanvas === "undefined") throw new Error("No off-screen canvas in this worker.");
  canvas = new OffscreenCanvas(width, height);
  return startPlayer(canvas, 1);
}

function setSize(width: number, height: number): void {
  if (!canvas || !player || (canvas.width === width && canvas.height === height)) return;
  canvas.width = width;
  canvas.height = height;
  // A resize draws the frame again.
  if (player.isLoaded) player.resize();
  blank = !player.isLoaded;
}

/** The scene text to draw: the base, with the changed layers put in their places. */
function sceneText(message: DraftScene): string | null {
  if (message.base !== undefined) {
    base = JSON.parse(message.base) as Scene;
    if (!message.layers?.length) return message.base;
  }
  if (message.layers === undefined) return loaded;
  if (!base) throw new Error("A layer change came before any base scene.");
  const layers = (base.layers ?? []).slice();
  for (const { index, layer } of message.layers as DraftLayer[]) {
    if (!(index >= 0 && index < layers.length)) throw new Error(`No layer at index ${index} in the base scene.`);
    layers[index] = layer;
  }
  return JSON.stringify({ ...base, layers });
}

function render(message: DraftScene): ImageBitmap {
  if (!player || !canvas) throw new Error("A scene came before the renderer was prepared.");
  setSize(message.width, message.height);
  const text = sceneText(message);
  if (text === null) throw new Error("There is no scene to draw.");
  if (text !== loaded) {
    let error: string | null = null;
    const onError = (event: { error?: Error }) => (error = event.error?.message ?? "load error");
    player.addEventListener("loadError", onError);
    player.load({ data: text, autoplay: false, loop: false, layout: { fit: "fill", align: [0.5, 0.5] } });
    player.removeEventListener("loadError", onError);
    if (!player.isLoaded) throw new Error(error ?? "The scene could not be loaded.");
    loaded = text;
    // A load draws the first frame.
    playerFrame = 0;
    blank = false;
  }
  const last = Math.max(0, player.totalFrames - 1);
  const frame = Math.min(Math.max(0, message.frame), last);
  if (frame !== playerFrame) player.setFrame(frame);
  else if (blank) {
    // The player draws only when its frame moves: a thousandth of a frame away and back.
    player.setFrame(frame >= last ? frame - 1e-3 : frame + 1e-3);
    player.setFrame(frame);
  }
  playerFrame = frame;
  // The canvas is blank once its bitmap is taken: the same frame must be drawn again.
  blank = true;
  return canvas.transferToImageBitmap();
}

function reply(message: DraftReply, transfer: Transferable[] = []): void {
  self.postMessage(message, transfer);
}

async function handle(message: DraftRequest): Promise<void> {
  switch (message.type) {
    case "prepare":
      if (!player) player = await startWorkerPlayer(message.width, message.height);
      else setSize(message.width, message.height);
      return;
    case "scene": {
      const bitmap = render(message);
      const { generation, document, frame } = message;
      reply({ type: "bitmap", generation, document, frame, bitmap }, [bitmap]);
      return;
    }
    case "release":
      base = null;
      loaded = null;
      blank = true;
      player?.destroy();
      player = null;
      canvas = null;
      return;
  }
}

let queue: Promise<void> = Promise.resolve();
let failed = false;

self.onmessage = (event: MessageEvent<DraftRequest>) => {
  const message = event.data;
  queue = queue.then(async () => {
    if (failed) return;
    try {
      await handle(message);
    } catch (error) {
      failed = true;
      reply({ type: "failed", message: error instanceof Error ? error.message : String(error) });
    }
  });
};
