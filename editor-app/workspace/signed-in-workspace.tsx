// The signed-in workspace: one engine store for the account, with the account's drafts
// restored into it and kept on disk from then on. On screen: the project launcher first, the
// editor once a project is opened, and the launcher again when the editor's last project
// closes (or over the editor, on request). The launcher's handle is published to the agents'
// toolkit only while the launcher is the visible view, the editor's only while the editor is.

import type { RestartAnswer } from "../shell/update-flow";
import { computed, effect, signal, type Signal } from "@preact/signals";
import { useCallback, useEffect, useState } from "preact/hooks";
import { previewHandlers, type PlatformHandler } from "../agent/tools/preview";
import { projectTools } from "../agent/tools/project-tools";
import { readProjectFile } from "../files/project-file-reader";
import { browserImagePlatform } from "../io/image-preparation";
import { EngineStore, loadEngine } from "../engine";
import { followPageLanguage } from "../engine/language";
import { serviceBase } from "../shell/account-client";
import { insideShell, onBeforeClose } from "../shell/host";
import { LoadingIndicator, type WorkspaceProps } from "../shell/root";
import type { SessionAccess } from "../shell/session";
import { SignedInView } from "../shell/session-view";
import { EditorView } from "../ui/editor/editor-view";
import { Stage } from "../ui/stage/stage";
import { mountAgentTools, type AgentTools } from "./agent-tools";
import { installClipboardEvents } from "./clipboard-events";
import { saveProject } from "./save-project";
import { Drafts, newDocumentId, testLoadFailure, type RestoreResult } from "./drafts";
import { findLegacyWorkspace, importLegacyWorkspace } from "./legacy";
import { storageScope } from "./scope";
import { StorageNotice } from "./storage-notice";
import { openAccountCloud, type AccountCloud } from "./cloud/account-cloud";
import { CloudSaveControl } from "./cloud/cloud-save-control";
import { AgentDialog } from "./launcher/agent-dialog";
import { LauncherController } from "./launcher/controller";
import { ConfirmDialog } from "./launcher/dialogs";
import { LauncherScreen } from "./launcher/launcher-screen";
import { ThumbnailCache } from "./launcher/thumbnail-cache";
import { renderThumbnail } from "./launcher/thumbnail-render";
import type { LegacyWorkspace } from "./legacy";
import { LEGACY_IMPORT_FAILED, LEGACY_PROMPT_TITLE } from "./legacy";
import { exposeForTests } from "./test-hooks";
import * as exportBench from "../io/export/bench-support";
import { playerFrame } from "../io/export/player-frame";
import { runExport } from "../io/export/run-export";
import { t } from "../i18n/catalogue";
import svgpath from "svgpath";
import { parseSvg, pasteSvg, svgProject } from "../import/svg";

export const WARN_NO_WORKSPACE = "workspace: the editor could not be opened";

export interface OpenWorkspace {
  store: EngineStore;
  drafts: Drafts;
  restored: RestoreResult;
  /** The stage over the store (none outside a page). */
  stage: Stage | null;
  /** Ctrl+S: the active project into a file, pending drafts written first. */
  save: () => Promise<unknown>;
  /** The page's parts of the platform-bound tools, by tool name, for the toolkit. */
  platformTools: Record<string, PlatformHandler>;
  /** The agent tools, registered with the native host; null when they could not be set up. */
  agent: AgentTools | null;
  /** The account's cloud projects; null without an authorized session (tests). */
  cloud: AccountCloud | null;
  /** Which view shows: the launcher or the editor; `overEditor` when the launcher was opened
   *  from the editor (it can go back). */
  view: Signal<"launcher" | "editor">;
  overEditor: Signal<boolean>;
  /** True while a project named in the address is being opened. */
  opening: Signal<boolean>;
  /** The older local workspace waiting for its prompt (none once answered). */
  legacy: Signal<LegacyWorkspace | null>;
  launcher: LauncherController;
  thumbnails: ThumbnailCache;
  /** Resolves true when the application may restart now (the workspace is written);
   *  "agent-busy" when agent calls were still running after the wait for them. */
  prepareForRestart(): Promise<RestartAnswer>;
  /** Stops autosaving and writes what is left. */
  close(): Promise<void>;
}

