// ZIP archives in and out, with the bounds of limits.ts. The sizes an archive
// declares are summed before any entry is inflated; an entry is inflated into
// a buffer of its declared size, so an archive that lies about its sizes
// cannot grow past them either.
import { unzipSync, zipSync, type Zippable } from "fflate";
import { FileReadError } from "./errors";
import { MAX_PACKAGE_BYTES, checkFileSize, checkUnpacked } from "./limits";

export interface ArchiveEntry {
  name: string;
  bytes: Uint8Array;
}

export interface ArchiveFile {
  path: string;
  bytes: Uint8Array;
  /** Deflate level: 0 stores the entry as it is. */
  level: number;
}

const STORED = 0;
const DEFLATED = 8;

/** The entries of an archive in archive order (directories left out). */
export function unpackArchive(bytes: Uint8Array): ArchiveEntry[] {
  checkFileSize(bytes.length, MAX_PACKAGE_BYTES);
  const order: string[] = [];
  let declared = 0;
  try {
    unzipSync(bytes, {
      // Nothing is inflated on this pass; an archive claiming more entries or bytes than
      // the bounds is stopped at the first one past them, however many it claims.
      filter: (file) => {
        if (readable(file.name, file.compression)) {
          order.push(file.name);
          declared += file.originalSize;
          checkUnpacked(order.length, declared);
        }
        return false;
      },
    });
  } catch (error) {
    if (error instanceof FileReadError) throw error;
    throw new FileReadError("不是有效的 .lottie 压缩包");
  }
  let files: Record<string, Uint8Array>;
  try {
    files = unzipSync(bytes, { filter: (file) => readable(file.name, file.compression) });
  } catch {
    throw new FileReadError("不是有效的 .lottie 压缩包");
  }
  const seen = new Set<string>();
  const out: ArchiveEntry[] = [];
  for (const name of order) {
    if (seen.has(name) || !Object.hasOwn(files, name)) continue;
    seen.add(name);
    out.push({ name, bytes: files[name] });
  }
  return out;
}

function readable(name: string, compression: number): boolean {
  return !name.endsWith("/") && (compression === STORED || compression === DEFLATED);
}

/** An archive of these files, in this order. */
export function packArchive(files: readonly ArchiveFile[]): Uint8Array {
  const zippable: Zippable = {};
  for (const file of files) zippable[file.path] = [file.bytes, { level: clampLevel(file.level) }];
  return zipSync(zippable);
}

function clampLevel(level: number): 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 {
  return Math.max(0, Math.min(9, Math.round(level))) as 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9;
}
