// What the project and import tools' page parts share: their coded errors, the check that the
// editor is still the one the engine's part checked, the English text of an engine or
// preparation message for the agent, and the editor summary a tool ends with.

import english from "../../i18n/tables/en.json";
import type { EngineStore } from "../../engine";
import { ToolError } from "../tool-error";
import type { ToolEnvelope } from "../toolkit";

export const fail = (code: string, message: string) => new ToolError(code, message);

export const STALE = () =>
  fail("STALE_PROJECT", "The active project or composition changed. Read get_editor_state and reselect the target.");

/** A scope as tools carry it. */
export interface Scope {
  projectId: string;
  compPath: string[];
}

export function liveScope(store: EngineStore): Scope | null {
  const state = store.query("state");
  if (!state.ready || !state.activeProjectId) return null;
  return { projectId: state.activeProjectId, compPath: [...state.compPath] };
}

export function sameScope(a: Scope | null, b: Scope | null): boolean {
  if (!a || !b) return a === b;
  return (
    a.projectId === b.projectId &&
    a.compPath.length === b.compPath.length &&
    a.compPath.every((id, i) => id === b.compPath[i])
  );
}

/** After an asynchronous step: the editor must still show the scope the call named. */
export function checkScope(store: EngineStore, expected: Scope): void {
  if (!sameScope(liveScope(store), expected)) throw STALE();
}

const table = english as Record<string, string>;

/** A catalogue key with its values, in English, for an agent. */
export function englishText(key: string, args: readonly string[] = []): string {
  const text = table[key] ?? key;
  return text.replace(/\{(\d+)\}/g, (whole, index: string) => args[Number(index)] ?? whole);
}

/** Runs a tool call of the engine and gives its data, or throws its coded error. */
export function engineTool(store: EngineStore, name: string, input: unknown): unknown {
  const answer = store.act("callTool", { name, input }) as unknown as {
    ok: boolean;
    data?: unknown;
    error?: { code: string; message: string };
  };
  if (!answer.ok) throw fail(answer.error?.code ?? "EDITOR_ERROR", answer.error?.message ?? "");
  return answer.data;
}

/** The editor summary of get_editor_state. */
export function editorSummary(store: EngineStore): unknown {
  return engineTool(store, "get_editor_state", {});
}

export const done = (data: unknown): ToolEnvelope => ({ ok: true, data });

/** Bytes of base64 text (white space ignored; the engine has checked it). */
export function base64Bytes(text: string): Uint8Array<ArrayBuffer> {
  const clean = text.replace(/\s+/g, "");
  const binary = atob(clean);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** The file a data URL carries, with the media type the engine read from it. */
export function dataUrlFile(dataUrl: string, fileName: string, mediaType: string): File {
  const payload = dataUrl.slice(dataUrl.indexOf(",") + 1);
  return new File([base64Bytes(payload)], fileName, { type: mediaType });
}
