// The signed-in workspace: one engine store for the account, with the account's drafts
// restored into it and kept on disk from then on. On screen: the signed-in bar and the stage
// showing the active composition; the launcher and the full canvas come later.

import type { RestartAnswer } from "../shell/update-flow";
import { effect } from "@preact/signals";
import { useCallback, useEffect, useState } from "preact/hooks";
import { previewHandlers, type PlatformHandler } from "../agent/tools/preview";
import { projectTools } from "../agent/tools/project-tools";
import { readProjectFile } from "../files/project-file-reader";
import { browserImagePlatform } from "../io/image-preparation";
import { EngineStore, loadEngine } from "../engine";
import { followPageLanguage } from "../engine/language";
import { serviceBase } from "../shell/account-client";
import { onBeforeClose } from "../shell/host";
import type { WorkspaceProps } from "../shell/root";
import type { SessionAccess } from "../shell/session";
import { SignedInView } from "../shell/session-view";
import { EditorView } from "../ui/editor/editor-view";
import { Stage } from "../ui/stage/stage";
import { mountAgentTools, type AgentTools } from "./agent-tools";
import { installClipboardEvents } from "./clipboard-events";
import { Drafts, newDocumentId, testLoadFailure, type RestoreResult } from "./drafts";
import { findLegacyWorkspace, importLegacyWorkspace } from "./legacy";
import { storageScope } from "./scope";
import { StorageNotice } from "./storage-notice";
import { openAccountCloud, type AccountCloud } from "./cloud/account-cloud";
import { CloudSaveControl } from "./cloud/cloud-save-control";
import { readKeptRecord, reopenKeptProject } from "./reopen-kept";
import { exposeForTests } from "./test-hooks";
import * as exportBench from "../io/export/bench-support";
import { playerFrame } from "../io/export/player-frame";
import svgpath from "svgpath";
import { parseSvg, pasteSvg, svgProject } from "../import/svg";

export const WARN_NO_WORKSPACE = "workspace: the editor could not be opened";

export interface OpenWorkspace {
  store: EngineStore;
  drafts: Drafts;
  restored: RestoreResult;
  /** The stage over the store (none outside a page). */
  stage: Stage | null;
  /** The page's parts of the platform-bound tools, by tool name, for the toolkit. */
  platformTools: Record<string, PlatformHandler>;
  /** The agent tools, registered with the native host; null when they could not be set up. */
  agent: AgentTools | null;
  /** The account's cloud projects; null without an authorized session (tests). */
  cloud: AccountCloud | null;
  /** Resolves true when the application may restart now (the workspace is written);
   *  "agent-busy" when agent calls were still running after the wait for them. */
  prepareForRestart(): Promise<RestartAnswer>;
  /** Stops autosaving and writes what is left. */
  close(): Promise<void>;
}

