// Files dropped on the editor: the first file counts. An SVG becomes editable layers (as a
// paste does); another supported image is imported at the drop point when it lands on the
// canvas, else at the centre; a Lottie JSON file opens as a new project. Drops are ignored
// while another surface drives the editor or an export is writing.

import type { EngineStore } from "../../engine";
import { browserImagePlatform, ImagePreparationError, imageTypeOf, prepareImage } from "../../io/image-preparation";
import { MAX_SVG_CHARS, pasteSvg, SvgImportError } from "../../import/svg";
import type { CanvasContext } from "./context";

function isSvgFile(file: File): boolean {
  return file.type === "image/svg+xml" || (!file.type && /\.svg$/i.test(file.name));
}

async function dropSvg(store: EngineStore, file: File): Promise<void> {
  if (file.size > MAX_SVG_CHARS) {
    store.act("setNotice", { key: "图片超过 15 MB，请先压缩后再导入" });
    return;
  }
  const token = store.query("importToken");
  const text = await file.text();
  try {
    pasteSvg(store, text, file.name, { token });
  } catch (error) {
    if (error instanceof SvgImportError)
      store.act("setNotice", { key: error.key, ...(error.args.length ? { args: error.args } : {}) });
    else throw error;
  }
}

function isLottieFile(file: File): boolean {
  return /\.json$/i.test(file.name) || file.type === "application/json";
}

function busy(store: EngineStore): boolean {
  const s = store.state.peek();
  return s.takenOver || s.exporting !== "";
}

export async function dropFile(
  ctx: CanvasContext,
  file: File,
  client: { clientX: number; clientY: number } | null,
): Promise<void> {
  const { store } = ctx;
  if (busy(store)) return;
  if (isSvgFile(file)) {
    await dropSvg(store, file);
    return;
  }
  if (imageTypeOf(file)) {
    const token = store.query("importToken");
    const point = client ? ctx.point(client) : undefined;
    try {
      const image = await prepareImage(file, browserImagePlatform);
      store.act("importImageFile", { token, image, ...(point ? { point } : {}) });
    } catch (error) {
      if (error instanceof ImagePreparationError) store.act("setNotice", { key: error.key });
      else throw error;
    }
    return;
  }
  if (isLottieFile(file)) {
    const text = await file.text();
    store.act("openDocumentText", { id: `drop-${crypto.randomUUID()}`, text });
  }
}

/** Highlights the drop area while files are dragged over the window; answers the stop. */
export function installDrops(ctx: CanvasContext): () => void {
  const el = ctx.stage.element;
  const hasFiles = (e: DragEvent) => !!e.dataTransfer && [...e.dataTransfer.types].includes("Files");
  const over = (e: DragEvent) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    el.dataset.drop = "over";
  };
  const leave = () => delete el.dataset.drop;
  const drop = (e: DragEvent) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    delete el.dataset.drop;
    const file = e.dataTransfer?.files[0];
    if (!file) return;
    // On the canvas itself the drop point counts; elsewhere the centre.
    const box = ctx.stage.overlay.getBoundingClientRect();
    const inside = e.clientX >= box.left && e.clientX <= box.right && e.clientY >= box.top && e.clientY <= box.bottom;
    void dropFile(ctx, file, inside ? e : null).catch((error) =>
      console.warn("canvas: the dropped file could not be imported", error),
    );
  };
  window.addEventListener("dragover", over);
  window.addEventListener("dragleave", leave);
  window.addEventListener("drop", drop);
  return () => {
    window.removeEventListener("dragover", over);
    window.removeEventListener("dragleave", leave);
    window.removeEventListener("drop", drop);
  };
}
