// One signed-in account's cloud projects: its client (the list cached in the account's own
// workspace store) and the workspace it saves from and opens into.

import type { EngineStore } from "../../engine";
import { createAccountClient } from "../../shell/account-client";
import type { SessionAccess } from "../../shell/session";
import { newDocumentId, type Drafts } from "../drafts";
import { CloudClient } from "./cached-client";
import type { CloudWorkspace } from "./cloud-workspace";
import { openCloudDocument, type OpenedCloudDocument } from "./open-document";
import { createProjectApi } from "./project-api";
import { storeCloudWorkspace } from "./store-workspace";

export interface AccountCloud {
  client: CloudClient;
  workspace: CloudWorkspace;
  /**
   * Opens a cloud project in the editor: the local linked copy when it is as new (or has its
   * own changes), else the downloaded one added to the workspace. Undefined when the cloud's
   * document is not an animation.
   */
  open(cloudId: string, knownVersion?: number): Promise<OpenedCloudDocument | undefined>;
}

export function openAccountCloud(
  store: EngineStore,
  drafts: Drafts,
  access: SessionAccess,
  userId: string,
  thumbnail?: (id: string) => Promise<string | undefined>,
): AccountCloud {
  // Answers for an account that has since signed out must not land in the next one's storage.
  const isCurrent = () => access.getState().session?.user.id === userId;
  const client = new CloudClient(createProjectApi(createAccountClient(access, userId)), {
    read: () => drafts.readCloudList(),
    write: async (record) => {
      await drafts.writeCloudList(record);
    },
    scopeIsCurrent: isCurrent,
  });
  const workspace = storeCloudWorkspace(store, drafts, isCurrent, thumbnail);
  return {
    client,
    workspace,
    async open(cloudId, knownVersion) {
      const opened = await openCloudDocument(client, workspace, cloudId, { knownVersion, useCachedVersion: true });
      if (!opened || !isCurrent()) return undefined;
      if (opened.source === "cloud") store.act("addCloudDocument", { document: opened.doc, newId: newDocumentId() });
      else store.act("switchProject", { id: opened.doc.id });
      await drafts.flush();
      return opened;
    },
  };
}
