// One signed-in account's view of its cloud projects: a project list cached across restarts
// and refreshed at most every two minutes, a retry window while the service limits us, the
// versions this client has seen confirmed, and shared requests for concurrent callers.

import { ApiError } from "../../shell/account-client";
import {
  newestFirst,
  readMeta,
  type CloudProjectMeta,
  type LoadedCloudProject,
  type ProjectApi,
  type SaveAnswer,
  type SaveRequest,
} from "./project-api";

export const LIST_FRESH_MS = 120_000;
const NETWORK_RETRY_MS = 5_000;
const LIMITED_RETRY_MS = { 429: 60_000, 503: 10_000 } as const;

/** What survives a restart: the last list, when it was fetched, and until when not to ask again. */
export interface ListCacheRecord {
  projects: CloudProjectMeta[];
  fetchedAt: number;
  retryAt?: number;
}

/** Where the record lives (the workspace store); used only while the account's scope is current. */
export interface ListCacheStorage {
  read(): Promise<unknown>;
  write(record: ListCacheRecord): Promise<void>;
  scopeIsCurrent(): boolean;
}

/** A stored record, when it is one. */
export function readListCache(value: unknown): ListCacheRecord | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const { projects, fetchedAt, retryAt } = value as Record<string, unknown>;
  if (!Array.isArray(projects) || typeof fetchedAt !== "number" || !Number.isFinite(fetchedAt)) return undefined;
  const record: ListCacheRecord = {
    projects: projects.map(readMeta).filter((m): m is CloudProjectMeta => m !== undefined),
    fetchedAt,
  };
  if (typeof retryAt === "number" && Number.isFinite(retryAt)) record.retryAt = retryAt;
  return record;
}

/** How long to wait before listing again after `error`; undefined for no wait. */
export function retryDelay(error: unknown, now: number): number | undefined {
  if (!(error instanceof ApiError)) return NETWORK_RETRY_MS;
  if (error.status !== 429 && error.status !== 503) return undefined;
  const header = error.retryAfter?.trim() ?? "";
  if (/^\d+$/.test(header)) return Number(header) * 1000;
  const date = header ? Date.parse(header) : NaN;
  if (Number.isFinite(date)) return Math.max(0, date - now);
  return LIMITED_RETRY_MS[error.status];
}

type Change = { kind: "saved"; meta: CloudProjectMeta } | { kind: "removed"; id: string };

function applyChange(projects: CloudProjectMeta[], change: Change): CloudProjectMeta[] {
  if (change.kind === "removed") return projects.filter((p) => p.id !== change.id);
  const existing = projects.find((p) => p.id === change.meta.id);
  if (existing && existing.version > change.meta.version) return projects;
  return newestFirst([change.meta, ...projects.filter((p) => p.id !== change.meta.id)]);
}

export class CloudClient {
  readonly #api: ProjectApi;
  readonly #storage: ListCacheStorage;
  readonly #now: () => number;
  #cache: ListCacheRecord | undefined;
  #cacheRead: Promise<void> | undefined;
  #listing: Promise<CloudProjectMeta[]> | undefined;
  /** Changes confirmed while a list request runs, merged into its answer. */
  #changesDuringList: Change[] | undefined;
  #lastError: unknown;
  /** Until when the service asked us not to list again (kept in the stored record too). */
  #retryAt: number | undefined;
  readonly #confirmed = new Map<string, { version: number; at: number }>();
  readonly #loads = new Map<string, Promise<LoadedCloudProject>>();

  constructor(api: ProjectApi, storage: ListCacheStorage, now: () => number = Date.now) {
    this.#api = api;
    this.#storage = storage;
    this.#now = now;
  }

