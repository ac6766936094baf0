// The page's part of add_image_layer, replace_image and import_svg: the engine has checked the
// editor, the layer and the payload; here the file is decoded and prepared (or the SVG parsed),
// the editor is checked again after those asynchronous steps, and one engine action applies it.

import type { EngineStore } from "../../engine";
import { SvgImportError } from "../../import/svg/errors";
import {
  ImagePreparationError,
  prepareImage,
  type ImagePlatform,
  type PreparedImage,
} from "../../io/image-preparation";
import type { PlatformHandler } from "../toolkit";
import { checkScope, dataUrlFile, done, englishText, fail, type Scope } from "./project-common";

/** The SVG import the tools call (the SVG importer's `pasteSvg`). */
export type PasteSvg = (store: EngineStore, text: string, fileName: string) => { layerIds: number[]; partial: boolean };

export interface ImageToolsOptions {
  store: EngineStore;
  /** How images are decoded and re-encoded (the browser's in the page). */
  images: ImagePlatform;
  /** The SVG importer (it parses in the page, so it is the page's). */
  pasteSvg: PasteSvg;
}

interface ImageInput extends Scope {
  fileName: string;
  dataUrl: string;
  layerId?: number;
}
interface ImagePart {
  mediaType: string;
  fileName: string;
  x?: number;
  y?: number;
}

/** Prepares the image a data URL carries; failures are the code's, with the preparation's text. */
async function prepared(
  options: ImageToolsOptions,
  input: ImageInput,
  part: ImagePart,
  code: string,
  fallback: string,
): Promise<PreparedImage> {
  try {
    return await prepareImage(dataUrlFile(input.dataUrl, part.fileName, part.mediaType), options.images);
  } catch (error) {
    throw fail(code, error instanceof ImagePreparationError ? englishText(error.key) : fallback);
  }
}

function scopeOf(input: Scope): Scope {
  return { projectId: input.projectId, compPath: input.compPath };
}

export function imageTools(options: ImageToolsOptions): Record<string, PlatformHandler> {
  const { store } = options;
  return {
    async add_image_layer(raw, signal, _context, engineData) {
      const input = raw as ImageInput;
      const part = engineData as ImagePart;
      const token = store.query("importToken");
      const image = await prepared(options, input, part, "IMPORT_FAILED", "Could not import the image.");
      signal.throwIfAborted();
      checkScope(store, scopeOf(input));
      const answer = store.act("importImageFile", { token, image, point: { x: part.x ?? 0, y: part.y ?? 0 } });
      if (answer.refused) throw fail("IMPORT_FAILED", englishText(answer.refused.key, answer.refused.args));
      if (typeof answer.layerId !== "number")
        throw fail("IMPORT_FAILED", "Could not store the image in the current composition.");
      return done(store.query("agentImageResult", { layerId: answer.layerId }));
    },

    async replace_image(raw, signal, _context, engineData) {
      const input = raw as ImageInput & { layerId: number };
      const part = engineData as ImagePart;
      const token = store.query("importToken");
      const image = await prepared(options, input, part, "REPLACE_FAILED", "Could not replace the image.");
      signal.throwIfAborted();
      checkScope(store, scopeOf(input));
      const answer = store.act("replaceImage", { token, id: input.layerId, image });
      if (answer.refused) throw fail("REPLACE_FAILED", englishText(answer.refused.key, answer.refused.args));
      if (typeof answer.assetId !== "string") throw fail("REPLACE_FAILED", "The image could not be replaced.");
      return done(store.query("agentImageResult", { layerId: input.layerId }));
    },

    import_svg(raw, _signal, _context, engineData) {
      const input = raw as Scope & { svg: string };
      const { fileName } = engineData as { fileName: string };
      let result: { layerIds: number[]; partial: boolean } | undefined;
      try {
        result = options.pasteSvg(store, input.svg, fileName);
      } catch (error) {
        const message = error instanceof SvgImportError ? englishText(error.key, error.args) : "";
        throw fail("IMPORT_FAILED", message || "Could not import these SVG shapes.");
      }
      if (!result) throw fail("IMPORT_FAILED", "The active editor changed while the SVG was being read.");
      const state = store.query("state");
      return done({
        projectId: state.activeProjectId,
        compPath: state.compPath,
        layerIds: result.layerIds,
        partial: result.partial,
      });
    },
  };
}
