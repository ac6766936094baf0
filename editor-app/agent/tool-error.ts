// The failure a tool reports itself: a code the agent can branch on and a message it can read.
// The toolkit hands it to the agent as it stands; anything else a handler throws is the
// editor's own fault and reaches the agent only as EDITOR_ERROR.

export class ToolError extends Error {
  readonly code: string;
  constructor(code: string, message: string) {
    super(message);
    this.name = "ToolError";
    this.code = code;
  }
}

export const CANCELLED = { code: "CANCELLED", message: "The tool call was cancelled." } as const;
export const EDITOR_ERROR = { code: "EDITOR_ERROR", message: "The editor could not finish the operation." } as const;
export const EDITOR_TIMEOUT = {
  code: "EDITOR_TIMEOUT",
  message: "The editor did not confirm the change. Read get_editor_state before retrying.",
} as const;
/** Calls that arrive while the editor prepares to restart (they would be cut off half-way). */
export const EDITOR_RESTARTING = {
  code: "EDITOR_RESTARTING",
  message: "The editor is restarting. Call the tool again once it is back.",
} as const;

export function unknownTool(name: string): ToolError {
  return new ToolError("UNKNOWN_TOOL", `This editor does not provide ${name}.`);
}

/** A tool the engine lists and hands to the page, but that this page cannot run yet. */
export function notImplemented(name: string): ToolError {
  return new ToolError("NOT_IMPLEMENTED", `${name} is not available in this version yet.`);
}
