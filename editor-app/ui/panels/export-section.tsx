// The export settings in the property panel: format, size, range, frame rate, background
// and scope, with the resulting frame count; one export at a time, its progress and a cancel.
// The file goes to the download folder (or where the save dialog says); "Export complete" is
// shown only once the host has written it.
import { useEffect, useRef, useState } from "preact/hooks";
import type { EngineStore } from "../../engine";
import { t } from "../../i18n/catalogue";
import { ExportCancelled, ExportError } from "../../io/export/export-error";
import { warmGifWorker } from "../../io/export/gif-export";
import { runExport, runningExport, type ExportFormat } from "../../io/export/run-export";
import { saveDownload } from "../../shell/save-download";
import { saveFile } from "../../shell/save-file";

const FORMATS: { id: ExportFormat; label: string; hint: string; transparent: boolean }[] = [
  { id: "gif", label: "GIF", hint: "索引色，体积小，可选透明背景", transparent: true },
  { id: "mp4", label: "MP4（H.264）", hint: "适合视频平台，不支持透明背景", transparent: false },
  { id: "png", label: "PNG 图片", hint: "导出当前帧，可选透明背景", transparent: true },
  { id: "pngseq", label: "PNG 序列（ZIP）", hint: "逐帧 PNG 打包为 ZIP，可选透明背景", transparent: true },
  { id: "json", label: "JSON 源文件", hint: "导出整个文档，忽略尺寸与帧率", transparent: false },
  {
    id: "lottie",
    label: ".lottie 动画包",
    hint: "打包动画与图片资源，可直接用 dotLottie 播放器打开",
    transparent: false,
  },
];
const SIZE_LABELS: Record<number, string> = { 3: "3×", 2: "2×", 1.5: "1.5×", 1: "原始尺寸", 0.75: "75%", 0.5: "50%" };
const RANGES = [
  ["full", "完整动画"],
  ["toEnd", "当前帧到结束"],
  ["current", "仅当前帧"],
] as const;
/** The canvas colour the exports are drawn over. */
const CANVAS_COLOUR = "#f4f1eb";
const DONE_SHOWN_MS = 6000;
const FILTERS: Record<ExportFormat, string> = {
  json: "Lottie JSON",
  lottie: "dotLottie",
  png: "PNG",
  pngseq: "ZIP",
  gif: "GIF",
  mp4: "MP4",
};

const untranslated = (label: string) => label === "GIF" || label.startsWith("MP4") || /^[\d.]+(×|%)$/.test(label);

