// The cloud features' view of the signed-in workspace: documents and their links read from
// the engine, images put back by the drafts before an upload, and a new link saved at once.

import type { EngineStore } from "../../engine";
import { t } from "../../i18n/catalogue";
import type { Drafts } from "../drafts";
import type { CloudLink, CloudWorkspace, WorkspaceDocument } from "./cloud-workspace";

export function storeCloudWorkspace(store: EngineStore, drafts: Drafts, isCurrent: () => boolean): CloudWorkspace {
  const document = (id: string): WorkspaceDocument | undefined => {
    let record;
    try {
      record = store.query("documentRecord", { id });
    } catch {
      return undefined; // not open (any more)
    }
    const summary = store.query("workspace", {}).documents.find((d) => d.id === id);
    const link = record.cloud as CloudLink | null;
    const doc: WorkspaceDocument = {
      id,
      project: record.project,
      stageBg: record.stageBg,
      scaleLinks: record.scaleLinks,
    };
    if (link) doc.cloud = { ...link, ...(summary?.cloudDirty ? { dirty: true } : {}) };
    return doc;
  };
  return {
    scopeIsCurrent: isCurrent,
    document,
    findByCloudId(cloudId) {
      const id = store.query("findByCloudId", { cloudId });
      return typeof id === "string" ? document(id) : undefined;
    },
    async restoreImages(doc) {
      const complete = await drafts.ensureImages(doc.id);
      return { project: document(doc.id)?.project ?? doc.project, missing: !complete };
    },
    // Launcher thumbnails come with the launcher; an upload without one is complete.
    thumbnail: async () => undefined,
    async setCloudLink(id, link, saved) {
      store.act("setCloudLink", { id, link, saved });
      return (await drafts.flush()).ok;
    },
    untitledName: () => t("未命名项目"),
  };
}
