// The project file reader the launcher imports with. Until the files module's reader (the one
// `import_animation` shares) is in, Lottie JSON is read here through the engine and any other
// file is refused with the launcher's message.

import { EngineError, type EngineStore } from "../../engine";
import type { ImportResult } from "./controller";

/** "Cannot open file, please check the format." */
export const CANNOT_OPEN = "无法打开文件，请检查文件格式。";

export class ProjectFileError extends Error {
  override readonly name = "ProjectFileError";
}

export async function readProjectFile(file: File, context: { store: EngineStore }): Promise<ImportResult> {
  if (/\.(lottie|svg|png|jpe?g|webp|gif)$/i.test(file.name)) throw new ProjectFileError(CANNOT_OPEN);
  const text = await file.text();
  try {
    const read = context.store.query("readLottieText", { text });
    return { projects: [{ project: read.project }], notice: read.notice };
  } catch (error) {
    if (error instanceof EngineError) throw new ProjectFileError(error.message);
    throw error;
  }
}
