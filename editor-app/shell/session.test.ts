// The account session store and the authorized request client, against a scripted service
// and a clock the tests move by hand.

import { describe, expect, it, vi } from "vitest";
import { ApiError, createAccountClient, serviceBase } from "./account-client";
import {
  createSessionStore,
  parseSession,
  safeNextPath,
  SESSION_STORAGE_KEY,
  type Handoff,
  type SessionStoreOptions,
} from "./session";

const BASE = "https://accounts.test:8787/api";
const T0 = 1_800_000_000_000;

class MemoryStorage {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.has(key) ? this.items.get(key)! : null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

const user = (id = "u1") => ({ id, name: "Ada", email: "ada@example.com", provider: "github" });
const session = (token: string, expiresAt: number, id = "u1") => ({
  accessToken: token,
  refreshToken: `refresh-${token}`,
  expiresAt,
  user: user(id),
});

type Answer = { status: number; body?: unknown; headers?: Record<string, string>; statusText?: string };
type Handler = (request: { url: string; init: RequestInit; body: any }) => Answer | Promise<Answer> | "network";

/** A service that answers each path with the next scripted handler, recording what it got. */
function scriptedService(routes: Record<string, Handler[]>) {
  const calls: { url: string; path: string; init: RequestInit; body: any }[] = [];
  const fetch = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(input);
    const path = url.startsWith(BASE) ? url.slice(BASE.length) : url;
    let body: unknown = init.body;
    try {
      if (typeof init.body === "string") body = JSON.parse(init.body);
    } catch {
      // not JSON: kept as text
    }
    calls.push({ url, path, init, body });
    const handler = routes[path]?.shift();
    if (!handler) throw new Error(`unexpected request ${path}`);
    const answer = await handler({ url, init, body });
    if (answer === "network") throw new TypeError("Failed to fetch");
    const text = answer.body === undefined ? "" : typeof answer.body === "string" ? answer.body : JSON.stringify(answer.body);
    return new Response(text === "" ? null : text, {
      status: answer.status,
      statusText: answer.statusText ?? "",
      headers: answer.headers,
    });
  });
  return { fetch: fetch as unknown as typeof globalThis.fetch, calls };
}

function setup(options: Partial<SessionStoreOptions> & { stored?: unknown; routes?: Record<string, Handler[]> } = {}) {
  const storage = new MemoryStorage();
  if (options.stored !== undefined)
    storage.setItem(SESSION_STORAGE_KEY, typeof options.stored === "string" ? options.stored : JSON.stringify(options.stored));
  const clock = { now: T0 };
  const service = scriptedService(options.routes ?? {});
  const store = createSessionStore({
    storage,
    fetch: service.fetch,
    now: () => clock.now,
    base: BASE,
    online: () => true,
    ...options,
  });
  const stored = () => {
    const text = storage.getItem(SESSION_STORAGE_KEY);
    return text === null ? null : JSON.parse(text);
  };
  return { store, storage, clock, service, stored };
}

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("start", () => {
  it("shows a stored session as signed in even when its access token has expired", async () => {
    const { store, service } = setup({ stored: session("old", T0 - 1000) });
    expect(store.getState()).toEqual({ status: "loading", session: null });
    await store.start();
    expect(store.getState()).toEqual({
      status: "signed-in",
      session: { user: user(), accessToken: "old", expiresAt: T0 - 1000 },
    });
    expect(JSON.stringify(store.getState())).not.toContain("refresh-");
    expect(store.token()).toBeNull();
    expect(service.calls).toEqual([]);
  });

  it.each([
    ["not JSON", "{nope"],
    ["not an object", "[1,2]"],
    ["a number for the token", { ...session("a", T0), accessToken: 5 }],
    ["no refresh token", { accessToken: "a", expiresAt: T0, user: user() }],
    ["text for the expiry", { ...session("a", T0), expiresAt: String(T0) }],
    ["a user without an id", { ...session("a", T0), user: { name: "Ada" } }],
    ["a numeric user id", { ...session("a", T0), user: { id: 7 } }],
    ["no user", { accessToken: "a", refreshToken: "r", expiresAt: T0 }],
  ])("counts a stored value with %s as no session", async (_, stored) => {
    const { store } = setup({ stored });
    await store.start();
    expect(store.getState()).toEqual({ status: "signed-out", session: null });
  });

  it("notifies subscribers after every change and stops after unsubscribing", async () => {
    const { store } = setup({ stored: session("a", T0 + 600_000) });
    const seen: string[] = [];
    const stop = store.subscribe(() => seen.push(store.getState().status));
    await store.start();
    store.expire();
    stop();
    store.expire();
    expect(seen).toEqual(["signed-in", "signed-out"]);
    expect(store.getState()).toEqual({ status: "signed-out", session: null, reason: "expired" });
  });
});

