// The account service's project routes as the editor calls them: list, load, save with the
// expected version, and remove. HTTP failures come back as ApiError (status, body, retryAfter);
// a version conflict is an answer, not a failure.

import { ApiError, type AccountClient } from "../../shell/account-client";

export interface CloudProjectMeta {
  id: string;
  name: string;
  /** Increases with each save. */
  version: number;
  /** ISO 8601 text; lists are ordered by it, newest first (text comparison). */
  updatedAt: string;
}

/** The body of a saved project: the local document as it was uploaded, images embedded. */
export interface CloudDocument {
  id: string;
  project: unknown;
  stageBg: string;
  scaleLinks?: Record<string, boolean>;
}

export interface LoadedCloudProject extends CloudProjectMeta {
  document: CloudDocument;
}

export interface SaveRequest {
  id: string;
  name: string;
  document: CloudDocument;
  /** The version the client expects the cloud to hold; 0 creates. */
  version: number;
  thumb?: string;
}

export type SaveAnswer =
  { ok: true; meta: CloudProjectMeta } | { ok: false; reason: "conflict"; remote: CloudProjectMeta };

export interface ProjectApi {
  list(): Promise<CloudProjectMeta[]>;
  load(id: string): Promise<LoadedCloudProject>;
  save(request: SaveRequest): Promise<SaveAnswer>;
  remove(id: string): Promise<void>;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The metadata in a service answer, or undefined when it is not well formed. */
export function readMeta(value: unknown): CloudProjectMeta | undefined {
  if (!isRecord(value)) return undefined;
  const { id, name, version, updatedAt } = value;
  if (typeof id !== "string" || id === "" || typeof name !== "string") return undefined;
  if (typeof version !== "number" || !Number.isInteger(version) || version < 0 || typeof updatedAt !== "string") {
    return undefined;
  }
  return { id, name, version, updatedAt };
}

/** Newest first by the text of `updatedAt`. */
export function newestFirst(projects: CloudProjectMeta[]): CloudProjectMeta[] {
  return [...projects].sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
}

const unreadable = (what: string, body: unknown) =>
  new ApiError(200, `The account service sent an unreadable ${what}`, body);

export function createProjectApi(account: AccountClient): ProjectApi {
  const at = (id: string) => `/projects/${encodeURIComponent(id)}`;
  return {
    async list() {
      const answer = await account.request<unknown>("/projects");
      const projects = isRecord(answer) && Array.isArray(answer.projects) ? answer.projects : [];
      return newestFirst(projects.map(readMeta).filter((m): m is CloudProjectMeta => m !== undefined));
    },
    async load(id) {
      const answer = await account.request<unknown>(at(id));
      const project = isRecord(answer) ? answer.project : undefined;
      const meta = readMeta(project);
      if (!meta || !isRecord(project) || !isRecord(project.document)) throw unreadable("project", answer);
      return { ...meta, document: project.document as unknown as CloudDocument };
    },
    async save({ id, name, document, version, thumb }) {
      const body = JSON.stringify(thumb === undefined ? { name, document } : { name, document, thumb });
      try {
        const answer = await account.request<unknown>(at(id), {
          method: "PUT",
          headers: { "if-match": String(version) },
          body,
        });
        const meta = readMeta(isRecord(answer) ? answer.project : undefined);
        if (!meta) throw unreadable("save answer", answer);
        return { ok: true, meta };
      } catch (error) {
        const remote =
          error instanceof ApiError && error.status === 409 && isRecord(error.body)
            ? readMeta(error.body.project)
            : undefined;
        if (remote) return { ok: false, reason: "conflict", remote };
        throw error;
      }
    },
    async remove(id) {
      await account.request(at(id), { method: "DELETE" });
    },
  };
}
