// Reading a file the user opens or drops (or an agent imports) into new
// projects: a .lottie package gives one project per animation, an SVG its
// drawing as layers, an image a project of its size holding it, anything else
// is read as Lottie JSON. The engine repairs, names and reports; here the file
// is checked against the size bounds and unpacked.
import type { EngineStore } from "../engine";
import {
  ImagePreparationError,
  browserImagePlatform,
  imageTypeOf,
  prepareImage,
  type ImagePlatform,
} from "../io/image-preparation";
import { t } from "../i18n/catalogue";
import { svgProject } from "../import/svg";
import { readDotLottie } from "./dotlottie/read";
import { FileReadError } from "./errors";
import { MAX_IMAGE_BYTES, MAX_JSON_BYTES, MAX_PACKAGE_BYTES, checkFileSize } from "./limits";
import { packageCommands } from "./package-commands";

export interface ImportResult {
  projects: Array<{ project: unknown; stageBg?: string }>;
  /** The text to show, already in the user's language. */
  notice: string;
}

export interface ReaderContext {
  store: EngineStore;
  /** How images are read and measured (the browser's, unless a test gives its own). */
  images?: ImagePlatform;
}

const PACKAGE_TYPES = new Set(["application/zip", "application/x-zip-compressed"]);

/** Whether a file is read as a .lottie package. */
export function isPackageFile(file: { name: string; type: string }): boolean {
  return file.name.toLowerCase().endsWith(".lottie") || PACKAGE_TYPES.has(file.type);
}

/** Whether a file is read as an SVG drawing. */
export function isSvgFile(file: { name: string; type: string }): boolean {
  return imageTypeOf(file) === "image/svg+xml";
}

async function readSvg(file: File, store: EngineStore): Promise<ImportResult> {
  // The same bound as the SVG import's own, checked before the text is read.
  if (file.size > MAX_IMAGE_BYTES) throw new FileReadError("图片超过 15 MB，请先压缩后再导入");
  const { project, partial } = svgProject(store, await file.text(), file.name);
  const named = {
    ...(project as Record<string, unknown>),
    nm: packageCommands.importedName((project as { nm?: unknown }).nm, file.name),
  };
  return {
    projects: [{ project: named }],
    notice: partial ? t("SVG 已部分导入，请检查图层和外观") : t("已导入 {0}", file.name),
  };
}

/** Whether a file is read as an image (PNG, JPEG, WebP or GIF). */
export function isImageFile(file: { name: string; type: string }): boolean {
  const type = imageTypeOf(file);
  return type !== undefined && type !== "image/svg+xml";
}

async function readImage(file: File, platform: ImagePlatform): Promise<ImportResult> {
  let image;
  try {
    image = await prepareImage(file, platform);
  } catch (error) {
    // The preparation's refusals (too large, undecodable...) carry their catalogue key.
    if (error instanceof ImagePreparationError) throw new FileReadError(error.key);
    throw error;
  }
  const project = packageCommands.imageProject(image, file.name);
  return { projects: [{ project }], notice: t("已导入 {0}", file.name) };
}

export async function readProjectFile(file: File, context: ReaderContext): Promise<ImportResult> {
  if (isSvgFile(file)) return readSvg(file, context.store);
  if (isImageFile(file)) return readImage(file, context.images ?? browserImagePlatform);
  if (isPackageFile(file)) {
    checkFileSize(file.size, MAX_PACKAGE_BYTES);
    const animations = await readDotLottie(new Uint8Array(await file.arrayBuffer()));
    const imported = packageCommands.importPackage(
      animations.map((a) => a.document),
      file.name,
    );
    if (imported.projects.length === 0) throw new FileReadError("压缩包内没有可读取的 Lottie 动画");
    return { projects: imported.projects.map((project) => ({ project })), notice: imported.notice };
  }
  checkFileSize(file.size, MAX_JSON_BYTES);
  const imported = packageCommands.importJsonFile(await file.text(), file.name);
  if (imported.project === null) throw new FileReadError("导入失败：请选择有效的 Lottie JSON 文件");
  return { projects: [{ project: imported.project }], notice: imported.notice };
}
