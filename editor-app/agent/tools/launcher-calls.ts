// The launcher handle's calls as the project tools make them, in one place: the handle is the
// launcher's (published while it is the visible view), the tools only name what they need.

import type { EngineStore } from "../../engine";
import type { LauncherHandle } from "../toolkit";

/** A new blank animation's settings. */
export interface NewProjectSettings {
  id: string;
  name?: string;
  width: number;
  height: number;
  fps: number;
  totalFrames: number;
}

/** Creates and opens a blank animation from the launcher; the new document's id. */
export async function launcherNewProject(launcher: LauncherHandle, settings: NewProjectSettings): Promise<string> {
  const id = await launcher.newProject(settings);
  return typeof id === "string" ? id : settings.id;
}

/** Adds one document per animation the reader found and opens the first; the new ids. */
export async function launcherImport(
  launcher: LauncherHandle,
  result: { projects: Array<{ project: unknown; stageBg?: string }>; notice: string },
): Promise<string[]> {
  const ids = await launcher.importProjects(result);
  return Array.isArray(ids) ? ids.filter((id): id is string => typeof id === "string") : [];
}

/**
 * Opens a kept project from the launcher: the workspace it hands over holds the open tabs as
 * they are and the kept record (read from storage) as the active tab. False when the record
 * is not stored.
 */
export async function launcherOpenKept(
  launcher: LauncherHandle,
  store: EngineStore,
  id: string,
  readKept: (id: string) => Promise<unknown>,
): Promise<boolean> {
  const record = await readKept(id);
  if (!record) return false;
  const workspace = store.query("workspace");
  const documents = workspace.documents.map((d) => {
    const r = store.query("documentRecord", { id: d.id });
    const link =
      r.cloud && typeof r.cloud === "object" ? { ...r.cloud, ...(d.cloudDirty ? { dirty: true } : {}) } : null;
    return {
      id: r.id,
      project: r.project,
      ...(r.stageBg ? { stageBg: r.stageBg } : {}),
      scaleLinks: r.scaleLinks,
      ...(link ? { cloud: link } : {}),
    };
  });
  const recent = (workspace.recent as Array<{ id?: unknown }>).filter((r) => r.id !== id);
  await launcher.openWorkspace({ activeId: id, documents: [...documents, record], recent });
  return true;
}
