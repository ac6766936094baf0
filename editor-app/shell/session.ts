// The account session: the hand-off from the desktop sign-in to a session at the account
// service, the session kept in the web view's storage, renewal on demand and sign-out.
//
// The page never waits for the network to know whether someone is signed in: a stored session
// counts as signed in even when its access token has run out, and is renewed the first time a
// request needs it. Answers that arrive for a session that has since been dropped (sign-out,
// expiry) are recognised by the generation counter and ignored.

import { signal, type ReadonlySignal } from "@preact/signals";
import { serviceBase } from "./account-client";
import { getHost } from "./host";

export type SessionStatus = "loading" | "signed-in" | "signed-out";
export type SignedOutReason = "expired" | "failed" | "cancelled";
export type Provider = "google" | "github";
export const PROVIDERS: readonly Provider[] = ["google", "github"];

export interface SessionUser {
  id: string;
  name?: string | null;
  email?: string | null;
  provider?: string | null;
}

/** What the page may see of a session; the refresh token never leaves the store. */
export interface PublicSession {
  user: SessionUser;
  accessToken: string;
  expiresAt: number;
}

export interface SessionState {
  status: SessionStatus;
  session: PublicSession | null;
  reason?: SignedOutReason;
}

/** What the bootstrap page needs: the initial state and a signal that follows it. */
export interface SessionStore {
  /** Follows every state change; starts as "loading" without a session. */
  readonly state: ReadonlySignal<SessionState>;
  /** Resolves once the initial state is known. */
  start(): Promise<void>;
}

/** What the account request client needs of the session. */
export interface SessionAccess {
  getState(): SessionState;
  /** A usable access token, renewed first when needed; null when there is no session. */
  authorize(): Promise<string | null>;
  /** Drops the session with reason "expired". */
  expire(): void;
}

export interface AccountSessionStore extends SessionStore, SessionAccess {
  subscribe(listener: () => void): () => void;
  signIn(provider: Provider): Promise<void>;
  signOut(): Promise<void>;
  /** The access token when signed in and not expired, else null. */
  token(): string | null;
}

/** The desktop command's answer: the one-time code and the proof value. */
export interface Handoff {
  code: string;
  verifier: string;
}

export const SESSION_STORAGE_KEY = "quillmote.session";
export const SESSION_REQUEST_TIMEOUT_MS = 15_000;
export const RENEWAL_MARGIN_MS = 60_000;
export const REFRESH_BACKOFF_MS = 5_000;

interface StoredSession {
  accessToken: string;
  refreshToken: string;
  expiresAt: number;
  user: SessionUser;
}

