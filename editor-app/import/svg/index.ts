// SVG import: the page reads the SVG (XML, CSS, path grammar, text metrics) into a tree;
// the engine builds the layers from it, so what an SVG becomes is decided and tested there.
import { EngineError, type EngineStore } from "../../engine";
import { readSvgDocument, SVG_NS } from "./document";
import { Definitions } from "./defs";
import { NO_CONTENT, SvgImportError } from "./errors";
import { INITIAL, Cascade } from "./styles";
import { StyleSheet } from "./stylesheet";
import type { GroupNode, SvgTree } from "./tree";
import { Walker, viewportOf } from "./walk";
import { length } from "./lengths";

export { SvgImportError } from "./errors";
export { MAX_SVG_CHARS } from "./document";
export type { SvgTree } from "./tree";

export function parseSvg(text: string): SvgTree {
  const root = readSvgDocument(text);
  const sheet = new StyleSheet();
  for (const style of Array.from(root.getElementsByTagNameNS(SVG_NS, "style"))) sheet.add(style.textContent ?? "");
  const cascade = new Cascade(sheet);
  const port = viewportOf(root, { w: 300, h: 150 }, 16, true);
  const defs = new Definitions(root, cascade, port.vp);
  const walker = new Walker(cascade, defs);
  const node = walker.visit(root, { m: [1, 0, 0, 1, 0, 0], vp: { w: 300, h: 150 }, style: INITIAL, clips: [] }, true);
  const tree: SvgTree = {
    partial: walker.partial || sheet.unsupported,
    gradients: defs.gradients,
    clips: defs.clips,
    root: (node as GroupNode | null) ?? { k: "g", opacity: 1, flat: true, children: [] },
  };
  const w = length(root.getAttribute("width"), { w: 0, h: 0 }, "x", 16, NaN);
  const h = length(root.getAttribute("height"), { w: 0, h: 0 }, "y", 16, NaN);
  if (w > 0 && h > 0) {
    tree.width = w;
    tree.height = h;
  }
  const title = Array.from(root.children).find((c) => c.localName === "title" && c.namespaceURI === SVG_NS);
  const titleText = title?.textContent?.trim();
  if (titleText) tree.title = titleText;
  return tree;
}

type ImportToken = { documentId: string; compPath: string[]; contentRevision: number };

/** The layer name a file gives: its name without ".svg", else "SVG". */
export function baseName(fileName: string): string {
  return fileName.replace(/\.svg$/i, "").trim() || "SVG";
}

function failure(answer: { refused?: { key: string; args?: string[] } }): void {
  if (answer.refused) throw new SvgImportError(answer.refused.key, answer.refused.args ?? []);
}

/**
 * Imports into the active composition as one undo step; throws SvgImportError for bad input.
 * `token`: the import token taken before an asynchronous read (a stale one drops the import).
 */
export function pasteSvg(
  store: EngineStore,
  text: string,
  fileName: string,
  options: { token?: ImportToken } = {},
): { layerIds: number[]; partial: boolean } {
  const tree = parseSvg(text);
  const answer = store.act("pasteSvg", {
    tree,
    name: baseName(fileName),
    ...(options.token ? { token: options.token } : {}),
  });
  failure(answer as { refused?: { key: string } });
  return { layerIds: answer.layerIds, partial: answer.partial };
}

/** A whole document sized to the SVG, for opening an SVG as a new project. */
export function svgProject(store: EngineStore, text: string, fileName: string): { project: unknown; partial: boolean } {
  const tree = parseSvg(text);
  let answer: { project: unknown; partial: boolean };
  try {
    answer = JSON.parse(store.text("svgProject", { tree, name: baseName(fileName) })) as typeof answer;
  } catch (error) {
    if (error instanceof EngineError && error.code === "NO_CONTENT") throw new SvgImportError(NO_CONTENT);
    throw error;
  }
  return { project: answer.project, partial: answer.partial };
}
