// The agent tools of a signed-in workspace: one toolkit over the workspace's engine store,
// connected to the native host so that agents reach this editor, and the editor handle
// republished after every change of the store so that the tools' waits see edits land.

import { effect, type ReadonlySignal } from "@preact/signals";
import { connectTools, type RelayHost } from "../agent/relay";
import { Toolkit, type PlatformHandler, type ToolEngine } from "../agent/toolkit";
import type { EngineStore } from "../engine";
import { getHost } from "../shell/host";

export const WARN_NO_TOOLS = "workspace: the agent tools could not be set up";

export interface AgentTools {
  toolkit: Toolkit;
  /** Takes the editor off the host and stops publishing. */
  close(): void;
}

export interface AgentToolsOptions {
  /** Writes the workspace to disk; true when it was written. */
  flushWorkspace(): Promise<boolean>;
  /** The page's parts of the platform tools, by tool name. */
  platformTools?: Readonly<Record<string, PlatformHandler>>;
  /** The stage's canvas at the current frame, or null while it is not painted. */
  readPreviewCanvas?: () => HTMLCanvasElement | null;
  /** The host to register with (the desktop shell's by default; null for none). */
  host?: RelayHost | null;
  /** The tool commands (the store's by default). */
  engine?: ToolEngine;
  /** Whether the editor is the visible view: its handle is published only then (always when
   *  left out). */
  editorVisible?: ReadonlySignal<boolean>;
}

/** The engine store's tool commands. */
export function storeTools(store: EngineStore): ToolEngine {
  // The store's typed signatures list the commands the engine declares; these two belong to
  // the tool catalogue, which declares its own inputs and results.
  const loose = store as unknown as { query(name: string): unknown; act(name: string, input: unknown): unknown };
  return {
    query: (name) => loose.query(name),
    act: (name, input) => loose.act(name, input),
  };
}

/** Sets up the toolkit and registers the editor; null (with a warning) when the engine offers
 *  no tool catalogue, so the workspace still opens. */
export function mountAgentTools(store: EngineStore, options: AgentToolsOptions): AgentTools | null {
  let toolkit: Toolkit;
  try {
    toolkit = new Toolkit({ engine: options.engine ?? storeTools(store), platformTools: options.platformTools ?? {} });
  } catch (error) {
    console.warn(WARN_NO_TOOLS, error);
    return null;
  }
  const readPreviewCanvas = options.readPreviewCanvas ?? (() => null);
  const stopPublishing = effect(() => {
    const state = store.state.value;
    if (options.editorVisible && !options.editorVisible.value) {
      toolkit.setEditor(null);
      return;
    }
    toolkit.setEditor({
      modalOpen: state.modalOpen,
      state: {
        exporting: state.exporting,
        hasPendingInteraction: () => state.interaction !== "",
        flushWorkspace: options.flushWorkspace,
        readPreviewCanvas,
      },
    });
  });
  const disconnect = connectTools(toolkit, options.host === undefined ? getHost() : options.host);
  return {
    toolkit,
    close() {
      disconnect();
      stopPublishing();
      toolkit.setEditor(null);
    },
  };
}
