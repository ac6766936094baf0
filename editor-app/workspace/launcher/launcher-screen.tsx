// The launcher as the signed-in workspace shows it: the view over the controller, with the
// busy state, the alert and status lines, the cloud list, the thumbnails, importing through the
// host's open dialog or a drop, and the cloud save's questions.

import { useEffect, useMemo, useState } from "preact/hooks";
import { t } from "../../i18n/catalogue";
import { canOpenFile, openFile } from "../../shell/open-file";
import type { AccountCloud } from "../cloud/account-cloud";
import { ConflictDialog, TargetChooser } from "../cloud/cloud-dialogs";
import { projectName, type LinkedDocument } from "../cloud/cloud-workspace";
import { CloudSaver, type TargetChoice } from "../cloud/interactive-save";
import type { CloudProjectMeta } from "../cloud/project-api";
import type { EngineStore } from "../../engine";
import type { ProjectCard } from "./cards";
import type { CloudListState } from "./cloud-section";
import type { LauncherController } from "./controller";
import { LauncherView } from "./launcher-view";
import { readProjectFile } from "./read-project";
import type { ThumbnailCache } from "./thumbnail-cache";

/** How long "Export complete" stays. */
export const EXPORT_NOTICE_MS = 6000;

/** The file types the open dialog offers: what the project file reader reads. */
export const OPEN_TYPES = {
  filterName: "Lottie (.json, .lottie), PNG, JPEG, WebP, GIF",
  extensions: ["json", "lottie", "png", "jpg", "jpeg", "webp", "gif"],
  mimeTypes: ["application/json", "application/zip", "image/png", "image/jpeg", "image/webp", "image/gif"],
};

type Question =
  | { kind: "target"; matches: CloudProjectMeta[]; allowCopy: boolean; answer: (choice: TargetChoice) => void }
  | { kind: "conflict"; doc: LinkedDocument; remote: CloudProjectMeta; answer: (choice: "copy" | null) => void };

