// A small engine for the toolkit's and the relay's tests, with the shape of the engine store's
// `agentTools` query and `callTool` action: a few tools, each answering one of the forms the
// engine answers with. It records the calls that reached it.

import type { ToolEngine } from "../toolkit";

const schema = { type: "object", properties: {}, required: [], additionalProperties: false };

/** The catalogue, with one member the host must not be given. */
export const STAND_IN_TOOLS = ["echo", "fail", "capture", "unbuilt", "garbled"].map((name) => ({
  name,
  description: `The ${name} tool.`,
  inputSchema: schema,
  annotations: { readOnlyHint: name === "echo", untrustedContentHint: true },
  kind: name === "capture" || name === "unbuilt" ? "platform" : "document",
}));

export class StandInEngine implements ToolEngine {
  readonly calls: Array<{ name: string; input: unknown }> = [];
  /** Content the echo tool adds to its answer. */
  echoContent: unknown[] = [];

  query(name: "agentTools"): unknown {
    if (name !== "agentTools") throw new Error(`no query ${String(name)}`);
    return STAND_IN_TOOLS;
  }

  act(name: "callTool", input: { name: string; input: unknown }): unknown {
    if (name !== "callTool") throw new Error(`no action ${String(name)}`);
    this.calls.push(input);
    // The store adds its revision members to every action's answer.
    const answer = { revision: this.calls.length, changed: false };
    switch (input.name) {
      case "echo":
        return { ...answer, ok: true, data: { input: input.input }, content: this.echoContent };
      case "fail":
        return {
          ...answer,
          ok: false,
          error: { code: "INVALID_INPUT", message: "input.x is not a supported parameter." },
        };
      case "capture":
      case "unbuilt":
        return { ...answer, ok: true, platform: true, input: { validated: input.input } };
      case "garbled":
        return { ...answer, ok: "yes" };
      default:
        return { ...answer, ok: false, error: { code: "UNKNOWN_TOOL", message: `no ${input.name}` } };
    }
  }
}
