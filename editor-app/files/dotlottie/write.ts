// Writing a .lottie package: the manifest, each animation without its editor
// fields, and every embedded image as its own file. Images already compressed
// (PNG, JPEG, WebP, GIF) are stored; the rest is deflated at the chosen level.
import { decodeBase64 } from "../base64";
import { packageCommands } from "../package-commands";
import { pack } from "../zip-jobs";
import type { ArchiveFile } from "../zip";

export const DEFAULT_LEVEL = 6;

export async function writeDotLottie(
  animations: Array<{ id: string; document: unknown }>,
  options: { level?: number } = {},
): Promise<Uint8Array> {
  const level = options.level ?? DEFAULT_LEVEL;
  const encoder = new TextEncoder();
  const files: ArchiveFile[] = packageCommands.packageFiles(animations).map((file) => ({
    path: file.path,
    bytes: file.base64 !== undefined ? decodeBase64(file.base64) : encoder.encode(file.text ?? ""),
    level: file.stored ? 0 : level,
  }));
  return pack(files);
}
