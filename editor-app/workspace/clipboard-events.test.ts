// Copy, cut and paste events against the real engine, with stand-ins for the
// browser's events and clipboard data.
import { beforeEach, describe, expect, it } from "vitest";
import { EngineStore } from "../engine";
import { createEngineForNode } from "../engine/node";
import { CLIPBOARD_MARKER, installClipboardEvents, svgFromClipboard } from "./clipboard-events";

class FakeClipboard {
  readonly data = new Map<string, string>();
  files: File[] = [];
  get types() {
    return [...this.data.keys()];
  }
  getData(type: string) {
    return this.data.get(type) ?? "";
  }
  setData(type: string, value: string) {
    this.data.set(type, value);
  }
}

function fire(target: EventTarget, type: "copy" | "cut" | "paste", clipboard: FakeClipboard) {
  const event = Object.assign(new Event(type, { cancelable: true }), {
    clipboardData: clipboard as unknown as DataTransfer,
  });
  target.dispatchEvent(event);
  return event;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

let store: EngineStore;
let page: EventTarget;

beforeEach(async () => {
  store = new EngineStore(await createEngineForNode());
  store.act("newProject", { id: "p" });
  page = new EventTarget();
  installClipboardEvents(store, page as unknown as Document);
});

describe("clipboard events", () => {
  it("copies the selected layer with only the editor's marker, and pastes it back as a new layer", async () => {
    const { id } = store.act("addNullLayer", {});
    const clipboard = new FakeClipboard();
    const copy = fire(page, "copy", clipboard);
    expect(copy.defaultPrevented).toBe(true);
    expect(clipboard.types).toEqual([CLIPBOARD_MARKER]);
    fire(page, "paste", clipboard);
    await settle();
    const ids = store.layers.value.map((l) => l.id);
    expect(ids).toHaveLength(2);
    expect(ids).toContain(id);
  });

  it("turns pasted plain text into a text layer, and leaves a copy with nothing selected alone", async () => {
    const empty = new FakeClipboard();
    expect(fire(page, "copy", empty).defaultPrevented).toBe(false);
    const clipboard = new FakeClipboard();
    clipboard.setData("text/plain", "Hello\r\nworld");
    fire(page, "paste", clipboard);
    await settle();
    expect(store.layers.value.map((l) => l.type)).toEqual([5]);
  });

  it("finds SVG in a file, in text and in HTML", async () => {
    const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"></svg>';
    const asText = new FakeClipboard();
    asText.setData("text/plain", `<?xml version="1.0"?>\n${svg}`);
    const asHtml = new FakeClipboard();
    asHtml.setData("text/html", `<meta charset="utf-8"><div>${svg}</div>`);
    const asFile = new FakeClipboard();
    asFile.files = [new File([svg], "icon.svg", { type: "image/svg+xml" })];
    const plain = new FakeClipboard();
    plain.setData("text/plain", "just words about <svg> elements");
    expect(await svgFromClipboard(asText as unknown as DataTransfer)).toMatch(/^<\?xml/);
    expect(await svgFromClipboard(asHtml as unknown as DataTransfer)).toBe(svg);
    expect(await svgFromClipboard(asFile as unknown as DataTransfer)).toBe(svg);
    expect(await svgFromClipboard(plain as unknown as DataTransfer)).toBeUndefined();
  });
});
