// Launcher thumbnails without the drawing: the change signature of a project, the in-memory
// cache (128 entries per scope and document, oldest out first), the stored record under
// "project-thumbnail:" + id, and one render at a time. Any failure is no thumbnail.

export const THUMBNAIL_CACHE_SIZE = 128;

export interface ThumbnailRecord {
  sig: string;
  url: string;
}

/** FNV-1a over every UTF-16 unit, 32 bits, as an unsigned number. */
export function fnv1a(text: string): number {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

/** The thumbnail's signature: the project text's length and hash, then the stage background. */
export function thumbnailSignature(projectText: string, stageBg: string): string {
  return `${projectText.length}:${fnv1a(projectText)}:${stageBg}`;
}

export function readThumbnailRecord(value: unknown): ThumbnailRecord | null {
  if (!value || typeof value !== "object") return null;
  const { sig, url } = value as Record<string, unknown>;
  return typeof sig === "string" && typeof url === "string" && url.startsWith("data:image/") ? { sig, url } : null;
}

export interface ThumbnailSource {
  /** The project's JSON text and stage background, read when a thumbnail is asked for. */
  text: string;
  stageBg: string;
}

export interface ThumbnailStorage {
  get(id: string): Promise<unknown>;
  put(id: string, record: ThumbnailRecord): Promise<boolean>;
}

export type RenderThumbnail = (projectText: string, stageBg: string) => Promise<string>;

export class ThumbnailCache {
  readonly #entries = new Map<string, ThumbnailRecord>();
  readonly #jobs = new Map<string, Promise<string | undefined>>();
  #queue: Promise<unknown> = Promise.resolve();
  readonly #scope: () => string;
  readonly #storage: ThumbnailStorage;
  readonly #render: RenderThumbnail;

  constructor(scope: () => string, storage: ThumbnailStorage, render: RenderThumbnail) {
    this.#scope = scope;
    this.#storage = storage;
    this.#render = render;
  }

  /** The cached URL for a document when its signature still matches, without any work. */
  peek(id: string, sig: string): string | undefined {
    const entry = this.#entries.get(this.#key(id));
    return entry?.sig === sig ? entry.url : undefined;
  }

  /** The thumbnail of a document's current content (undefined when none can be made). */
  get(id: string, source: ThumbnailSource): Promise<string | undefined> {
    const sig = thumbnailSignature(source.text, source.stageBg);
    const key = this.#key(id);
    const cached = this.peek(id, sig);
    if (cached) return Promise.resolve(cached);
    const jobKey = `${key}\n${sig}`;
    const running = this.#jobs.get(jobKey);
    if (running) return running;
    const scope = this.#scope();
    const job = this.#make(id, sig, source, scope)
      .catch(() => undefined)
      .finally(() => this.#jobs.delete(jobKey));
    this.#jobs.set(jobKey, job);
    return job;
  }

  async #make(id: string, sig: string, source: ThumbnailSource, scope: string): Promise<string | undefined> {
    const stored = readThumbnailRecord(await this.#storage.get(id).catch(() => null));
    if (stored?.sig === sig) {
      this.#remember(id, stored);
      return stored.url;
    }
    // Renders run one after another: each holds a player and a canvas.
    const rendered = this.#queue.then(() => this.#render(source.text, source.stageBg));
    this.#queue = rendered.catch(() => undefined);
    const url = await rendered;
    const record = { sig, url };
    this.#remember(id, record);
    // A thumbnail made for another account's scope is not stored under this one.
    if (this.#scope() === scope) await this.#storage.put(id, record).catch(() => false);
    return url;
  }

  #key(id: string): string {
    return JSON.stringify([this.#scope(), id]);
  }

  #remember(id: string, record: ThumbnailRecord) {
    const key = this.#key(id);
    this.#entries.delete(key);
    this.#entries.set(key, record);
    while (this.#entries.size > THUMBNAIL_CACHE_SIZE) {
      const oldest = this.#entries.keys().next().value as string;
      this.#entries.delete(oldest);
    }
  }
}
