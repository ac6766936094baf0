// How much an opened file may weigh. Files come from anywhere; these bounds are
// checked before anything is decompressed or parsed, so a hostile file is
// refused instead of exhausting the page's memory.
import { MAX_IMAGE_BYTES } from "../io/image-preparation";
import { FileReadError } from "./errors";

const MB = 2 ** 20;

/** A .lottie package as a file. */
export const MAX_PACKAGE_BYTES = 100 * MB;
/** A Lottie JSON file (the engine reads at most 256 MB of input). */
export const MAX_JSON_BYTES = 100 * MB;
/** Every entry of a package together, once decompressed. */
export const MAX_UNPACKED_BYTES = 200 * MB;
/** Entries in one package. */
export const MAX_PACKAGE_ENTRIES = 10_000;
/** An image file, the same bound as the image import. */
export { MAX_IMAGE_BYTES };

/** Refuses a file larger than `limit` bytes. */
export function checkFileSize(size: number, limit: number): void {
  if (size > limit) throw new FileReadError("文件超过 {0} MB，无法打开", Math.round(limit / MB));
}

/** Refuses a package whose entries would decompress past the bound, or hold too many files. */
export function checkUnpacked(entries: number, bytes: number): void {
  if (entries > MAX_PACKAGE_ENTRIES) throw new FileReadError("压缩包内文件超过 {0} 个，无法打开", MAX_PACKAGE_ENTRIES);
  if (bytes > MAX_UNPACKED_BYTES)
    throw new FileReadError("压缩包解压后超过 {0} MB，无法打开", Math.round(MAX_UNPACKED_BYTES / MB));
}
