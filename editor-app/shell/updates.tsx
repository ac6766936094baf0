// The title bar's updates button and its dialog. The flow (update-flow.ts) does the work; this
// shows its state: the offered version on the button, and in the dialog the notes, the
// download's progress, what went wrong and the install button.

import { useEffect, useRef, useState } from "preact/hooks";
import { t } from "../i18n/catalogue";
import { getHost } from "./host";
import { UpdateFlow, type RestartAnswer, type UpdateState } from "./update-flow";
import { hostUpdater, type UpdaterHost } from "./updater";
import "./updates.css";

function DownloadIcon() {
  return (
    <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true" focusable="false">
      <path d="M6 1v7M3 5.5L6 8.5 9 5.5M1.5 10.5h9" stroke="currentColor" stroke-width="1.2" fill="none" />
    </svg>
  );
}

export interface DesktopUpdatesProps {
  prepareForRestart: () => Promise<RestartAnswer>;
  /** Tests may hand their own updater; by default it is the host's. */
  updater?: UpdaterHost;
}

export function DesktopUpdates({ prepareForRestart, updater }: DesktopUpdatesProps) {
  const restart = useRef(prepareForRestart);
  restart.current = prepareForRestart;
  const [flow] = useState(() => {
    const host = getHost();
    const theUpdater = updater ?? (host ? hostUpdater(host) : null);
    return theUpdater ? new UpdateFlow(theUpdater, () => restart.current()) : null;
  });
  const [state, setState] = useState<UpdateState | null>(flow?.state ?? null);
  const [open, setOpen] = useState(false);
  const dialog = useRef<HTMLDialogElement>(null);

  useEffect(() => {
    if (!flow) return;
    const stop = flow.subscribe(setState);
    void flow.check();
    return () => {
      stop();
      flow.unmount();
    };
  }, [flow]);

  useEffect(() => {
    const element = dialog.current;
    if (!element) return;
    if (open && !element.open) element.showModal();
    if (!open && element.open) element.close();
  }, [open]);

  if (!flow || !state) return null;
  const { phase, progress, error, update, busy } = state;
  const label = update ? t("发现新版本 {0}", update.version) : t("检查更新");

  const openDialog = () => {
    setOpen(true);
    void flow.check();
  };

  return (
    <>
      <button
        type="button"
        class="desktop-titlebar-button desktop-updates-button"
        aria-label={label}
        title={label}
        data-available={update ? "true" : undefined}
        disabled={busy}
        onClick={openDialog}
      >
        <DownloadIcon />
      </button>
      <dialog
        ref={dialog}
        class="desktop-dialog desktop-updates-dialog"
        aria-label={t("检查更新")}
        data-phase={phase}
        onCancel={(event) => {
          // Escape closes the dialog only when nothing is running.
          event.preventDefault();
          if (!flow.state.busy) setOpen(false);
        }}
        onClose={() => setOpen(false)}
      >
        <h2>{label}</h2>
        {phase === "checking" && <p role="status">{t("正在检查更新…")}</p>}
        {phase === "current" && <p role="status">{t("已是最新版本")}</p>}
        {update?.body ? <div class="desktop-update-notes">{update.body}</div> : null}
        {phase === "downloading" && (
          <div class="desktop-update-download">
            <p role="status">{t("正在下载更新…")}</p>
            {progress === null ? (
              <progress max={100} aria-label={t("正在下载更新…")} />
            ) : (
              <progress max={100} value={progress} aria-label={t("正在下载更新…")} />
            )}
          </div>
        )}
        {phase === "installing" && <p role="status">{t("正在安装更新…")}</p>}
        {error === "check" && <p role="alert">{t("无法检查更新，请稍后重试")}</p>}
        {error === "install" && <p role="alert">{t("无法完成更新，请重试")}</p>}
        {error === "save" && <p role="alert">{t("请先结束当前编辑或导出，并确认项目已保存")}</p>}
        {error === "agent" && <p role="alert">{t("智能体仍在操作编辑器，请等它完成后再重试")}</p>}
        <div class="desktop-dialog-actions">
          {!update && error === "check" && (
            <button type="button" onClick={() => void flow.check()} disabled={busy}>
              {t("检查更新")}
            </button>
          )}
          {update && !busy && (
            <button type="button" class="desktop-dialog-primary" onClick={() => void flow.installAndRestart()}>
              {t("安装更新并重启")}
            </button>
          )}
          <button type="button" disabled={busy} onClick={() => setOpen(false)}>
            {t("关闭")}
          </button>
        </div>
      </dialog>
    </>
  );
}
