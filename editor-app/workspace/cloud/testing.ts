// For the cloud tests: the account service's project routes kept in memory behind a fetch
// function (so requests go through the real account client and project API), with failures
// a test can queue, and a workspace of plain records.

import { createAccountClient } from "../../shell/account-client";
import type { SessionAccess } from "../../shell/session";
import type { CloudLink, CloudWorkspace, WorkspaceDocument } from "./cloud-workspace";
import type { CloudDocument } from "./project-api";

interface StoredProject {
  id: string;
  name: string;
  version: number;
  updatedAt: string;
  document: unknown;
}

export interface FakeService {
  fetch: typeof fetch;
  projects: Map<string, StoredProject>;
  /** While true, every request fails the way an unreachable service does. */
  offline: boolean;
  /** Requests seen, as "METHOD /path". */
  requests: string[];
  /** Answers to give next instead of serving (status, headers, body). */
  failNext(status: number, headers?: Record<string, string>, body?: unknown): void;
  /** Holds the next list answer until the returned function is called. */
  holdNextList(): () => void;
}

const json = (status: number, body: unknown, headers: Record<string, string> = {}) =>
  new Response(body === undefined ? "" : JSON.stringify(body), {
    status,
    headers: { "content-type": "application/json", ...headers },
  });

export function fakeService(clock: { now: number } = { now: Date.UTC(2026, 0, 1) }): FakeService {
  const projects = new Map<string, StoredProject>();
  const failures: Response[] = [];
  const requests: string[] = [];
  let held: Promise<void> | undefined;
  const meta = ({ id, name, version, updatedAt }: StoredProject) => ({ id, name, version, updatedAt });
  const service: FakeService = {
    projects,
    requests,
    offline: false,
    failNext(status, headers = {}, body = { error: "failed" }) {
      failures.push(json(status, body, headers));
    },
    holdNextList() {
      let release!: () => void;
      held = new Promise((resolve) => (release = resolve));
      return release;
    },
    async fetch(input, init) {
      const url = new URL(String(input));
      const method = init?.method ?? "GET";
      const path = url.pathname.replace(/^\/api/, "");
      requests.push(`${method} ${path}`);
      if (service.offline) throw new TypeError("fetch failed");
      if (failures.length) return failures.shift()!;
      if (path === "/projects" && method === "GET") {
        const list = [...projects.values()].map(meta);
        if (held) {
          const wait = held;
          held = undefined;
          await wait;
        }
        return json(200, { projects: list });
      }
      const id = decodeURIComponent(path.replace(/^\/projects\//, ""));
      const stored = projects.get(id);
      if (method === "GET")
        return stored
          ? json(200, { project: { ...meta(stored), document: stored.document } })
          : json(404, { error: "not found" });
      if (method === "DELETE") {
        projects.delete(id);
        return new Response(null, { status: 204 });
      }
      const expected = Number(new Headers(init?.headers).get("if-match"));
      if ((stored?.version ?? 0) !== expected) return json(409, { project: stored ? meta(stored) : null });
      const body = JSON.parse(String(init?.body)) as { name: string; document: unknown };
      clock.now += 1000;
      const saved = {
        id,
        name: body.name,
        version: expected + 1,
        updatedAt: new Date(clock.now).toISOString(),
        document: body.document,
      };
      projects.set(id, saved);
      return json(200, { project: meta(saved) });
    },
  };
  return service;
}

const session: SessionAccess = {
  getState: () =>
    ({
      session: {
        accessToken: "token",
        expiresAt: Infinity,
        user: { id: "u1", name: "Ada", email: "", provider: "github" },
      },
    }) as never,
  authorize: async () => "token",
  expire: () => {},
};

export function accountOver(service: FakeService) {
  return createAccountClient(session, "u1", { fetch: service.fetch, base: "https://service.test/api" });
}

/** A workspace of plain records; links are set in place and the last written one is kept. */
export function plainWorkspace(docs: WorkspaceDocument[]) {
  const links: { id: string; link: CloudLink; saved: CloudDocument }[] = [];
  const workspace: CloudWorkspace & { links: typeof links; writable: boolean; current: boolean } = {
    links,
    writable: true,
    current: true,
    scopeIsCurrent: () => workspace.current,
    document: (id) => docs.find((d) => d.id === id),
    findByCloudId: (cloudId) => docs.find((d) => d.cloud?.id === cloudId),
    contentForUpload: async (id) => {
      const doc = docs.find((d) => d.id === id);
      return doc && { doc, missing: false };
    },
    thumbnail: async () => undefined,
    async setCloudLink(id, link, saved) {
      const doc = docs.find((d) => d.id === id);
      if (doc) doc.cloud = link;
      links.push({ id, link, saved });
      return workspace.writable;
    },
    untitledName: () => "Untitled project",
  };
  return workspace;
}
