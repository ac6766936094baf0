// The cloud features' view of the signed-in workspace: documents and their links read from
// the engine, images put back by the drafts before an upload, and a new link saved at once.

import type { EngineStore } from "../../engine";
import { t } from "../../i18n/catalogue";
import type { Drafts } from "../drafts";
import type { CloudLink, CloudWorkspace, LinkedDocument, WorkspaceDocument } from "./cloud-workspace";

export function storeCloudWorkspace(
  store: EngineStore,
  drafts: Drafts,
  isCurrent: () => boolean,
  thumbnail: (id: string) => Promise<string | undefined> = async () => undefined,
): CloudWorkspace {
  // The workspace's listing carries names and links: no document content crosses over for them.
  const document = (id: string): LinkedDocument | undefined => {
    const summary = store.query("workspace", {}).documents.find((d) => d.id === id);
    if (!summary) return undefined;
    const link = summary.cloud as CloudLink | null;
    return { id, name: summary.name, cloud: link ? { ...link, ...(summary.cloudDirty ? { dirty: true } : {}) } : null };
  };
  return {
    scopeIsCurrent: isCurrent,
    document,
    findByCloudId(cloudId) {
      const id = store.query("findByCloudId", { cloudId });
      return typeof id === "string" ? document(id) : undefined;
    },
    async contentForUpload(id) {
      const complete = await drafts.ensureImages(id);
      const linked = document(id);
      if (!linked) return undefined; // closed meanwhile
      const record = store.query("documentRecord", { id });
      const doc: WorkspaceDocument = {
        ...linked,
        project: record.project,
        stageBg: record.stageBg,
        scaleLinks: record.scaleLinks,
      };
      return { doc, missing: !complete };
    },
    // The launcher's thumbnail; an upload without one is complete.
    thumbnail: (doc) => thumbnail(doc.id),
    async setCloudLink(id, link, saved) {
      store.act("setCloudLink", { id, link, saved });
      return (await drafts.flush()).ok;
    },
    untitledName: () => t("未命名项目"),
  };
}
