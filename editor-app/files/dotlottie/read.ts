// Reading a .lottie package: its animations in manifest order, each with the
// images it names inlined as data: URLs. Both the first layout (animations/,
// images/) and the newer one (a/, i/) are read.
import { dataUrl } from "../base64";
import { FileReadError } from "../errors";
import { packageCommands } from "../package-commands";
import { unpack } from "../zip-jobs";
import type { ArchiveEntry } from "../zip";

export interface PackagedAnimation {
  id: string;
  /** The animation's own name (`nm`), "" when it has none. */
  name: string;
  document: unknown;
}

const ANIMATION_FOLDERS = ["animations/", "a/"];

/** Backslashes become "/" and a leading "./" is dropped. */
export function archivePath(name: string): string {
  const path = name.replace(/\\/g, "/");
  return path.startsWith("./") ? path.slice(2) : path;
}

function manifestIds(entries: Map<string, ArchiveEntry>): string[] {
  const manifest = entries.get("manifest.json");
  if (!manifest) return [];
  try {
    const value = JSON.parse(new TextDecoder().decode(manifest.bytes)) as { animations?: unknown };
    if (!Array.isArray(value.animations)) return [];
    return value.animations.flatMap((a: unknown) => {
      const id = (a as { id?: unknown } | null)?.id;
      return typeof id === "string" ? [id] : [];
    });
  } catch {
    return [];
  }
}

interface Candidate {
  entry: ArchiveEntry;
  id: string;
}

function candidates(list: ArchiveEntry[]): Candidate[] {
  const byPath = new Map<string, ArchiveEntry>();
  for (const entry of list) {
    const path = archivePath(entry.name);
    if (!byPath.has(path)) byPath.set(path, entry);
  }
  const out: Candidate[] = [];
  const taken = new Set<ArchiveEntry>();
  const take = (entry: ArchiveEntry, id?: string) => {
    if (taken.has(entry)) return;
    taken.add(entry);
    const file = archivePath(entry.name).split("/").pop() ?? "";
    out.push({ entry, id: id ?? file.replace(/\.json$/i, "") });
  };
  for (const id of manifestIds(byPath)) {
    for (const folder of ANIMATION_FOLDERS) {
      const entry = byPath.get(`${folder}${id}.json`);
      if (entry) {
        take(entry, id);
        break;
      }
    }
  }
  for (const entry of list) {
    const path = archivePath(entry.name);
    if (ANIMATION_FOLDERS.some((f) => path.startsWith(f)) && path.endsWith(".json")) take(entry);
  }
  if (out.length === 0) {
    for (const entry of list) {
      const path = archivePath(entry.name);
      if (path.endsWith(".json") && path !== "manifest.json") take(entry);
    }
  }
  return out;
}

function parse(entry: ArchiveEntry): unknown {
  try {
    return JSON.parse(new TextDecoder().decode(entry.bytes));
  } catch {
    return undefined;
  }
}

export async function readDotLottie(bytes: Uint8Array): Promise<PackagedAnimation[]> {
  const entries = await unpack(bytes);
  const byName = new Map(entries.map((e) => [e.name, e]));
  const names = entries.map((e) => e.name);
  const out: PackagedAnimation[] = [];
  for (const { entry, id } of candidates(entries)) {
    let document = parse(entry);
    if (document === undefined) continue;
    const { lottie, images } = packageCommands.readAnimation(document, names);
    if (!lottie) continue;
    if (images.length > 0) {
      const urls = images.map((m) => ({
        asset: m.asset,
        dataUrl: dataUrl(m.mime, byName.get(m.entry)?.bytes ?? new Uint8Array()),
      }));
      document = packageCommands.inlineImages(document, urls);
    }
    const nm = (document as { nm?: unknown }).nm;
    out.push({ id, name: typeof nm === "string" ? nm : "", document });
  }
  if (out.length === 0) throw new FileReadError("压缩包内没有可读取的 Lottie 动画");
  return out;
}
