// "Save to cloud" as the user meets it: pick the cloud project to write (asking when the
// account already holds a matching one), upload, and say how it went. A save never changes
// the local document unless the cloud confirmed it, and there is no overwrite of a newer
// cloud version: a conflict offers a copy instead.

import { randomUuid } from "../../agent/uuid";
import { ApiError } from "../../shell/account-client";
import type { CloudClient } from "./cached-client";
import { matchingName, projectName, type CloudWorkspace, type LinkedDocument } from "./cloud-workspace";
import type { CloudProjectMeta } from "./project-api";
import { CloudSaveError, uploadProject } from "./upload";

export type SaveMode = "save" | "copy" | "choose" | "target";

/** What the target chooser answers: a project to update, a copy, or nothing (cancelled). */
export type TargetChoice = { kind: "target"; project: CloudProjectMeta } | { kind: "copy" } | null;

export interface CloudSaveUi {
  chooseTarget(request: {
    doc: LinkedDocument;
    matches: CloudProjectMeta[];
    allowCopy: boolean;
  }): Promise<TargetChoice>;
  /** The conflict dialog: "copy" saves a cloud copy, null cancels. */
  resolveConflict(request: { doc: LinkedDocument; remote: CloudProjectMeta }): Promise<"copy" | null>;
  notice(key: string, args?: string[]): void;
  /** Whether a save is running (the callers disable their controls). */
  setSaving(saving: boolean): void;
}

const MIN_SAVING_MS = 450;

export const NOTICE = {
  saved: "已保存到云端",
  savedCopy: "已另存为云端副本",
  storageFull: "本地空间不足，自动保存失败：请导出 JSON 备份或删除较大的图片",
  noMatches: "没有匹配的项目",
  listFailed: "无法读取云端项目",
  tooLarge: "单个云端项目不能超过 {0} KB",
  missingImages: "找不到图片资源，文件可能引用了外部路径",
  failed: "云端保存失败，请检查网络后重试",
} as const;

export class CloudSaver {
  #running = false;

  constructor(
    private readonly client: CloudClient,
    private readonly workspace: CloudWorkspace,
    private readonly ui: CloudSaveUi,
    private readonly now: () => number = () => performance.now(),
  ) {}

  get running(): boolean {
    return this.#running;
  }

  /** Runs one save of the document; a request while one runs is ignored. */
  async save(documentId: string, mode: SaveMode, target?: CloudProjectMeta): Promise<void> {
    if (this.#running) return;
    this.#running = true;
    this.ui.setSaving(true);
    const started = this.now();
    try {
      await this.#save(documentId, mode, target);
    } finally {
      const left = MIN_SAVING_MS - (this.now() - started);
      if (left > 0) await new Promise((resolve) => setTimeout(resolve, left));
      this.#running = false;
      this.ui.setSaving(false);
    }
  }

  async #save(documentId: string, mode: SaveMode, given?: CloudProjectMeta): Promise<void> {
    const doc = this.workspace.document(documentId);
    if (!doc) return;
    const link = doc.cloud ?? undefined;
    const target: { id: string; version: number } | undefined = mode === "copy" ? undefined : (given ?? link);

    if (mode === "choose" || (mode === "save" && !link)) {
      let projects: CloudProjectMeta[] = [];
      try {
        projects = await this.client.list(true);
      } catch {
        // Limited or unreachable: decided below from the retry window, else the save tries anyway.
      }
      if (!this.workspace.scopeIsCurrent()) return;
      if (this.client.isLimited()) {
        this.ui.notice(NOTICE.listFailed);
        return;
      }
      const name = matchingName(projectName(doc, this.workspace.untitledName()));
      const matches = projects.filter((p) => p.id !== link?.id && (p.id === doc.id || matchingName(p.name) === name));
      if (matches.length) {
        await this.#chooseAndSave(doc, matches, true);
        return;
      }
      if (mode === "choose") {
        this.ui.notice(NOTICE.noMatches);
        return;
      }
    }

    const copy = mode === "copy";
    const cloudId = target?.id ?? (copy ? randomUuid() : doc.id);
    const expectedVersion = target?.version ?? 0;
    if (mode === "save" && link && !link.dirty && (await this.client.confirmedVersion(link.id)) === link.version) {
      this.ui.notice(NOTICE.saved);
      return;
    }

    try {
      const { answer, document } = await uploadProject(this.client, this.workspace, { doc, cloudId, expectedVersion });
      if (answer.ok) {
        const { id, version, updatedAt } = answer.meta;
        const written = await this.workspace.setCloudLink(doc.id, { id, version, updatedAt }, document);
        this.ui.notice(!written ? NOTICE.storageFull : copy ? NOTICE.savedCopy : NOTICE.saved);
        return;
      }
      if (mode === "save" && !link) {
        await this.#chooseAndSave(doc, [answer.remote], true);
        return;
      }
      if ((await this.ui.resolveConflict({ doc, remote: answer.remote })) === "copy") {
        await this.#save(doc.id, "copy");
      }
    } catch (error) {
      // The project was deleted in the cloud since it was linked: offer to save it as new.
      if (error instanceof ApiError && error.status === 404 && target) {
        await this.#chooseAndSave(doc, [], true);
        return;
      }
      this.#failed(error);
    }
  }

  async #chooseAndSave(doc: LinkedDocument, matches: CloudProjectMeta[], allowCopy: boolean): Promise<void> {
    const choice = await this.ui.chooseTarget({ doc, matches, allowCopy });
    if (choice?.kind === "copy") await this.#save(doc.id, "copy");
    else if (choice?.kind === "target") await this.#save(doc.id, "target", choice.project);
  }

  #failed(error: unknown): void {
    if (error instanceof CloudSaveError) {
      if (error.code === "SNAPSHOT_TOO_LARGE") this.ui.notice(NOTICE.tooLarge, [String((error.limit ?? 0) / 1000)]);
      else if (error.code === "MISSING_IMAGES") this.ui.notice(NOTICE.missingImages);
      // ACCOUNT_CHANGED: the user has left this account; nothing to say here.
      return;
    }
    this.ui.notice(NOTICE.failed);
  }
}