  /** The stored list, read once; undefined when there is none. */
  async cachedList(): Promise<ListCacheRecord | undefined> {
    this.#cacheRead ??= (async () => {
      if (!this.#storage.scopeIsCurrent()) return;
      try {
        this.#cache = readListCache(await this.#storage.read());
        this.#retryAt = this.#cache?.retryAt;
      } catch {
        this.#cache = undefined; // an unreadable cache is only a missed shortcut
      }
    })();
    await this.#cacheRead;
    return this.#cache;
  }

  /** The account's projects, newest first: from the cache while it is fresh or while limited. */
  async list(force = false): Promise<CloudProjectMeta[]> {
    await this.cachedList();
    if (this.#listing) return this.#listing;
    const now = this.#now();
    const cache = this.#cache;
    if (this.isLimited()) {
      if (cache) return cache.projects;
      throw this.#lastError ?? new ApiError(429, "Cloud project refresh is temporarily limited");
    }
    if (!force && cache && cache.fetchedAt <= now && now - cache.fetchedAt < LIST_FRESH_MS) return cache.projects;
    this.#listing = this.#fetchList(now).finally(() => {
      this.#listing = undefined;
    });
    return this.#listing;
  }

  /** Whether the service's retry window is still open. */
  isLimited(): boolean {
    return this.#retryAt !== undefined && this.#now() < this.#retryAt;
  }

  /** The version this client knows for a cloud id: recently confirmed, or in a fresh list. */
  async confirmedVersion(id: string): Promise<number | undefined> {
    const known = this.#confirmed.get(id);
    const now = this.#now();
    if (known && now - known.at < LIST_FRESH_MS) return known.version;
    try {
      await this.list(false);
    } catch {
      return undefined;
    }
    const cache = this.#cache;
    if (!cache || cache.fetchedAt > now || this.#now() - cache.fetchedAt >= LIST_FRESH_MS) return undefined;
    return cache.projects.find((p) => p.id === id)?.version;
  }

  /** One project with its document; concurrent loads of one id share a request. */
  load(id: string): Promise<LoadedCloudProject> {
    let pending = this.#loads.get(id);
    if (!pending) {
      pending = this.#api.load(id).then(async (project) => {
        await this.#confirm({ kind: "saved", meta: withoutDocument(project) });
        return project;
      });
      const shared = pending.finally(() => this.#loads.delete(id));
      this.#loads.set(id, shared);
      pending = shared;
    }
    return pending;
  }

  async save(request: SaveRequest): Promise<SaveAnswer> {
    const answer = await this.#api.save(request);
    await this.#confirm({ kind: "saved", meta: answer.ok ? answer.meta : answer.remote });
    return answer;
  }

  async remove(id: string): Promise<void> {
    await this.#api.remove(id);
    await this.#confirm({ kind: "removed", id });
  }

  async #fetchList(now: number): Promise<CloudProjectMeta[]> {
    this.#changesDuringList = [];
    try {
      let projects = await this.#api.list();
      for (const change of this.#changesDuringList) projects = applyChange(projects, change);
      for (const [id, { version }] of this.#confirmed) {
        if (!projects.some((p) => p.id === id && p.version === version)) this.#confirmed.delete(id);
      }
      this.#cache = { projects, fetchedAt: now };
      this.#retryAt = undefined;
      this.#lastError = undefined;
      await this.#store();
      return projects;
    } catch (error) {
      const delay = retryDelay(error, now);
      if (delay !== undefined) {
        this.#lastError = error;
        this.#retryAt = now + delay;
        if (this.#cache) this.#cache = { ...this.#cache, retryAt: this.#retryAt };
        await this.#store();
      }
      throw error;
    } finally {
      this.#changesDuringList = undefined;
    }
  }

  /** Records what the service confirmed, unless an answer already seen is newer. */
  async #confirm(change: Change): Promise<void> {
    if (change.kind === "saved") {
      const known = this.#confirmed.get(change.meta.id);
      if (known && change.meta.version < known.version) return;
      this.#confirmed.set(change.meta.id, { version: change.meta.version, at: this.#now() });
    } else {
      this.#confirmed.delete(change.id);
    }
    this.#changesDuringList?.push(change);
    if (this.#cache) {
      this.#cache = { ...this.#cache, projects: applyChange(this.#cache.projects, change) };
      await this.#store();
    }
  }

  async #store(): Promise<void> {
    if (!this.#cache || !this.#storage.scopeIsCurrent()) return;
    try {
      await this.#storage.write(this.#cache);
    } catch {
      // The cache is a shortcut; the list in memory stays right.
    }
  }
}

function withoutDocument({ id, name, version, updatedAt }: LoadedCloudProject): CloudProjectMeta {
  return { id, name, version, updatedAt };
}