type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export interface SessionStoreOptions {
  storage?: KeyValueStorage | null;
  fetch?: typeof fetch;
  /** Milliseconds since the epoch. */
  now?: () => number;
  /** The service base (origin + "/api"); read when needed when not given. */
  base?: string;
  /** Asks the desktop for a hand-off: opens the browser and waits for the callback. */
  requestHandoff?: (url: string) => Promise<Handoff>;
  online?: () => boolean;
  /** The page's own `next` query value, if any. */
  next?: string | null;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const optionalText = (value: unknown) => (typeof value === "string" ? value : null);

/** A session object as the service sends it and as it is stored; null when it does not pass. */
export function parseSession(value: unknown): StoredSession | null {
  if (!isRecord(value)) return null;
  const { accessToken, refreshToken, expiresAt, user } = value;
  if (typeof accessToken !== "string" || typeof refreshToken !== "string") return null;
  if (typeof expiresAt !== "number" || Number.isNaN(expiresAt)) return null;
  if (!isRecord(user) || typeof user.id !== "string") return null;
  return {
    accessToken,
    refreshToken,
    expiresAt,
    user: { id: user.id, name: optionalText(user.name), email: optionalText(user.email), provider: optionalText(user.provider) },
  };
}

function publicForm(session: StoredSession): PublicSession {
  return { user: { ...session.user }, accessToken: session.accessToken, expiresAt: session.expiresAt };
}

/** Where the service sends the user after signing in: a path on this site only. */
export function safeNextPath(next: string | null | undefined): string {
  if (typeof next !== "string" || !next.startsWith("/") || next.startsWith("//") || next.includes("\\")) return "/";
  return next;
}

function defaultStorage(): KeyValueStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

function desktopHandoff(url: string): Promise<Handoff> {
  const host = getHost();
  if (!host) return Promise.reject(new Error("signing in needs the desktop application"));
  return host.invoke<Handoff>("desktop_sign_in", { url });
}

type SessionAnswer = { kind: "session"; session: StoredSession } | { kind: "rejected" } | { kind: "failed" };
type RefreshOutcome = { session: StoredSession } | { session: null; rejected: boolean };

export function createSessionStore(options: SessionStoreOptions = {}): AccountSessionStore {
  const storage = options.storage === undefined ? defaultStorage() : options.storage;
  const doFetch = options.fetch ?? ((input, init) => fetch(input, init));
  const now = options.now ?? Date.now;
  const base = () => options.base ?? serviceBase();
  const requestHandoff = options.requestHandoff ?? desktopHandoff;
  const online = options.online ?? (() => typeof navigator === "undefined" || navigator.onLine !== false);

  const state = signal<SessionState>({ status: "loading", session: null });
  const listeners = new Set<() => void>();
  let current: StoredSession | null = null;
  let generation = 0;
  let backoffUntil = 0;
  let refreshing: Promise<RefreshOutcome> | null = null;
  let started: Promise<void> | null = null;

  function publish(next: SessionState) {
    state.value = next;
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch (error) {
        console.warn("a session listener failed", error);
      }
    }
  }

  function readStored(): StoredSession | null {
    try {
      const text = storage?.getItem(SESSION_STORAGE_KEY);
      return text == null ? null : parseSession(JSON.parse(text));
    } catch {
      return null;
    }
  }

  function writeStored(session: StoredSession | null) {
    try {
      if (session) storage?.setItem(SESSION_STORAGE_KEY, JSON.stringify(session));
      else storage?.removeItem(SESSION_STORAGE_KEY);
    } catch (error) {
      // The session still works for this page; it will not outlive it.
      console.warn("the session could not be stored", error);
    }
  }

  function adopt(session: StoredSession) {
    current = session;
    writeStored(session);
    backoffUntil = 0;
    publish({ status: "signed-in", session: publicForm(session) });
  }

  function drop(reason?: SignedOutReason) {
    generation += 1;
    backoffUntil = 0;
    refreshing = null;
    current = null;
    writeStored(null);
    publish(reason ? { status: "signed-out", session: null, reason } : { status: "signed-out", session: null });
  }

  async function post(path: string, body: unknown): Promise<SessionAnswer> {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), SESSION_REQUEST_TIMEOUT_MS);
    try {
      const response = await doFetch(`${base()}${path}`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify(body),
        signal: controller.signal,
      });
      if (!response.ok) return response.status === 401 ? { kind: "rejected" } : { kind: "failed" };
      const session = parseSession(await response.json());
      return session ? { kind: "session", session } : { kind: "failed" };
    } catch {
      return { kind: "failed" };
    } finally {
      clearTimeout(timer);
    }
  }

  function refresh(): Promise<RefreshOutcome> {
    if (refreshing) return refreshing;
    const flight: Promise<RefreshOutcome> = (async (): Promise<RefreshOutcome> => {
      const stored = current;
      if (!stored) return { session: null, rejected: true };
      const asked = generation;
      const answer = await post("/auth/refresh", { refreshToken: stored.refreshToken });
      if (asked !== generation) return { session: null, rejected: true };
      if (answer.kind === "session" && answer.session.user.id === stored.user.id) {
        adopt(answer.session);
        return { session: answer.session };
      }
      if (answer.kind === "rejected") {
        drop("expired");
        return { session: null, rejected: true };
      }
      // A plain failure (a session for somebody else included): keep the session, wait a bit.
      backoffUntil = now() + REFRESH_BACKOFF_MS;
      return { session: null, rejected: false };
    })().finally(() => {
      if (refreshing === flight) refreshing = null;
    });
    refreshing = flight;
    return flight;
  }

  const store: AccountSessionStore = {
    state,

    start() {
      started ??= Promise.resolve().then(() => {
        if (state.peek().status !== "loading") return;
        const stored = readStored();
        if (stored) {
          current = stored;
          publish({ status: "signed-in", session: publicForm(stored) });
        } else {
          publish({ status: "signed-out", session: null });
        }
      });
      return started;
    },

    getState: () => state.peek(),

    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },

    async signIn(provider) {
      const query = new URLSearchParams({ next: safeNextPath(options.next) });
      const url = `${base()}/auth/${encodeURIComponent(provider)}/start?${query}`;
      const asked = generation;
      let handoff: Handoff;
      try {
        handoff = await requestHandoff(url);
      } catch {
        if (asked === generation) publish({ status: "signed-out", session: null, reason: "cancelled" });
        return;
      }
      const answer = await post("/auth/handoff", handoff);
      if (asked !== generation) return;
      if (answer.kind === "session") adopt(answer.session);
      else publish({ status: "signed-out", session: null, reason: "failed" });
    },

    async signOut() {
      const stored = current;
      drop();
      if (stored?.refreshToken) await post("/auth/signout", { refreshToken: stored.refreshToken });
    },

    token() {
      const { status } = state.peek();
      if (status !== "signed-in" || !current || current.expiresAt <= now()) return null;
      return current.accessToken;
    },

    async authorize() {
      if (!current) return null;
      if (current.expiresAt - now() > RENEWAL_MARGIN_MS) return current.accessToken;
      if (now() < backoffUntil || !online()) throw new Error("Could not reach the session service");
      const outcome = await refresh();
      if (outcome.session && outcome.session.expiresAt > now()) return outcome.session.accessToken;
      if (!outcome.session && outcome.rejected) return null;
      throw new Error("Could not renew the session");
    },

    expire() {
      drop("expired");
    },
  };
  return store;
}

/** A store for builds without an account service connection: it knows no session, so the
 *  page settles on the signed-out view. */
export function createSignedOutSessionStore(): SessionStore {
  const state = signal<SessionState>({ status: "loading", session: null });
  return {
    state,
    start() {
      if (state.peek().status === "loading") state.value = { status: "signed-out", session: null };
      return Promise.resolve();
    },
  };
}
