// Opening a file the user chooses in the host's open dialog. The web view has no file picker
// of its own; the host shows the dialog, reads the file (up to its size limit) and hands over
// the bytes and the file's name, never its path.

import { getHost } from "./host";

/** The host command behind openFile. */
export const OPEN_FILE_COMMAND = "open_file";

export interface OpenFileOptions {
  /** The file types as the user reads them. */
  filterName: string;
  /** Extensions of those types, without dots: ["json", "lottie"]. */
  extensions: string[];
  mimeTypes?: string[];
  /** The dialog's title; the host's default when left out. */
  title?: string;
}

const TYPES: Record<string, string> = {
  json: "application/json",
  lottie: "application/zip",
  svg: "image/svg+xml",
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  webp: "image/webp",
  gif: "image/gif",
};

/** The media type a file of this name is read as ("" when the name says nothing). */
export function typeOfName(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : (TYPES[name.slice(dot + 1).toLowerCase()] ?? "");
}

/** Whether openFile can show a dialog here (only inside the desktop shell). */
export function canOpenFile(): boolean {
  return getHost() !== null;
}

export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/**
 * Asks the user for a file and resolves with it, or null when the user cancels. Rejects with
 * an Error whose message is one sentence (the dialog could not be opened, the file could not
 * be read or is too large, or there is no host).
 */
export async function openFile(options: OpenFileOptions): Promise<File | null> {
  const host = getHost();
  if (!host) throw new Error("Opening a chosen file needs the desktop application.");
  let answer: unknown;
  try {
    answer = await host.invoke(OPEN_FILE_COMMAND, { ...options });
  } catch (reason) {
    throw new Error(typeof reason === "string" ? reason : reason instanceof Error ? reason.message : String(reason));
  }
  const result = answer as { opened?: unknown; name?: unknown; base64?: unknown } | null;
  if (result?.opened !== true || typeof result.name !== "string" || typeof result.base64 !== "string") return null;
  const bytes = base64ToBytes(result.base64);
  return new File([bytes as BlobPart], result.name, { type: typeOfName(result.name) });
}
