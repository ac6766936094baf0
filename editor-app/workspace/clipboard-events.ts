// The system clipboard's copy, cut and paste events, handed to the engine,
// which decides what they mean (keys or a layer to copy; SVG, text, keys or
// layers to paste). Reading a pasted SVG file is the one asynchronous step: the
// page takes the engine's import token before it awaits, and the engine drops
// the paste when the document or composition moved on meanwhile. Pasted SVG is
// parsed here (the engine builds the layers from the parsed tree).
import type { EngineStore } from "../engine";
import { baseName, parseSvg, SvgImportError } from "../import/svg";
import { TOO_LARGE } from "../import/svg/errors";

/** Written on copy so that a later paste falls through to the editor's own clipboard. */
export const CLIPBOARD_MARKER = "application/x-quillmote";
const MAX_SVG_CHARS = 15_728_640;

/** Events aimed at text fields, dialogs and menus are theirs, not the editor's. */
export function isOwnedByAControl(target: EventTarget | null): boolean {
  const element = typeof Element !== "undefined" && target instanceof Element ? target : null;
  if (!element) return false;
  if (
    element.closest(
      "input, textarea, select, [contenteditable=''], [contenteditable='true'], dialog, [role='dialog'], [role='menu']",
    )
  )
    return true;
  return false;
}

/** The SVG a paste carries: an SVG file, SVG text, or an svg element inside HTML. */
export async function svgFromClipboard(data: DataTransfer): Promise<string | undefined> {
  const found = await svgFileFromClipboard(data);
  return found && !found.tooLarge ? found.text : undefined;
}

interface FoundSvg {
  text: string;
  /** The file's name without ".svg", or "SVG" for text. */
  name: string;
  /** Over the size a paste imports: refused before reading or parsing. */
  tooLarge?: boolean;
}

async function svgFileFromClipboard(data: DataTransfer): Promise<FoundSvg | undefined> {
  const file = Array.from(data.files ?? []).find((f) => f.type === "image/svg+xml" || /\.svg$/i.test(f.name));
  if (file) {
    const name = baseName(file.name);
    return file.size <= MAX_SVG_CHARS ? { text: await file.text(), name } : { text: "", name, tooLarge: true };
  }
  const text = svgTextFromClipboard(data);
  if (text === undefined) return undefined;
  return text.length <= MAX_SVG_CHARS ? { text, name: "SVG" } : { text: "", name: "SVG", tooLarge: true };
}

function svgTextFromClipboard(data: DataTransfer): string | undefined {
  const text = data.getData("text/plain");
  if (/^\s*(<\?xml[^>]*>\s*)?<svg[\s>]/i.test(text)) return text;
  const html = data.getData("text/html");
  return /<svg[\s>][\s\S]*<\/svg>/i.exec(html)?.[0];
}

/** The parsed tree, or the catalogue key of why the SVG cannot be read. */
function readPastedSvg(
  text: string,
  name: string,
): { tree: unknown; name: string } | { error: string; args: string[] } {
  try {
    return { tree: parseSvg(text), name };
  } catch (error) {
    if (error instanceof SvgImportError) return { error: error.key, args: error.args };
    throw error;
  }
}

export function installClipboardEvents(
  store: EngineStore,
  target: Pick<Document, "addEventListener" | "removeEventListener"> = document,
): () => void {
  const copy = (event: ClipboardEvent, cut: boolean) => {
    if (isOwnedByAControl(event.target)) return;
    const answer = store.act("clipboardCopy", { cut });
    if (answer.copied !== "keys" && answer.copied !== "layer") return;
    event.preventDefault();
    // Only the marker: stale text or SVG from before must not win the next paste.
    if (answer.writeMarker) event.clipboardData?.setData(CLIPBOARD_MARKER, "1");
  };
  const onCopy = (event: Event) => copy(event as ClipboardEvent, false);
  const onCut = (event: Event) => copy(event as ClipboardEvent, true);
  const onPaste = (event: Event) => {
    const paste = event as ClipboardEvent;
    if (isOwnedByAControl(paste.target)) return;
    const data = paste.clipboardData;
    paste.preventDefault();
    if (!data || data.types.includes(CLIPBOARD_MARKER)) {
      store.act("clipboardPaste", {});
      return;
    }
    const token = store.query("importToken");
    const plainText = data.getData("text/plain");
    void svgFileFromClipboard(data).then((found) => {
      const svg = found?.tooLarge
        ? { error: TOO_LARGE, args: [] }
        : found
          ? readPastedSvg(found.text, found.name)
          : undefined;
      store.act("clipboardPaste", { token, ...(svg ? { svg } : { plainText }) });
    });
  };
  target.addEventListener("copy", onCopy);
  target.addEventListener("cut", onCut);
  target.addEventListener("paste", onPaste);
  return () => {
    target.removeEventListener("copy", onCopy);
    target.removeEventListener("cut", onCut);
    target.removeEventListener("paste", onPaste);
  };
}
