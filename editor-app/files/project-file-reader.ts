// Reading a file the user opens or drops (or an agent imports) into new
// projects: a .lottie package gives one project per animation, an image a
// project of its size holding it, anything else is read as Lottie JSON. The engine repairs, names and reports; here the file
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
import { readDotLottie } from "./dotlottie/read";
import { FileReadError } from "./errors";
import { MAX_JSON_BYTES, MAX_PACKAGE_BYTES, checkFileSize } from "./limits";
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
