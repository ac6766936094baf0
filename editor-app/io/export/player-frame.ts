// The renderer's own picture of a frame, for the desktop tests' fidelity checks: a fresh
// player at the given size, its raw straight-alpha pixels as base64.
import { DotLottie } from "@lottiefiles/dotlottie-web";
import { usePlayerWasm } from "../../ui/stage/renderer";
import { bytesToBase64 } from "../../shell/save-file";

export async function playerFrame(sceneText: string, frame: number, width: number, height: number): Promise<string> {
  usePlayerWasm();
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const player = new DotLottie({
    canvas,
    autoplay: false,
    loop: false,
    renderConfig: { autoResize: false, freezeOnOffscreen: false, devicePixelRatio: 1 },
  });
  try {
    await new Promise<void>((resolve, reject) => {
      player.addEventListener("ready", () => resolve());
      player.addEventListener("loadError", () => reject(new Error("the player did not start")));
    });
    player.load({ data: sceneText, autoplay: false, loop: false });
    if (!player.isLoaded) throw new Error("the scene did not load");
    player.setFrame(Math.min(Math.max(0, frame), player.totalFrames - 1));
    return bytesToBase64(new Uint8Array(player.buffer!));
  } finally {
    player.destroy();
  }
}
