// The page's part of the project tools: new_animation, import_animation, open_project,
// close_project and the two cloud tools. The engine has checked the workspace and the input;
// here the page creates ids, reads storage and files, talks to the account's cloud and, while
// the launcher is the visible view, hands the work to it. Each call ends once the editor shows
// what it did.

import type { EngineStore } from "../../engine";
import { FileReadError } from "../../files/errors";
import type { ImagePlatform } from "../../io/image-preparation";
import type { PlatformHandler, ToolContext } from "../toolkit";
import { listCloudProjects, openFromCloud, saveToCloud, type SaveInput, type ToolCloud } from "./cloud-tools";
import { imageTools, type PasteSvg } from "./image-tools";
import { launcherImport, launcherNewProject, launcherOpenKept } from "./launcher-calls";
import { base64Bytes, done, editorSummary, englishText, fail, liveScope, sameScope, STALE } from "./project-common";

/** The project file reader (`.json`, `.lottie`): the animations a file holds and a notice. */
export type ReadProjectFile = (
  file: File,
  context: { store: EngineStore },
) => Promise<{ projects: Array<{ project: unknown; stageBg?: string }>; notice: string }>;

export interface ProjectToolsOptions {
  store: EngineStore;
  newId(): string;
  /** Closes an open tab, saving the workspace it leaves first; false when that save failed. */
  closeProject(id: string): Promise<boolean>;
  /** Opens a kept project from storage as the active tab; false when it is not stored. */
  reopenProject(id: string): Promise<boolean>;
  /** A kept project's stored record, or undefined. */
  readKept(id: string): Promise<unknown>;
  /** Writes the workspace; true when it was written. */
  flushWorkspace(): Promise<boolean>;
  /** The signed-in account's cloud; null without one (asked at each call: it is set up later). */
  cloud(): ToolCloud | null;
  images: ImagePlatform;
  pasteSvg: PasteSvg;
  readProjectFile: ReadProjectFile;
}

const BACKGROUNDS = ["paper", "white", "dark", "checker"] as const;

/** Waits until the editor is ready with this document active, at its root composition. */
async function editorShowing(store: EngineStore, context: ToolContext, id: string, signal: AbortSignal) {
  await context.waitForEditor(() => {
    const state = store.query("state");
    return state.ready && state.activeProjectId === id && state.compPath.length === 0;
  }, signal);
}

function rootScope(store: EngineStore) {
  const state = store.query("state");
  const root = store.query("workspace").documents.find((d) => d.id === state.activeProjectId);
  return { projectId: state.activeProjectId, compPath: state.compPath, name: root?.name ?? "" };
}

export function projectTools(options: ProjectToolsOptions): Record<string, PlatformHandler> {
  const { store } = options;

  const handlers: Record<string, PlatformHandler> = {
    async new_animation(_raw, signal, context, engineData) {
      const settings = { id: options.newId(), ...(engineData as Omit<Parameters<typeof launcherNewProject>[1], "id">) };
      const launcher = context.getLauncher();
      let id = settings.id;
      if (launcher) id = await launcherNewProject(launcher, settings);
      else store.act("newProject", settings);
      await editorShowing(store, context, id, signal);
      return done(editorSummary(store));
    },

    async import_animation(raw, signal, context, engineData) {
      const input = raw as { json?: string; base64?: string };
      const part = engineData as { fileName: string; type: string; editor: boolean };
      const scope = part.editor ? liveScope(store) : null;
      const bytes: Uint8Array<ArrayBuffer> =
        input.base64 !== undefined
          ? base64Bytes(input.base64)
          : new Uint8Array(new TextEncoder().encode(input.json ?? ""));
      if (bytes.length > 15_728_640) throw fail("INVALID_FILE", "The project file must contain at most 15 MB.");
      let read;
      try {
        read = await options.readProjectFile(new File([bytes], part.fileName, { type: part.type }), { store });
      } catch (error) {
        const message = error instanceof FileReadError ? englishText(error.key, error.args.map(String)) : "";
        throw fail("IMPORT_FAILED", message || "Could not import the animation.");
      }
      signal.throwIfAborted();
      if (read.projects.length === 0) throw fail("IMPORT_FAILED", "Could not import the animation.");
      const launcher = context.getLauncher();
      let ids: string[];
      if (part.editor) {
        if (!sameScope(liveScope(store), scope)) throw STALE();
        ids = read.projects.map(({ project, stageBg }) => {
          const id = options.newId();
          const bg = BACKGROUNDS.find((b) => b === stageBg);
          store.act("openDocument", { id, project, ...(bg ? { stageBg: bg } : {}) });
          return id;
        });
        store.act("switchProject", { id: ids[0] });
        if (read.notice) store.act("setNotice", { key: read.notice });
        void options.flushWorkspace();
      } else if (launcher) {
        ids = await launcherImport(launcher, read);
      } else {
        throw fail("STALE_PROJECT", "The workspace changed while the file was being read.");
      }
      if (ids.length === 0) throw fail("IMPORT_FAILED", "Could not import the animation.");
      await editorShowing(store, context, ids[0], signal);
      const { projectId, compPath, name } = rootScope(store);
      return done({ projectId, compPath, projectIds: ids, name });
    },

    async open_project(raw, signal, context, engineData) {
      const input = raw as { id: string; source: "local" | "cloud" };
      const before = liveScope(store);
      let id = input.id;
      if (input.source === "cloud") {
        const opened = await openFromCloud(options.cloud(), input.id);
        id = store.query("state").activeProjectId || opened;
      } else if ((engineData as { open?: boolean }).open) {
        if (!sameScope(liveScope(store), before))
          throw fail("STALE_PROJECT", "The active project changed while opening the request.");
        store.act("switchProject", { id });
      } else {
        const launcher = context.getLauncher();
        const found = launcher
          ? await launcherOpenKept(launcher, store, id, options.readKept)
          : await options.reopenProject(id);
        if (!found) throw fail("PROJECT_NOT_FOUND", "No local project matches that ID.");
      }
      await editorShowing(store, context, id, signal);
      const { projectId, compPath, name } = rootScope(store);
      return done({ projectId, compPath, name });
    },

    async close_project(raw, signal, context) {
      const { projectId } = raw as { projectId: string };
      if (!(await options.closeProject(projectId)))
        throw fail("CLOSE_FAILED", "The project is still open. The editor could not save the local workspace.");
      const left = store.query("workspace").documents.length;
      if (left === 0) await context.waitForLauncher(signal);
      const active = store.query("state").activeProjectId;
      return done({ projectId, kept: true, activeProjectId: active || null });
    },

    async list_cloud_projects() {
      return done(await listCloudProjects(options.cloud()));
    },

    async save_project_to_cloud(raw, signal) {
      return done(await saveToCloud(store, options.cloud(), raw as SaveInput, signal));
    },
  };
  return { ...handlers, ...imageTools(options) };
}
