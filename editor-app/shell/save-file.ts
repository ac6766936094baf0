// Saving to a file the user chooses in the host's save dialog. The web view has no save-file
// picker of its own; the host shows the dialog and writes the bytes, and the page learns only
// the chosen file's name, never its path.

import { getHost } from "./host";

/** The host command behind saveFile. */
export const SAVE_FILE_COMMAND = "save_file";

export interface SaveFileOptions {
  /** The name the dialog proposes; the host keeps only its base name. */
  suggestedName: string;
  /** The file type as the user reads it, e.g. "Lottie JSON". */
  filterName: string;
  /** Extensions of that type, without dots: ["json"]. */
  extensions: string[];
  mimeType?: string;
  /** The dialog's title; the host's default when left out. */
  title?: string;
  /** Text is written as UTF-8; bytes as they are. */
  contents: string | Uint8Array;
}

export interface SaveFileResult {
  /** False when the user cancelled the dialog. */
  saved: boolean;
  /** The chosen file's name (no folder), when saved. */
  name?: string;
}

/** Whether saveFile can show a dialog here (only inside the desktop shell). */
export function canSaveFile(): boolean {
  return getHost() !== null;
}

/** Base64 of `bytes`, as the host's save command reads it. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  // Chunks keep String.fromCharCode's argument list short.
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

/**
 * Asks the user where to save and writes `contents` there. Resolves with `{saved: false}` when
 * the user cancels. Rejects with an Error whose message is one sentence (the dialog could not
 * be opened, the file could not be written, or there is no host to save with).
 */
export async function saveFile(options: SaveFileOptions): Promise<SaveFileResult> {
  const host = getHost();
  if (!host) throw new Error("Saving to a chosen file needs the desktop application.");
  const { contents, ...dialog } = options;
  const args: Record<string, unknown> = { ...dialog };
  if (typeof contents === "string") args.text = contents;
  else args.base64 = bytesToBase64(contents);
  let answer: unknown;
  try {
    answer = await host.invoke(SAVE_FILE_COMMAND, args);
  } catch (reason) {
    throw new Error(typeof reason === "string" ? reason : reason instanceof Error ? reason.message : String(reason));
  }
  const result = answer as Partial<SaveFileResult> | null;
  if (result?.saved === true && typeof result.name === "string") return { saved: true, name: result.name };
  return { saved: false };
}
