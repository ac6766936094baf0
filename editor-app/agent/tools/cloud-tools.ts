// The page's part of list_cloud_projects, save_project_to_cloud and opening a cloud project:
// the account check, the forced list refresh, choosing the save target without asking anyone
// (an agent names it, or is told to ask the user), the upload and the link it leaves.

import type { EngineStore } from "../../engine";
import { randomUuid } from "../uuid";
import type { CloudClient } from "../../workspace/cloud/cached-client";
import { matchingName, projectName, type CloudWorkspace } from "../../workspace/cloud/cloud-workspace";
import type { OpenedCloudDocument } from "../../workspace/cloud/open-document";
import type { CloudProjectMeta } from "../../workspace/cloud/project-api";
import { CloudSaveError, uploadProject } from "../../workspace/cloud/upload";
import { ToolError } from "../tool-error";
import { fail } from "./project-common";

/** The signed-in account's cloud as the tools use it. */
export interface ToolCloud {
  client: CloudClient;
  workspace: CloudWorkspace;
  /** Opens a cloud project in the editor (the local linked copy when it is as new). */
  open(cloudId: string): Promise<OpenedCloudDocument | undefined>;
}

export const ACCOUNT_CHANGED = "The active account changed.";

/** The account check: a signed-in account whose storage is the current one. */
export function accountCloud(cloud: ToolCloud | null): ToolCloud {
  if (!cloud || !cloud.workspace.scopeIsCurrent())
    throw fail("SIGN_IN_REQUIRED", "Sign in to QuillMote to access this account\u2019s cloud projects.");
  return cloud;
}

/** The forced list refresh, with the failures an agent can act on. */
export async function refreshList(cloud: ToolCloud): Promise<CloudProjectMeta[]> {
  await cloud.client.cachedList();
  if (cloud.client.isLimited())
    throw fail("CLOUD_UNAVAILABLE", "The cloud project list could not be refreshed. Try again later.");
  let projects: CloudProjectMeta[];
  try {
    projects = await cloud.client.list(true);
  } catch {
    throw fail("CLOUD_UNAVAILABLE", "Could not refresh the cloud project list. Try again when the account is online.");
  }
  if (!cloud.workspace.scopeIsCurrent())
    throw fail("ACCOUNT_CHANGED", "The active account changed. Read the project list again.");
  return projects;
}

export async function listCloudProjects(cloud: ToolCloud | null) {
  const projects = await refreshList(accountCloud(cloud));
  return {
    projects: projects.map((p) => ({ cloudProjectId: p.id, name: p.name, version: p.version, updatedAt: p.updatedAt })),
  };
}

export interface SaveInput {
  projectId: string;
  cloudProjectId?: string;
  expectedVersion?: number;
  createCopy?: boolean;
}

export interface SaveResult {
  projectId: string;
  cloudProjectId: string;
  version: number;
  updatedAt: string;
  unchanged?: true;
  localLinkSaved?: boolean;
}

/** Saves an open document; the store is marked as saving until the save ends, however it ends. */
export async function saveToCloud(
  store: EngineStore,
  given: ToolCloud | null,
  input: SaveInput,
  signal: AbortSignal,
): Promise<SaveResult> {
  const cloud = accountCloud(given);
  store.act("setEditorFlags", { cloudSaving: true });
  try {
    return await save(cloud, input, signal);
  } catch (error) {
    if (error instanceof ToolError || signal.aborted) throw error;
    if (error instanceof CloudSaveError) {
      if (error.code === "ACCOUNT_CHANGED") throw fail("ACCOUNT_CHANGED", ACCOUNT_CHANGED);
      if (error.code === "MISSING_IMAGES")
        throw fail("MISSING_IMAGES", "One or more local image assets could not be restored.");
      throw fail("SNAPSHOT_TOO_LARGE", "The editable project exceeds the cloud snapshot size limit.");
    }
    throw fail("CLOUD_SAVE_FAILED", "Could not confirm the cloud save. Read list_cloud_projects before retrying.");
  } finally {
    store.act("setEditorFlags", { cloudSaving: false });
  }
}

async function save(cloud: ToolCloud, input: SaveInput, signal: AbortSignal): Promise<SaveResult> {
  const { workspace, client } = cloud;
  const doc = workspace.document(input.projectId);
  // A kept project's content is in storage only: it is saved once it is open again.
  if (!doc)
    throw fail("CLOUD_SAVE_FAILED", "Could not confirm the cloud save. Read list_cloud_projects before retrying.");
  const link = doc.cloud ?? undefined;
  const copy = input.createCopy === true;
  let target: { id: string; version: number } | undefined = copy ? undefined : link;
  const name = matchingName(projectName(doc, workspace.untitledName()));
  const matches = (p: CloudProjectMeta) => p.id === doc.id || matchingName(p.name) === name;

  if (input.cloudProjectId !== undefined) {
    const listed = (await refreshList(cloud)).find((p) => p.id === input.cloudProjectId);
    if (!listed || (listed.id !== link?.id && !matches(listed)))
      throw fail("CLOUD_TARGET_NOT_FOUND", "Choose the linked or matching project from list_cloud_projects.");
    if (listed.version !== input.expectedVersion)
      throw fail(
        "CLOUD_CONFLICT",
        "The chosen cloud project has changed. Refresh the list and confirm the new version with the user.",
      );
    target = { id: listed.id, version: listed.version };
  } else if (!link && !copy) {
    if ((await refreshList(cloud)).some(matches))
      throw fail(
        "CLOUD_TARGET_REQUIRED",
        "A matching cloud project exists. Read list_cloud_projects and ask which project to update, or whether to create a separate copy.",
      );
  }

  if (target && link && target.id === link.id && !link.dirty) {
    if ((await client.confirmedVersion(link.id)) === link.version)
      return {
        projectId: doc.id,
        cloudProjectId: link.id,
        version: link.version,
        updatedAt: link.updatedAt,
        unchanged: true,
      };
  }

  const cloudId = target?.id ?? (copy ? randomUuid() : doc.id);
  const { answer, document } = await uploadProject(client, workspace, {
    doc,
    cloudId,
    expectedVersion: target?.version ?? 0,
    signal,
  });
  if (!answer.ok)
    throw fail(
      "CLOUD_CONFLICT",
      "The cloud project changed before saving. Refresh the list and ask the user how to proceed.",
    );
  const { id, version, updatedAt } = answer.meta;
  const localLinkSaved = await workspace.setCloudLink(doc.id, { id, version, updatedAt }, document);
  return { projectId: doc.id, cloudProjectId: id, version, updatedAt, localLinkSaved };
}

/** Opens a cloud project in the editor; the document id it opened as. */
export async function openFromCloud(given: ToolCloud | null, cloudId: string): Promise<string> {
  const cloud = accountCloud(given);
  let opened: OpenedCloudDocument | undefined;
  try {
    opened = await cloud.open(cloudId);
  } catch {
    if (!cloud.workspace.scopeIsCurrent()) throw fail("ACCOUNT_CHANGED", ACCOUNT_CHANGED);
    throw fail("CLOUD_UNAVAILABLE", "Could not open this cloud project. Read list_cloud_projects before retrying.");
  }
  if (!cloud.workspace.scopeIsCurrent()) throw fail("ACCOUNT_CHANGED", ACCOUNT_CHANGED);
  if (!opened) throw fail("PROJECT_NOT_FOUND", "The cloud project could not be read.");
  return opened.doc.id;
}
