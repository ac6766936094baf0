// The page's part of the platform tools, by tool name. The engine validates such a call and
// checks its target, then answers `platform: true` with the validated input; the handler
// here does what only the page can (capturing the canvas, later files and projects).
// A platform tool without a handler here answers NOT_IMPLEMENTED.

import type { PlatformHandler } from "./toolkit";

export function platformTools(): Map<string, PlatformHandler> {
  return new Map<string, PlatformHandler>();
}
