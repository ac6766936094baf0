// The native host's page interface, as the desktop shell injects it into every page it
// serves under app://localhost (before any page script runs, main frame only).
//
// Outside the desktop shell (a plain browser, Vitest, Playwright) `window.__QUILLMOTE__` is
// undefined: code that needs the host must check for it and degrade (title-bar buttons do
// nothing, agent features stay off).
//
// Wire format (for reference; page code only uses the objects below):
//   page -> host   window.webkit.messageHandlers.quillmote.postMessage(JSON text of
//                  {cmd, args}); the promise settles with the host's reply.
//   host -> page   window.__QUILLMOTE__.__receive(channelId, [messages...]) and
//                  window.__QUILLMOTE__.__emit(eventName, payload), both evaluated by the host.

export type UnlistenFn = () => void;

/** A host-to-page message channel. Messages arrive in the order the host sent them. */
export interface HostChannel<T = unknown> {
  /** Unique for the page's lifetime. */
  readonly id: number;
  /** Called once per message, in order. Messages that arrive while it is unset are queued
   *  and delivered as soon as it is assigned. */
  onmessage: ((message: T) => void) | null;
  /** How the channel travels inside `invoke` arguments: `{ "$channel": id }`. The host
   *  turns that into a channel handle it can keep and send on from any thread. */
  toJSON(): { $channel: number };
}

export interface HostChannelConstructor {
  new <T = unknown>(onmessage?: (message: T) => void): HostChannel<T>;
}

export interface WindowSize {
  /** Inner size in logical (CSS) pixels. */
  width: number;
  height: number;
}

/** Operations on the window that shows this page. They resolve once the host has acted and
 *  reject (with the error text) only when it cannot act. */
export interface HostWindow {
  /** "main" for the editor window. */
  readonly label: string;
  isMaximized(): Promise<boolean>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  /** Starts moving the window with the pointer. There is no CSS drag region: call it from a
   *  `mousedown` handler (primary button) on the title bar, while the button is still down. */
  startDragging(): Promise<void>;
  /** Called after every size change of the window, maximise and restore included. */
  onResized(handler: (size: WindowSize) => void): Promise<UnlistenFn>;
  /** Work to finish before the window closes, however it is closed (the title bar's close
   *  button, the window manager). When the window is asked to close, every registered handler
   *  starts at once; the window closes when all have settled, or after about 3 seconds. A
   *  handler that throws or rejects is logged and does not hold the window. Returns the
   *  function that removes this registration. */
  onBeforeClose(handler: () => Promise<void> | void): UnlistenFn;
}

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}

/** Host events. Names the shell emits: "window:resized" (payload WindowSize). */
export interface HostEvents {
  listen<T = unknown>(event: string, handler: (event: HostEvent<T>) => void): Promise<UnlistenFn>;
  unlisten(event: string, handler: (event: HostEvent<never>) => void): void;
}

export interface QuillMoteHost {
  /**
   * Calls a native command by name with one JSON object of named (camelCase) arguments.
   * Resolves with the command's JSON result (`null` for commands without one). Rejects with
   * the host's error text itself (a string, not an Error), for example
   * "The command belongs to the main editor window.", an argument error that names the
   * argument and the command, or the not-found error for unknown command names.
   */
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  Channel: HostChannelConstructor;
  window: HostWindow;
  event: HostEvents;
}

declare global {
  interface Window {
    __QUILLMOTE__?: QuillMoteHost;
  }
}
