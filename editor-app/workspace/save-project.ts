// "Save": the active project as Lottie JSON into a file the user picks in the
// host's save dialog. Pending drafts are written first, so what the user sees
// saved locally and what lands in the file agree.
import type { EngineStore } from "../engine";
import { canSaveFile, saveFile, type SaveFileOptions, type SaveFileResult } from "../shell/save-file";

export interface SaveProjectDeps {
  /** Writes pending drafts; resolves when done (failures are the drafts' own notice). */
  flushDrafts?: () => Promise<unknown>;
  /** The dialog and the write; the host's save command by default. */
  save?: (options: SaveFileOptions) => Promise<SaveFileResult>;
  /** Whether a dialog can be shown at all. */
  available?: () => boolean;
  /** Shown beside the notice for what needs attention (the platform's alert). */
  alert?: (key: string, args: string[]) => void;
}

export type SaveOutcome = "saved" | "cancelled" | "failed" | "unavailable";

export async function saveProject(store: EngineStore, deps: SaveProjectDeps = {}): Promise<SaveOutcome> {
  const notify = (key: string, args: string[] = [], alert = false) => {
    store.act("setNotice", { key, args });
    if (alert) deps.alert?.(key, args);
  };
  if (!(deps.available ?? canSaveFile)()) {
    notify("当前浏览器不支持选择保存位置，请使用 Chrome 或 Edge，或通过导出菜单下载 JSON。", [], true);
    return "unavailable";
  }
  await deps.flushDrafts?.();
  const { name, text } = store.query("exportText");
  try {
    const result = await (deps.save ?? saveFile)({
      suggestedName: name,
      filterName: "Lottie JSON",
      extensions: ["json"],
      mimeType: "application/json",
      contents: text,
    });
    if (!result.saved) {
      notify("已取消保存");
      return "cancelled";
    }
    notify("已保存 {0}", [result.name ?? name]);
    return "saved";
  } catch (error) {
    notify("保存失败：{0}", [error instanceof Error ? error.message : String(error)], true);
    return "failed";
  }
}
