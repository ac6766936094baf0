// What the bootstrap page needs from the account session: a way to learn the initial state
// and a signal that follows it. The full store (sign-in hand-off, renewal, sign-out) plugs in
// behind this interface.

import { signal, type ReadonlySignal } from "@preact/signals";

export type SessionStatus = "loading" | "signed-in" | "signed-out";
export type SignedOutReason = "expired" | "failed" | "cancelled";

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

export interface SessionStore {
  /** Follows every state change; starts as "loading" without a session. */
  readonly state: ReadonlySignal<SessionState>;
  /** Resolves once the initial state is known. */
  start(): Promise<void>;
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
