// The launcher handle's calls as the project tools make them, in one place: the handle is the
// launcher's (published while it is the visible view), the tools only name what they need.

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

/** Adds one document per animation and opens the first; the new ids. */
export async function launcherImport(
  launcher: LauncherHandle,
  projects: Array<{ project: unknown; stageBg?: string }>,
): Promise<string[]> {
  const ids = await launcher.importProjects(projects);
  return Array.isArray(ids) ? ids.filter((id): id is string => typeof id === "string") : [];
}

/** Opens a kept local project from the launcher. */
export async function launcherOpenLocal(launcher: LauncherHandle, id: string): Promise<void> {
  const snapshot = (await launcher.workspaceSnapshot()) as { activeId: string } & Record<string, unknown>;
  await launcher.openWorkspace({ ...snapshot, activeId: id });
}