export interface LauncherScreenProps {
  store: EngineStore;
  controller: LauncherController;
  thumbnails: ThumbnailCache;
  cloud: AccountCloud | null;
  user: { name: string; onSignOut: () => Promise<void> };
  overEditor: boolean;
  onBackToEditor: () => void;
  onAgentDialog: (() => void) | null;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function LauncherScreen({
  store,
  controller,
  thumbnails,
  cloud,
  user,
  overEditor,
  onBackToEditor,
  onAgentDialog,
}: LauncherScreenProps) {
  const workspace = store.workspace.value;
  const kept = controller.keptCards.value;
  const [busy, setBusy] = useState("");
  const [error, setError] = useState("");
  const [status, setStatus] = useState("");
  const [cloudState, setCloudState] = useState<CloudListState>({ kind: "loading" });
  const [question, setQuestion] = useState<Question | null>(null);

  // The open cards follow the engine's workspace; the kept ones are read from storage.
  const open = useMemo(() => controller.openCards(), [workspace]);
  useEffect(() => {
    void controller.refreshKept();
  }, [workspace]);

  const loadCloud = async (force: boolean) => {
    if (!cloud) return;
    if (force) setCloudState({ kind: "loading" });
    else {
      const cached = await cloud.client.cachedList().catch(() => undefined);
      if (cached) setCloudState({ kind: "ready", projects: cached.projects });
    }
    try {
      setCloudState({ kind: "ready", projects: await cloud.client.list(force) });
    } catch {
      setCloudState((now) => (now.kind === "ready" && !force ? now : { kind: "failed" }));
    }
  };
  useEffect(() => {
    void loadCloud(false);
  }, [cloud]);

  const saver = useMemo(
    () =>
      cloud
        ? new CloudSaver(cloud.client, cloud.workspace, {
            chooseTarget: ({ matches, allowCopy }) =>
              new Promise((resolve) => setQuestion({ kind: "target", matches, allowCopy, answer: resolve })),
            resolveConflict: ({ doc, remote }) =>
              new Promise((resolve) => setQuestion({ kind: "conflict", doc, remote, answer: resolve })),
            notice: (key, args = []) => setStatus(t(key, ...args)),
            setSaving: (saving) => setBusy(saving ? t("正在上传到云端…") : ""),
          })
        : null,
    [cloud],
  );

  /** Runs an operation with the launcher disabled; a failure shows as the alert line. */
  const run = async (label: string, operation: () => Promise<unknown>, failure?: string) => {
    if (busy) return;
    setBusy(label);
    setError("");
    try {
      await operation();
    } catch (reason) {
      setError(failure ?? messageOf(reason));
    } finally {
      setBusy("");
    }
  };

  const readAndImport = async (file: File) => {
    let result;
    try {
      result = await readProjectFile(file, { store });
    } catch (reason) {
      throw new Error(reason instanceof Error && reason.message ? reason.message : t("无法打开文件，请检查文件格式。"));
    }
    await controller.importProjects(result);
  };
  const importFile = (file: File) => run(t("正在打开项目…"), () => readAndImport(file));
  const openDialog = () => {
    if (!canOpenFile()) {
      setError(t("无法打开文件，请检查文件格式。"));
      return;
    }
    void run(t("正在打开项目…"), async () => {
      const file = await openFile({ ...OPEN_TYPES, title: t("打开本地文件") });
      if (file) await readAndImport(file);
    });
  };

  const cloudSave = async (card: ProjectCard, update: boolean) => {
    if (!saver || !cloud) return;
    // The cloud save works on open documents: a kept project becomes a tab again first.
    const active = store.query("workspace").activeId;
    if (card.kept) await controller.open(card.id, false);
    const target =
      update && card.cloud && cloudState.kind === "ready"
        ? cloudState.projects.find((p) => p.id === card.cloud!.id)
        : undefined;
    await saver.save(card.id, target ? "target" : "save", target);
    if (card.kept && active) store.act("switchProject", { id: active });
    await loadCloud(true);
  };

  return (
    <>
      <LauncherView
        cards={{ open, kept, activeId: workspace.activeId }}
        user={user}
        overEditor={overEditor}
        onBackToEditor={onBackToEditor}
        busy={busy}
        error={error}
        status={status}
        thumbnail={(card) => {
          const source = controller.thumbnailSource(card);
          return source ? thumbnails.get(card.id, source) : Promise.resolve(undefined);
        }}
        cloud={cloud ? { state: cloudState, refresh: () => void loadCloud(true) } : null}
        onOpen={(card) => void run(t("正在打开项目…"), () => controller.open(card.id))}
        onNew={() => controller.newProject()}
        onOpenFile={openDialog}
        onImportFile={(file) => void importFile(file)}
        onCardAction={(action, card) => {
          if (action === "duplicate") void run(t("创建副本"), () => controller.duplicate(card));
          else if (action === "saveJson")
            void run(t("保存 JSON"), async () => {
              const name = await controller.saveJson(card);
              if (!name) return;
              setStatus(`${t("导出完成")} · ${name}`);
              setTimeout(() => setStatus((now) => (now.endsWith(name) ? "" : now)), EXPORT_NOTICE_MS);
            });
          else if (action === "saveCloud") void cloudSave(card, false);
          else if (action === "updateCloud") void cloudSave(card, true);
        }}
        onRename={(card, name) => void run(t("重命名"), () => controller.rename(card, name))}
        onDelete={(card) => void run(t("删除项目"), () => controller.remove(card))}
        onOpenCloud={(project) =>
          void run(t("正在打开项目…"), async () => {
            if (!cloud) return;
            const opened = await cloud.open(project.id, project.version);
            if (!opened) throw new Error(t("无法读取云端项目"));
            controller.showEditor();
          })
        }
        onDeleteCloud={(project) =>
          void run(t("删除云端项目"), async () => {
            await cloud?.client.remove(project.id);
            await loadCloud(true);
          })
        }
        onAgentDialog={onAgentDialog}
      />
      {question?.kind === "target" ? (
        <TargetChooser
          matches={question.matches}
          allowCopy={question.allowCopy}
          onChoose={(choice) => {
            setQuestion(null);
            question.answer(choice);
          }}
        />
      ) : null}
      {question?.kind === "conflict" && cloud ? (
        <ConflictDialog
          name={projectName(question.doc, cloud.workspace.untitledName())}
          remote={question.remote}
          onCopy={() => {
            setQuestion(null);
            question.answer("copy");
          }}
          onCancel={() => {
            setQuestion(null);
            question.answer(null);
          }}
        />
      ) : null}
    </>
  );
}
