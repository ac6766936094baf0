// saveFile and onBeforeClose against a stand-in host: what reaches the host command, how its
// answers and failures come back, and the behaviour outside the desktop shell.

import { afterEach, describe, expect, it, vi } from "vitest";
import { onBeforeClose } from "./host";
import type { QuillMoteHost } from "./host-interface";
import { bytesToBase64, canSaveFile, saveFile, type SaveFileOptions } from "./save-file";

type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

function installHost(invoke: Invoke, onBeforeCloseImpl?: (h: () => unknown) => () => void) {
  const host = {
    invoke: vi.fn(invoke),
    window: { label: "main", onBeforeClose: onBeforeCloseImpl ? vi.fn(onBeforeCloseImpl) : undefined },
  };
  vi.stubGlobal("window", { __QUILLMOTE__: host as unknown as QuillMoteHost });
  return host;
}

const lottie: SaveFileOptions = {
  suggestedName: "anim.json",
  filterName: "Lottie JSON",
  extensions: ["json"],
  mimeType: "application/json",
  contents: '{"nm":"动画"}',
};

afterEach(() => vi.unstubAllGlobals());

describe("saveFile", () => {
  it("sends text as text with the dialog's arguments, and answers the chosen name", async () => {
    const host = installHost(async () => ({ saved: true, name: "chosen.json" }));
    expect(canSaveFile()).toBe(true);
    await expect(saveFile(lottie)).resolves.toEqual({ saved: true, name: "chosen.json" });
    expect(host.invoke).toHaveBeenCalledWith("save_file", {
      suggestedName: "anim.json",
      filterName: "Lottie JSON",
      extensions: ["json"],
      mimeType: "application/json",
      text: '{"nm":"动画"}',
    });
  });

  it("sends bytes as base64", async () => {
    const host = installHost(async () => ({ saved: true, name: "frames.zip" }));
    // Larger than one encoding chunk, every byte value present.
    const bytes = Uint8Array.from({ length: 100_003 }, (_, i) => (i * 7919) & 0xff);
    await saveFile({ ...lottie, contents: bytes });
    const args = host.invoke.mock.calls[0][1]!;
    expect(args.text).toBeUndefined();
    expect(args.base64).toBe(Buffer.from(bytes).toString("base64"));
    expect(bytesToBase64(new Uint8Array())).toBe("");
  });

  it("answers not saved on a cancel, and turns the host's failure sentence into an Error", async () => {
    installHost(async () => ({ saved: false }));
    await expect(saveFile(lottie)).resolves.toEqual({ saved: false });
    installHost(() => Promise.reject("Could not save anim.json: No space left on device."));
    await expect(saveFile(lottie)).rejects.toThrow(/^Could not save anim\.json: No space left on device\.$/);
  });

  it("refuses outside the desktop shell", async () => {
    expect(canSaveFile()).toBe(false);
    await expect(saveFile(lottie)).rejects.toThrow("Saving to a chosen file needs the desktop application.");
  });
});

describe("onBeforeClose", () => {
  it("registers with the host window and hands back its unregistration", () => {
    const unlisten = vi.fn();
    const host = installHost(async () => null, () => unlisten);
    const handler = async () => {};
    onBeforeClose(handler)();
    expect(host.window.onBeforeClose).toHaveBeenCalledWith(handler);
    expect(unlisten).toHaveBeenCalledOnce();
  });

  it("keeps nothing outside the shell", () => {
    const handler = vi.fn();
    const unlisten = onBeforeClose(handler);
    expect(typeof unlisten).toBe("function");
    unlisten();
    expect(handler).not.toHaveBeenCalled();
  });
});
