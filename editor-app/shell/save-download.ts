// Saving a file into the user's download folder through the host, which picks a name no
// other file there has and answers once the file is completely written.
import { getHost } from "./host";
import { bytesToBase64 } from "./save-file";

export const SAVE_DOWNLOAD_COMMAND = "save_download";

/** Writes `bytes` as a download; resolves with the written file's name (no folder). */
export async function saveDownload(suggestedName: string, bytes: Uint8Array): Promise<string> {
  const host = getHost();
  if (!host) throw new Error("Saving a download needs the desktop application.");
  let answer: unknown;
  try {
    answer = await host.invoke(SAVE_DOWNLOAD_COMMAND, { suggestedName, base64: bytesToBase64(bytes) });
  } catch (reason) {
    throw new Error(typeof reason === "string" ? reason : reason instanceof Error ? reason.message : String(reason));
  }
  const name = (answer as { name?: unknown } | null)?.name;
  if (typeof name !== "string") throw new Error("The host did not say which file it wrote.");
  return name;
}