export function ExportSection({ store }: { store: EngineStore }) {
  store.revision.value;
  const choices = store.query("exportChoices");
  const selection = store.query("selection").selectedIds;
  const [format, setFormat] = useState<ExportFormat>("gif");
  const [scale, setScale] = useState(1);
  const [range, setRange] = useState<(typeof RANGES)[number][0]>("full");
  const [fps, setFps] = useState<number | null>(null);
  const [transparent, setTransparent] = useState(false);
  const [loop, setLoop] = useState(true);
  const [scope, setScope] = useState<"all" | "selection">("all");
  const [progress, setProgress] = useState<number | null>(null);
  const [message, setMessage] = useState<{ kind: "done" | "error"; text: string } | null>(null);
  const abort = useRef<AbortController | null>(null);
  const doneTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      abort.current?.abort();
      if (doneTimer.current) clearTimeout(doneTimer.current);
    },
    [],
  );

  // The GIF encoder's worker starts (and compiles its quantizer) while the user chooses.
  useEffect(() => {
    if (format === "gif") warmGifWorker();
  }, [format]);

  const info = FORMATS.find((f) => f.id === format)!;
  const rate = fps ?? choices.fr;
  const size = choices.sizes.find((s) => s.scale === scale) ?? choices.sizes[3];
  const [from, to] = format === "png" ? choices.ranges.current : choices.ranges[range];
  const rendered = format !== "json" && format !== "lottie";
  const count = rendered
    ? store.query("exportPlan", {
        format: format as "gif",
        width: size.width,
        height: size.height,
        fps: rate,
        from,
        to,
      }).frames.length
    : 0;

  const chooseFormat = (id: ExportFormat) => {
    setFormat(id);
    // A format without transparency switches it off.
    if (!FORMATS.find((f) => f.id === id)!.transparent) setTransparent(false);
  };

  const start = async (where: "download" | "dialog") => {
    if (runningExport()) {
      setMessage({ kind: "error", text: t("已有导出任务在进行") });
      return;
    }
    const controller = new AbortController();
    abort.current = controller;
    setMessage(null);
    setProgress(0);
    try {
      const result = await runExport(
        store,
        {
          format,
          width: size.width,
          height: size.height,
          fps: rate,
          from,
          to,
          transparent,
          background: CANVAS_COLOUR,
          loop,
          scope: scope === "selection" && selection.length ? "selection" : "all",
          selection,
        },
        (fraction) => setProgress(fraction),
        controller.signal,
      );
      const bytes = new Uint8Array(await result.blob.arrayBuffer());
      if (controller.signal.aborted) throw new ExportCancelled();
      let written: string | null;
      if (where === "download") {
        written = await saveDownload(result.name, bytes);
      } else {
        const extension = result.name.slice(result.name.lastIndexOf(".") + 1);
        const saved = await saveFile({
          suggestedName: result.name,
          filterName: FILTERS[format],
          extensions: [extension],
          mimeType: result.blob.type,
          contents: bytes,
        });
        written = saved.saved ? saved.name! : null;
      }
      if (written) {
        const text = t("{0}：{1}", [t("导出完成"), written]);
        setMessage({ kind: "done", text });
        store.act("setNotice", { key: "{0}：{1}", args: [t("导出完成"), written] });
        if (doneTimer.current) clearTimeout(doneTimer.current);
        doneTimer.current = setTimeout(() => setMessage((m) => (m?.kind === "done" ? null : m)), DONE_SHOWN_MS);
      }
    } catch (error) {
      if (!(error instanceof ExportCancelled)) {
        const text =
          error instanceof ExportError
            ? t(error.key, error.args)
            : t("导出失败：{0}", [error instanceof Error ? error.message : String(error)]);
        setMessage({ kind: "error", text });
      }
    } finally {
      if (abort.current === controller) abort.current = null;
      setProgress(null);
    }
  };

  const busy = progress !== null;
  return (
    <section class="qm-section qm-export" aria-label={t("导出")} data-testid="export-section">
      <h3>{t("导出")}</h3>
      <label class="qm-text-field">
        <span>{t("格式")}</span>
        <select
          data-testid="export-format"
          value={format}
          disabled={busy}
          onChange={(e) => chooseFormat((e.currentTarget as HTMLSelectElement).value as ExportFormat)}
        >
          {FORMATS.map((f) => (
            <option key={f.id} value={f.id}>
              {untranslated(f.label) ? f.label : t(f.label)}
            </option>
          ))}
        </select>
      </label>
      <p class="qm-export-hint">{t(info.hint)}</p>
      {rendered ? (
        <>
          <label class="qm-text-field">
            <span>{t("尺寸")}</span>
            <select
              data-testid="export-size"
              value={String(scale)}
              disabled={busy}
              onChange={(e) => setScale(Number((e.currentTarget as HTMLSelectElement).value))}
            >
              {choices.sizes.map((s) => (
                <option key={s.scale} value={String(s.scale)}>
                  {untranslated(SIZE_LABELS[s.scale]) ? SIZE_LABELS[s.scale] : t(SIZE_LABELS[s.scale])} · {s.width} ×{" "}
                  {s.height}
                </option>
              ))}
            </select>
          </label>
          {format !== "png" ? (
            <>
              <label class="qm-text-field">
                <span>{t("导出范围")}</span>
                <select
                  data-testid="export-range"
                  value={range}
                  disabled={busy}
                  onChange={(e) => setRange((e.currentTarget as HTMLSelectElement).value as "full")}
                >
                  {RANGES.map(([id, label]) => (
                    <option key={id} value={id}>
                      {t(label)}
                    </option>
                  ))}
                </select>
              </label>
              <label class="qm-text-field">
                <span>{t("导出帧率")}</span>
                <input
                  type="number"
                  data-testid="export-fps"
                  min={1}
                  max={60}
                  value={rate}
                  disabled={busy}
                  onKeyDown={(e) => e.stopPropagation()}
                  onChange={(e) => {
                    const value = Number((e.currentTarget as HTMLInputElement).value);
                    if (Number.isFinite(value) && value > 0) setFps(Math.min(60, Math.max(1, value)));
                  }}
                />
              </label>
            </>
          ) : null}
          <p class="qm-export-count" data-testid="export-count">
            {t("共 {0} 帧", [String(count)])}
          </p>
          <label class="qm-check">
            <input
              type="checkbox"
              data-testid="export-transparent"
              checked={transparent}
              disabled={busy || !info.transparent}
              onChange={(e) => setTransparent((e.currentTarget as HTMLInputElement).checked)}
            />
            <span>{t("透明（仅 GIF / PNG）")}</span>
          </label>
          {format === "gif" ? (
            <label class="qm-check">
              <input
                type="checkbox"
                data-testid="export-loop"
                checked={loop}
                disabled={busy}
                onChange={(e) => setLoop((e.currentTarget as HTMLInputElement).checked)}
              />
              <span>{t("循环")}</span>
            </label>
          ) : null}
          {format === "gif" && transparent ? (
            <p class="qm-export-hint">{t("GIF 的透明只分全透明和全不透明，半透明像素会按画布色混合。")}</p>
          ) : null}
        </>
      ) : null}
      <label class="qm-text-field">
        <span>{t("图层")}</span>
        <select
          data-testid="export-scope"
          value={scope}
          disabled={busy || selection.length === 0}
          onChange={(e) => setScope((e.currentTarget as HTMLSelectElement).value as "all")}
        >
          <option value="all">{t("全部图层")}</option>
          <option value="selection">{t("所选图层")}</option>
        </select>
      </label>
      {busy ? (
        <div class="qm-export-progress" data-testid="export-progress">
          <progress max={1} value={progress ?? 0} />
          <span>
            {t("导出中…")} {Math.round((progress ?? 0) * 100)}%
          </span>
          <button type="button" data-testid="export-cancel" onClick={() => abort.current?.abort()}>
            {t("取消")}
          </button>
        </div>
      ) : (
        <div class="qm-export-actions">
          <button type="button" data-testid="export-start" onClick={() => void start("download")}>
            {t("导出")}
          </button>
          <button type="button" data-testid="export-save-as" onClick={() => void start("dialog")}>
            {t("另存为…")}
          </button>
        </div>
      )}
      {message ? (
        <p
          class={`qm-export-message qm-export-${message.kind}`}
          data-testid={`export-${message.kind}`}
          role={message.kind === "error" ? "alert" : "status"}
        >
          {message.text}
        </p>
      ) : null}
    </section>
  );
}
