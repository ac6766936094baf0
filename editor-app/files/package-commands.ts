// Typed calls of the engine's package commands (engine/model/package_commands.cpp):
// the engine decides what the entries mean, this folder does the ZIP and base64 work.
import { engine } from "../engine";

function call<T>(name: string, input: unknown): T {
  const text = engine().call(`model.${name}`, JSON.stringify(input));
  const value = JSON.parse(text) as T;
  engine().releaseResult();
  return value;
}

export interface ImageMatch {
  asset: number;
  entry: string;
  mime: string;
}

export const packageCommands = {
  /** Whether a parsed entry is an animation, and which archive entries its image assets name. */
  readAnimation: (project: unknown, entries: string[]) =>
    call<{ lottie: boolean; images: ImageMatch[] }>("readPackageAnimation", { project, entries }),
  /** The project with these assets' data: URLs in place. */
  inlineImages: (project: unknown, images: { asset: number; dataUrl: string }[]) =>
    call<unknown>("inlinePackageImages", { project, images }),
  /** Imported animations repaired and named after the file, with the notice. */
  importPackage: (animations: unknown[], fileName: string) =>
    call<{ projects: unknown[]; notice: string }>("importPackage", { animations, fileName }),
  /** A JSON file imported: the project (null when refused) and the notice or refusal. */
  importJsonFile: (text: string, fileName: string) =>
    call<{ project: unknown; notice: string }>("importJsonFile", { text, fileName }),
  /** The name an imported animation gets (the one rule for every imported file). */
  importedName: (name: unknown, fileName: string, position = 1, count = 1) =>
    call<string>("importedProjectName", { name, fileName, position, count }),
  /** A new project the size of an image, holding it as its one layer. */
  imageProject: (image: { dataUrl: string; width: number; height: number }, fileName: string) =>
    call<unknown>("imageProject", { image, fileName }),
  /** The entries of a package holding these animations. */
  packageFiles: (animations: { id: string; document: unknown }[]) =>
    call<{ path: string; stored: boolean; text?: string; base64?: string }[]>("packageFiles", { animations }),
};