describe("authorize", () => {
  it("answers with the stored token while it is valid for more than a minute", async () => {
    const { store, clock, service } = setup({ stored: session("a", T0 + 60_001) });
    await store.start();
    expect(await store.authorize()).toBe("a");
    clock.now += 1; // now exactly 60 s left: renewal is due
    await expect(store.authorize()).rejects.toThrow(); // no route scripted: the refresh fails
    expect(service.calls.map((c) => c.path)).toEqual(["/auth/refresh"]);
  });

  it("renews an expired session on the first request, once for concurrent callers", async () => {
    const answer = deferred<Answer>();
    const { store, service, stored } = setup({
      stored: session("old", T0 - 5),
      routes: { "/auth/refresh": [() => answer.promise] },
    });
    await store.start();
    const first = store.authorize();
    const second = store.authorize();
    answer.resolve({ status: 200, body: session("new", T0 + 900_000) });
    expect(await first).toBe("new");
    expect(await second).toBe("new");
    expect(service.calls).toHaveLength(1);
    expect(service.calls[0].body).toEqual({ refreshToken: "refresh-old" });
    expect(service.calls[0].init.method).toBe("POST");
    expect(new Headers(service.calls[0].init.headers).get("content-type")).toBe("application/json");
    expect(stored().accessToken).toBe("new");
    expect(store.getState().session?.accessToken).toBe("new");
    expect(store.token()).toBe("new");
  });

  it("keeps the session after a network failure and waits five seconds before trying again", async () => {
    const { store, clock, service } = setup({
      stored: session("old", T0 - 5),
      routes: {
        "/auth/refresh": [() => "network", () => ({ status: 200, body: session("new", T0 + 900_000) })],
      },
    });
    await store.start();
    await expect(store.authorize()).rejects.toThrow("Could not renew the session");
    expect(store.getState().status).toBe("signed-in");
    clock.now += 4_999;
    await expect(store.authorize()).rejects.toThrow("Could not reach the session service");
    expect(service.calls).toHaveLength(1);
    clock.now += 1;
    expect(await store.authorize()).toBe("new");
    expect(service.calls).toHaveLength(2);
  });

  it.each([
    ["a server error", { status: 503 }],
    ["an invalid session object", { status: 200, body: { accessToken: "x" } }],
    ["a session for another user", { status: 200, body: session("theirs", T0 + 900_000, "u2") }],
    ["an unreadable body", { status: 200, body: "<html>" }],
  ])("treats %s as a plain failure: the session stays, with the back-off", async (_, answer) => {
    const { store, stored } = setup({ stored: session("old", T0 - 5), routes: { "/auth/refresh": [() => answer] } });
    await store.start();
    await expect(store.authorize()).rejects.toThrow("Could not renew the session");
    expect(store.getState().session?.user.id).toBe("u1");
    expect(stored().accessToken).toBe("old");
    await expect(store.authorize()).rejects.toThrow("Could not reach the session service");
  });

  it("signs out with reason expired when the refresh is rejected", async () => {
    const { store, stored } = setup({ stored: session("old", T0 - 5), routes: { "/auth/refresh": [() => ({ status: 401 })] } });
    await store.start();
    expect(await store.authorize()).toBeNull();
    expect(store.getState()).toEqual({ status: "signed-out", session: null, reason: "expired" });
    expect(stored()).toBeNull();
  });

  it("does not ask the service while the browser is offline", async () => {
    const { store, service } = setup({ stored: session("old", T0 - 5), online: () => false });
    await store.start();
    await expect(store.authorize()).rejects.toThrow("Could not reach the session service");
    expect(service.calls).toHaveLength(0);
  });

  it("answers null without a session", async () => {
    const { store } = setup();
    await store.start();
    expect(await store.authorize()).toBeNull();
  });

  it("gives a refresh that is rejected as a timeout a plain failure", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const { store } = setup({
        stored: session("old", T0 - 5),
        routes: {
          "/auth/refresh": [
            ({ init }) =>
              new Promise<Answer>((_, reject) => init.signal?.addEventListener("abort", () => reject(new Error("aborted")))),
          ],
        },
      });
      await store.start();
      const pending = store.authorize();
      const settled = expect(pending).rejects.toThrow("Could not renew the session");
      await vi.advanceTimersByTimeAsync(15_000);
      await settled;
      expect(store.getState().status).toBe("signed-in");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("generation", () => {
  it("discards a refresh answer that arrives after sign-out", async () => {
    const answer = deferred<Answer>();
    const { store, stored, service } = setup({
      stored: session("old", T0 - 5),
      routes: { "/auth/refresh": [() => answer.promise], "/auth/signout": [() => ({ status: 204 })] },
    });
    await store.start();
    const pending = store.authorize();
    await store.signOut();
    answer.resolve({ status: 200, body: session("late", T0 + 900_000) });
    expect(await pending).toBeNull();
    expect(store.getState()).toEqual({ status: "signed-out", session: null });
    expect(stored()).toBeNull();
    expect(service.calls.map((c) => [c.path, c.body])).toEqual([
      ["/auth/refresh", { refreshToken: "refresh-old" }],
      ["/auth/signout", { refreshToken: "refresh-old" }],
    ]);
  });

  it("discards a hand-off answer that arrives after the session was dropped meanwhile", async () => {
    const exchange = deferred<Answer>();
    const { store, stored, service } = setup({
      requestHandoff: async () => ({ code: "c", verifier: "v" }),
      routes: { "/auth/handoff": [() => exchange.promise] },
    });
    await store.start();
    const signingIn = store.signIn("google");
    await vi.waitFor(() => expect(service.calls).toHaveLength(1));
    store.expire();
    exchange.resolve({ status: 200, body: session("late", T0 + 900_000) });
    await signingIn;
    expect(store.getState()).toEqual({ status: "signed-out", session: null, reason: "expired" });
    expect(stored()).toBeNull();
  });
});

describe("sign in and out", () => {
  it("starts at the provider's page, exchanges the hand-off and stores the session", async () => {
    const asked: string[] = [];
    const { store, service, stored } = setup({
      requestHandoff: async (url) => {
        asked.push(url);
        return { code: "one-time", verifier: "v".repeat(64) };
      },
      routes: { "/auth/handoff": [() => ({ status: 200, body: session("fresh", T0 + 900_000) })] },
    });
    await store.start();
    await store.signIn("github");
    expect(asked).toEqual([`${BASE}/auth/github/start?next=%2F`]);
    expect(service.calls[0].body).toEqual({ code: "one-time", verifier: "v".repeat(64) });
    expect(store.getState()).toEqual({ status: "signed-in", session: { user: user(), accessToken: "fresh", expiresAt: T0 + 900_000 } });
    expect(stored()).toEqual(session("fresh", T0 + 900_000));
  });

  it("signs out with reason cancelled when the desktop hand-off fails, whatever the failure", async () => {
    for (const failure of [new Error("Sign-in was cancelled."), "Sign-in timed out. Try again.", undefined]) {
      const { store, service } = setup({ requestHandoff: () => Promise.reject(failure) });
      await store.start();
      await store.signIn("google");
      expect(store.getState()).toEqual({ status: "signed-out", session: null, reason: "cancelled" });
      expect(service.calls).toHaveLength(0);
    }
  });

  it.each([
    ["a rejected code", { status: 401 }],
    ["a server error", { status: 500 }],
    ["an answer that is not a session", { status: 200, body: { ok: true } }],
  ])("signs out with reason failed after %s", async (_, answer) => {
    const { store, stored } = setup({
      requestHandoff: async (): Promise<Handoff> => ({ code: "c", verifier: "v" }),
      routes: { "/auth/handoff": [() => answer] },
    });
    await store.start();
    await store.signIn("google");
    expect(store.getState()).toEqual({ status: "signed-out", session: null, reason: "failed" });
    expect(stored()).toBeNull();
  });

  it("sign-out forgets the session first and ignores a failing service", async () => {
    const { store, stored } = setup({ stored: session("a", T0 + 900_000), routes: { "/auth/signout": [() => "network"] } });
    await store.start();
    await store.signOut();
    expect(store.getState()).toEqual({ status: "signed-out", session: null });
    expect(stored()).toBeNull();
  });

  it("only keeps next paths on this site", () => {
    expect(safeNextPath(null)).toBe("/");
    expect(safeNextPath("/projects/1")).toBe("/projects/1");
    for (const bad of ["https://evil.test/", "//evil.test", "/\\evil.test", "projects", ""]) expect(safeNextPath(bad)).toBe("/");
  });

  it("checks session objects the same way for storage and answers", () => {
    expect(parseSession(session("a", 1))).toEqual(session("a", 1));
    expect(parseSession({ ...session("a", 1), user: { id: "u", name: 3 } })?.user).toEqual({
      id: "u",
      name: null,
      email: null,
      provider: null,
    });
    expect(parseSession(null)).toBeNull();
  });

  it("puts the service base under the origin's /api", () => {
    expect(serviceBase("https://127.0.0.1:8787")).toBe("https://127.0.0.1:8787/api");
    expect(serviceBase("https://accounts.example.com//")).toBe("https://accounts.example.com/api");
  });
});

describe("account request client", () => {
  async function signedIn(routes: Record<string, Handler[]>, expiresAt = T0 + 900_000) {
    const env = setup({ stored: session("a", expiresAt), routes });
    await env.store.start();
    const client = createAccountClient(env.store, "u1", { fetch: env.service.fetch, base: BASE });
    return { ...env, client };
  }

  it("sends the bearer token and a JSON content type for bodies, and parses the answer", async () => {
    const { client, service } = await signedIn({
      "/projects/x": [() => ({ status: 200, body: { project: { id: "x" } } })],
      "/me": [() => ({ status: 200, body: { id: "u1" } })],
      "/health": [() => ({ status: 204 })],
    });
    expect(await client.request("/projects/x", { method: "PUT", body: "{}" })).toEqual({ project: { id: "x" } });
    expect(await client.me()).toEqual({ id: "u1" });
    expect(await client.health()).toBeNull();
    const headers = service.calls.map((c) => new Headers(c.init.headers));
    expect(headers[0].get("authorization")).toBe("Bearer a");
    expect(headers[0].get("content-type")).toBe("application/json");
    expect(headers[1].get("authorization")).toBe("Bearer a");
    expect(headers[1].get("content-type")).toBeNull();
  });

  it("keeps a content type the caller set", async () => {
    const { client, service } = await signedIn({ "/upload": [() => ({ status: 200, body: {} })] });
    await client.request("/upload", { method: "POST", body: "x", headers: { "Content-Type": "text/plain" } });
    expect(new Headers(service.calls[0].init.headers).get("content-type")).toBe("text/plain");
  });

  it("refuses for another user, or with no session, without asking the service", async () => {
    const { store, service } = await signedIn({});
    const other = createAccountClient(store, "u2", { fetch: service.fetch, base: BASE });
    await expect(other.me()).rejects.toMatchObject({ name: "ApiError", status: 401, message: "unauthorized" });
    store.expire();
    const anyone = createAccountClient(store, null, { fetch: service.fetch, base: BASE });
    await expect(anyone.me()).rejects.toMatchObject({ status: 401 });
    expect(service.calls).toHaveLength(0);
  });

  it("signs out with reason expired on a 401", async () => {
    const { client, store, stored } = await signedIn({ "/me": [() => ({ status: 401, body: { error: "expired" } })] });
    const failure = await client.me().catch((e) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({ status: 401, message: "unauthorized", body: { error: "expired" } });
    expect(store.getState()).toEqual({ status: "signed-out", session: null, reason: "expired" });
    expect(stored()).toBeNull();
  });

  it("keeps the session on a 401 when another request renewed the token meanwhile", async () => {
    const late = deferred<Answer>();
    const { client, store, clock } = await signedIn(
      {
        "/me": [() => late.promise],
        "/auth/refresh": [() => ({ status: 200, body: session("renewed", T0 + 2_000_000) })],
      },
      T0 + 120_000,
    );
    const stale = client.me().catch((e) => e);
    clock.now += 70_000; // inside the renewal margin now
    expect(await store.authorize()).toBe("renewed");
    late.resolve({ status: 401 });
    expect(await stale).toMatchObject({ status: 401 });
    expect(store.getState().status).toBe("signed-in");
    expect(store.getState().session?.accessToken).toBe("renewed");
  });

  it("describes other failures with status, text, body and retry-after", async () => {
    const { client, store } = await signedIn({
      "/projects": [
        () => ({ status: 429, statusText: "Too Many Requests", body: { error: "slow down" }, headers: { "retry-after": "7" } }),
        () => ({ status: 503, body: "maintenance" }),
        () => ({ status: 500 }),
      ],
    });
    expect(await client.request("/projects").catch((e) => e)).toMatchObject({
      name: "ApiError",
      status: 429,
      message: "429 Too Many Requests",
      body: { error: "slow down" },
      retryAfter: "7",
    });
    expect(await client.request("/projects").catch((e) => e)).toMatchObject({ status: 503, message: "503", body: "maintenance", retryAfter: null });
    expect(await client.request("/projects").catch((e) => e)).toMatchObject({ status: 500, body: null });
    expect(store.getState().status).toBe("signed-in");
  });

  it("fails with 401 when the session cannot be renewed because it was rejected", async () => {
    const { client, store } = await signedIn({ "/auth/refresh": [() => ({ status: 401 })] }, T0 - 1);
    await expect(client.me()).rejects.toMatchObject({ status: 401, message: "unauthorized" });
    expect(store.getState().reason).toBe("expired");
  });
});