/** Creates the account's engine store and restores its drafts into it. */
export async function openWorkspace(
  userId: string,
  base: string = serviceBase(),
  access?: SessionAccess,
): Promise<OpenWorkspace> {
  const engine = await loadEngine();
  // Default names the engine writes into documents follow the page's language.
  const stopLanguage = followPageLanguage(engine);
  const store = new EngineStore(engine);
  const drafts = await Drafts.open(store, storageScope(base, userId), undefined, { failLoad: testLoadFailure() });
  const restored = await drafts.restore();
  drafts.startAutosave();
  // The window waits for this before it closes, however it is closed.
  const stopBeforeClose = onBeforeClose(async () => {
    await drafts.flush();
  });
  const stage = typeof document !== "undefined" ? new Stage(store) : null;
  // The renderer loads its module in the background; the stage shows the scene once it has.
  void stage?.start();
  // Agents read in get_editor_state whether the renderer is there to preview with.
  const stopPreviewReady = stage
    ? effect(() => {
        store.act("setEditorFlags", { previewReady: stage.status.value === "ready" });
      })
    : () => {};
  const flushWorkspace = () => drafts.flush().then((result) => result.ok);
  const cloud = access ? openAccountCloud(store, drafts, access, userId) : null;
  const platformTools: Record<string, PlatformHandler> = {
    ...projectTools({
      store,
      newId: newDocumentId,
      closeProject: (id) => drafts.closeProject(id),
      reopenProject: (id) => reopenKeptProject(store, drafts, id),
      readKept: (id) => readKeptRecord(drafts, id),
      flushWorkspace,
      cloud: () => cloud,
      images: browserImagePlatform,
      readProjectFile,
      pasteSvg,
    }),
    ...(stage ? previewHandlers(store, stage) : {}),
  };
  // Registered once the drafts are in: the agents' editor is the workspace the user sees.
  const agent = mountAgentTools(store, {
    flushWorkspace,
    platformTools,
    readPreviewCanvas: () => stage?.readPreviewCanvas() ?? null,
  });
  const hide = exposeForTests({
    store,
    drafts,
    restored,
    platformTools,
    legacy: { find: () => findLegacyWorkspace(store), import: (legacy) => importLegacyWorkspace(drafts, legacy) },
    ...(stage ? { stage } : {}),
    ...(cloud ? { cloud } : {}),
    playerFrame,
    exportBench,
    svg: { parseSvg, pasteSvg, svgProject, svgpath },
  });
  const stopClipboard = typeof document !== "undefined" ? installClipboardEvents(store) : () => {};
  // The start-up save: a first start's new project, or an index that lost documents the
  // engine refused. Never after a failed read: what is stored is kept as it is.
  if (restored.ok) void drafts.flush();
  return {
    store,
    drafts,
    restored,
    stage,
    platformTools,
    agent,
    cloud,
    prepareForRestart: async () => {
      if (!agent) return flushWorkspace();
      const ok = await agent.toolkit.prepareForRestart();
      return ok || !agent.toolkit.restartWaitedForAgent ? ok : "agent-busy";
    },
    async close() {
      // No agent call may start on a workspace that is going away.
      agent?.close();
      stopBeforeClose();
      stopLanguage();
      stopClipboard();
      stopPreviewReady();
      hide();
      stage?.dispose();
      await drafts.close();
    },
  };
}

/** The editor's "Save to cloud" for the active document; its notices show in the editor. */
function CloudSave({ workspace }: { workspace: OpenWorkspace }) {
  const { store, cloud } = workspace;
  const notice = useCallback((key: string, args: string[] = []) => void store.act("setNotice", { key, args }), [store]);
  if (!cloud) return null;
  return (
    <CloudSaveControl
      client={cloud.client}
      workspace={cloud.workspace}
      activeDocumentId={() => store.query("workspace", {}).activeId}
      notice={notice}
    />
  );
}

/** The root element's data-workspace: "loading", "ready" or "failed" (for diagnostics and tests). */
function markWorkspace(state: "loading" | "ready" | "failed") {
  if (typeof document !== "undefined") document.documentElement.dataset.workspace = state;
}

export function SignedInWorkspace({
  session,
  restartRef,
  access,
  onSignOut,
}: WorkspaceProps & { onSignOut: () => Promise<void> }) {
  const userId = session.user.id;
  const [shown, setShown] = useState<OpenWorkspace | null>(null);
  useEffect(() => {
    let unmounted = false;
    let open: OpenWorkspace | null = null;
    markWorkspace("loading");
    openWorkspace(userId, undefined, access).then(
      (workspace) => {
        if (unmounted) {
          void workspace.close();
          return;
        }
        open = workspace;
        setShown(workspace);
        // A restart must not lose what is not on disk yet, nor cut an agent's call in half.
        restartRef.current = () => workspace.prepareForRestart();
        markWorkspace("ready");
      },
      (error: unknown) => {
        console.warn(WARN_NO_WORKSPACE, error);
        if (!unmounted) markWorkspace("failed");
      },
    );
    return () => {
      unmounted = true;
      restartRef.current = null;
      setShown(null);
      void open?.close();
    };
  }, [userId]);
  return (
    <SignedInView session={session} restartRef={restartRef} onSignOut={onSignOut}>
      {shown?.stage ? (
        <EditorView
          store={shown.store}
          stage={shown.stage}
          actions={shown.cloud ? <CloudSave workspace={shown} /> : null}
        />
      ) : null}
      {shown ? <StorageNotice store={shown.store} /> : null}
    </SignedInView>
  );
}