/** The project the page's address asks for (its query is dropped once read). */
function startupRequest(): { kind: "project" | "cloud"; id: string } | null {
  if (typeof location === "undefined") return null;
  const params = new URLSearchParams(location.search);
  const project = params.get("project");
  const cloud = params.get("cloud");
  if (!project && !cloud) return null;
  history.replaceState(history.state, "", location.pathname);
  return project ? { kind: "project", id: project } : { kind: "cloud", id: cloud! };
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
  const view = signal<"launcher" | "editor">("launcher");
  const overEditor = signal(false);
  const legacy = signal<LegacyWorkspace | null>(null);
  const flushWorkspace = () => drafts.flush().then((result) => result.ok);
  // The account's cloud is set up below, with the launcher's thumbnails; the tools ask for it per call.
  let cloud: AccountCloud | null = null;
  const platformTools: Record<string, PlatformHandler> = {
    ...projectTools({
      store,
      newId: newDocumentId,
      closeProject: (id) => drafts.closeProject(id),
      reopenProject: async (id) => {
        if (!(await drafts.openKept(id))) return false;
        store.act("switchProject", { id });
        await drafts.flush();
        return true;
      },
      readKept: (id) => drafts.readKept(id),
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
    editorVisible: computed(() => view.value === "editor"),
  });
  const scope = storageScope(base, userId);
  const thumbnails = new ThumbnailCache(
    () => scope,
    { get: (id) => drafts.readThumbnail(id), put: (id, record) => drafts.writeThumbnail(id, record) },
    renderThumbnail,
  );
  const launcher = new LauncherController({
    store,
    drafts,
    openEditor: (notice) => {
      if (notice) store.act("setNotice", { key: notice });
      overEditor.value = false;
      view.value = "editor";
    },
  });
  const thumbnailOf = (id: string) => {
    const card = launcher.openCards().find((c) => c.id === id);
    const source = card ? launcher.thumbnailSource(card) : null;
    return source && typeof document !== "undefined" ? thumbnails.get(id, source) : Promise.resolve(undefined);
  };
  cloud = access ? openAccountCloud(store, drafts, access, userId, thumbnailOf) : null;
  // The editor's last project closed: back to the launcher.
  const stopLastClosed = effect(() => {
    if (view.value === "editor" && store.workspace.value.documents.length === 0) {
      overEditor.value = false;
      view.value = "launcher";
    }
  });
  // A start-up request in the address (?project=<id> or ?cloud=<id>) opens that project.
  const request = startupRequest();
  const opening = signal(request !== null);
  // The launcher's handle exists only while the launcher is what the user sees.
  const stopLauncherHandle = effect(() => {
    const shown = view.value === "launcher" && legacy.value === null && !opening.value;
    agent?.toolkit.setLauncher(shown ? launcher.handle() : null);
  });
  if (request) {
    void (async () => {
      try {
        if (request.kind === "project") {
          if (store.query("workspace").documents.some((d) => d.id === request.id)) {
            store.act("switchProject", { id: request.id });
            view.value = "editor";
          } else if (await drafts.openKept(request.id)) view.value = "editor";
        } else if (cloud && (await cloud.open(request.id))) {
          view.value = "editor";
        }
      } catch {
        // A project that cannot be opened leaves the launcher showing.
      } finally {
        opening.value = false;
      }
    })();
  }
  // The older local workspace, offered once per account.
  if (typeof document !== "undefined")
    void findLegacyWorkspace(store).then(
      (found) => (legacy.value = found),
      () => undefined,
    );
  const hide = exposeForTests({
    store,
    drafts,
    restored,
    platformTools,
    legacy: { find: () => findLegacyWorkspace(store), import: (legacy) => importLegacyWorkspace(drafts, legacy) },
    ...(stage ? { stage } : {}),
    ...(cloud ? { cloud } : {}),
    playerFrame,
    runExport: (options) => runExport(store, options),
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
    save: () => saveProject(store, { flushDrafts: () => drafts.flush() }),
    platformTools,
    agent,
    cloud,
    view,
    overEditor,
    opening,
    legacy,
    launcher,
    thumbnails,
    prepareForRestart: async () => {
      if (!agent) return flushWorkspace();
      const ok = await agent.toolkit.prepareForRestart();
      return ok || !agent.toolkit.restartWaitedForAgent ? ok : "agent-busy";
    },
    async close() {
      // No agent call may start on a workspace that is going away.
      agent?.toolkit.setLauncher(null);
      stopLauncherHandle();
      stopLastClosed();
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
  const [agentDialog, setAgentDialog] = useState(false);
  const showAgentDialog = insideShell() ? () => setAgentDialog(true) : null;
  const dialog = agentDialog ? <AgentDialog onClose={() => setAgentDialog(false)} /> : null;
  if (!shown) return <SignedInView session={session} restartRef={restartRef} onSignOut={onSignOut} />;
  const who = session.user.name || session.user.email || session.user.id;
  if (shown.opening.value)
    return (
      <section class="desktop-signed-in desktop-signed-in-workspace">
        <LoadingIndicator />
      </section>
    );
  if (shown.view.value === "launcher" || !shown.stage) {
    return (
      <section class="desktop-signed-in desktop-signed-in-workspace">
        <LauncherScreen
          store={shown.store}
          controller={shown.launcher}
          thumbnails={shown.thumbnails}
          cloud={shown.cloud}
          user={{ name: who, onSignOut }}
          overEditor={shown.overEditor.value}
          onBackToEditor={() => {
            shown.overEditor.value = false;
            shown.view.value = "editor";
          }}
          onAgentDialog={showAgentDialog}
        />
        {shown.legacy.value ? <LegacyPrompt workspace={shown} legacy={shown.legacy.value} /> : null}
        <StorageNotice store={shown.store} />
        {dialog}
      </section>
    );
  }
  return (
    <SignedInView session={session} restartRef={restartRef} onSignOut={onSignOut}>
      <EditorView
        store={shown.store}
        stage={shown.stage}
        onSave={shown.save}
        actions={
          <>
            <button
              type="button"
              class="desktop-gate-provider editor-open-launcher"
              onClick={() => {
                shown.overEditor.value = true;
                shown.view.value = "launcher";
              }}
            >
              {t("工作台")}
            </button>
            <button
              type="button"
              class="desktop-gate-provider editor-close-project"
              onClick={() => {
                const id = shown.store.query("workspace").activeId;
                if (id) void shown.drafts.closeProject(id);
              }}
            >
              {t("关闭项目")}
            </button>
            {shown.cloud ? <CloudSave workspace={shown} /> : null}
            {showAgentDialog ? (
              <button type="button" class="desktop-gate-provider editor-mcp" onClick={showAgentDialog}>
                MCP
              </button>
            ) : null}
          </>
        }
      />
      <StorageNotice store={shown.store} />
      {dialog}
    </SignedInView>
  );
}

/** The one-time offer to bring the older local projects into this account. */
function LegacyPrompt({ workspace, legacy }: { workspace: OpenWorkspace; legacy: LegacyWorkspace }) {
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  return (
    <ConfirmDialog
      title={t(LEGACY_PROMPT_TITLE, legacy.count)}
      text={failed ? t(LEGACY_IMPORT_FAILED) : t("导入后只属于当前账号，其他账号看不到。")}
      confirm={t("导入到当前账号")}
      busy={busy}
      onCancel={() => {
        // Dismissed for this mount; offered again next time.
        legacy.database.close();
        workspace.legacy.value = null;
      }}
      onConfirm={() => {
        setBusy(true);
        void importLegacyWorkspace(workspace.drafts, legacy).then((ok) => {
          setBusy(false);
          if (!ok) {
            setFailed(true);
            return;
          }
          legacy.database.close();
          workspace.legacy.value = null;
        });
      }}
    />
  );
}
