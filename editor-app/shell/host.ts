// The page's only door to the native host. Outside the desktop shell (a plain browser, tests)
// there is no host: callers get null and leave their feature off.

import type { HostWindow, QuillMoteHost, UnlistenFn } from "./host-interface";

export type { HostWindow, QuillMoteHost, UnlistenFn };

export function getHost(): QuillMoteHost | null {
  if (typeof window === "undefined") return null;
  const host = window.__QUILLMOTE__;
  return host && typeof host === "object" ? host : null;
}

export function insideShell(): boolean {
  return getHost() !== null;
}

export function getHostWindow(): HostWindow | null {
  const win = getHost()?.window;
  return win && typeof win === "object" ? win : null;
}

/** Runs a window operation whose failure the user cannot act on; a host that throws or
 *  rejects leaves the page as it was. */
export function ignoreFailure<T>(operation: () => Promise<T> | T): Promise<T | undefined> {
  try {
    return Promise.resolve(operation()).catch(() => undefined);
  } catch {
    return Promise.resolve(undefined);
  }
}

/** Registers work to finish before the window closes (see HostWindow.onBeforeClose). Outside
 *  the shell there is no close to wait for: the handler is not kept. */
export function onBeforeClose(handler: () => Promise<void> | void): UnlistenFn {
  const win = getHostWindow();
  if (!win || typeof win.onBeforeClose !== "function") return () => {};
  return win.onBeforeClose(handler);
}
