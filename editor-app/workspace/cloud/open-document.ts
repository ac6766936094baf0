// Opening a cloud project: the local linked copy when it is as new as the cloud's (or has
// changes of its own), else the downloaded document with its cloud link.

import { ApiError } from "../../shell/account-client";
import type { CloudClient } from "./cached-client";
import type { CloudWorkspace, LinkedDocument, WorkspaceDocument } from "./cloud-workspace";

/**
 * Where the project came from: the cloud (the whole downloaded document), the local copy, or
 * the local copy because the cloud failed (with the failure).
 */
export type OpenedCloudDocument =
  | { source: "cloud"; doc: WorkspaceDocument }
  | { source: "local"; doc: LinkedDocument }
  | { source: "local-after-failure"; doc: LinkedDocument; error: unknown };

/** Whether a failure is the network's or the server's, not an answer about the project. */
const unreachable = (error: unknown) => !(error instanceof ApiError) || error.status >= 500;

export async function openCloudDocument(
  client: CloudClient,
  workspace: CloudWorkspace,
  cloudId: string,
  options: { knownVersion?: number; useCachedVersion?: boolean } = {},
): Promise<OpenedCloudDocument | undefined> {
  const local = workspace.findByCloudId(cloudId);
  let known = options.knownVersion;
  if (known === undefined && options.useCachedVersion) {
    known = (await client.cachedList())?.projects.find((p) => p.id === cloudId)?.version;
  }
  if (local?.cloud && (local.cloud.dirty || (known !== undefined && local.cloud.version >= known))) {
    return { doc: local, source: "local" };
  }
  try {
    const loaded = await client.load(cloudId);
    const { document } = loaded;
    if (
      typeof document?.id !== "string" ||
      document.id === "" ||
      typeof document.project !== "object" ||
      document.project === null
    ) {
      return undefined;
    }
    const nm = (document.project as { nm?: unknown }).nm;
    const doc: WorkspaceDocument = {
      id: document.id,
      name: typeof nm === "string" ? nm : "",
      project: document.project,
      stageBg: document.stageBg ?? "paper",
      cloud: { id: loaded.id, version: loaded.version, updatedAt: loaded.updatedAt },
    };
    if (document.scaleLinks) doc.scaleLinks = document.scaleLinks;
    return { doc, source: "cloud" };
  } catch (error) {
    // Saying where the copy came from keeps a stale local copy from passing as the cloud's.
    if (local && unreachable(error)) return { doc: local, source: "local-after-failure", error };
    throw error;
  }
}
