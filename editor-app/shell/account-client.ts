// The account service as the editor reaches it: where it is, and the authorized request
// client the cloud features use. Every failure reaches callers as an ApiError.

import type { SessionAccess } from "./session";

const DEFAULT_ACCOUNT_ORIGIN = "https://127.0.0.1:8787";

declare global {
  interface Window {
    /** Set by the desktop host: the origin its content security policy allows for the service. */
    readonly __QUILLMOTE_ACCOUNT_ORIGIN__?: string;
  }
}

/** The account service's origin: what the host says, else the build's default. */
export function accountOrigin(): string {
  const fromHost = typeof window === "undefined" ? undefined : window.__QUILLMOTE_ACCOUNT_ORIGIN__;
  if (typeof fromHost === "string" && fromHost) return fromHost;
  const built = import.meta.env?.VITE_QM_ACCOUNT_ORIGIN;
  return typeof built === "string" && built ? built : DEFAULT_ACCOUNT_ORIGIN;
}

/** The service base: the origin followed by "/api", without trailing slashes. */
export function serviceBase(origin: string = accountOrigin()): string {
  return `${origin.replace(/\/+$/, "")}/api`;
}

export class ApiError extends Error {
  override readonly name = "ApiError";
  readonly status: number;
  /** The answer's body: parsed JSON, text, or null when empty. */
  readonly body: unknown;
  /** The "retry-after" header, when the service sent one. */
  readonly retryAfter: string | null;

  constructor(status: number, message: string, body: unknown = null, retryAfter: string | null = null) {
    super(message);
    this.status = status;
    this.body = body;
    this.retryAfter = retryAfter;
  }
}

/** An error body: empty text is null, JSON text its value, anything else the text itself. */
export async function readErrorBody(response: Response): Promise<unknown> {
  let text: string;
  try {
    text = await response.text();
  } catch {
    return null;
  }
  if (text === "") return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export interface AccountClient {
  request<T = unknown>(path: string, init?: RequestInit): Promise<T>;
  health(): Promise<unknown>;
  me(): Promise<unknown>;
}

export interface AccountClientOptions {
  fetch?: typeof fetch;
  base?: string;
}

const unauthorized = (body: unknown = null) => new ApiError(401, "unauthorized", body);

/** A client for user `userId`; without one it serves whoever is signed in. */
export function createAccountClient(
  session: SessionAccess,
  userId: string | null = null,
  options: AccountClientOptions = {},
): AccountClient {
  const doFetch = options.fetch ?? ((input, init) => fetch(input, init));
  const base = () => options.base ?? serviceBase();
  const currentUser = () => session.getState().session?.user.id ?? null;
  const currentToken = () => session.getState().session?.accessToken ?? null;

  async function request<T>(path: string, init: RequestInit = {}): Promise<T> {
    if (userId !== null && currentUser() !== userId) throw unauthorized();
    const token = await session.authorize();
    if (token === null || (userId !== null && currentUser() !== userId)) throw unauthorized();

    const headers = new Headers(init.headers);
    headers.set("Authorization", `Bearer ${token}`);
    if (init.body !== undefined && init.body !== null && !headers.has("content-type")) {
      headers.set("content-type", "application/json");
    }
    const response = await doFetch(`${base()}${path}`, { ...init, headers });

    if (response.status === 401) {
      const body = await readErrorBody(response);
      // Another request may have renewed the token meanwhile; that session is still good.
      if (currentToken() === token) session.expire();
      throw unauthorized(body);
    }
    if (!response.ok) {
      const body = await readErrorBody(response);
      throw new ApiError(
        response.status,
        `${response.status} ${response.statusText}`.trim(),
        body,
        response.headers.get("retry-after"),
      );
    }
    const text = await response.text();
    if (text === "") return null as T;
    try {
      return JSON.parse(text) as T;
    } catch {
      throw new ApiError(response.status, "The account service sent an unreadable answer", text);
    }
  }

  return {
    request,
    health: () => request("/health"),
    me: () => request("/me"),
  };
}
