// The two questions a cloud save may ask: which cloud project to update (the target chooser)
// and what to do when the cloud holds a newer version (the conflict dialog, which offers a
// copy and never an overwrite).

import { useEffect, useRef, useState } from "preact/hooks";
import { catalogue, t } from "../../i18n/catalogue";
import type { TargetChoice } from "./interactive-save";
import type { CloudProjectMeta } from "./project-api";

/** An update time as local date and time in the user's language. */
export function localTime(updatedAt: string): string {
  const date = new Date(updatedAt);
  if (Number.isNaN(date.getTime())) return updatedAt;
  return new Intl.DateTimeFormat(catalogue.currentLanguage(), { dateStyle: "medium", timeStyle: "short" }).format(date);
}

/** Keeps Tab inside the dialog and lets Escape cancel. */
export function useModalKeys(onCancel: () => void, busy: boolean) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const root = ref.current;
    root?.querySelector<HTMLElement>("[data-autofocus]")?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !busy) {
        event.preventDefault();
        onCancel();
      } else if (event.key === "Tab" && root) {
        const focusable = [
          ...root.querySelectorAll<HTMLElement>(
            "button:not(:disabled), select:not(:disabled), input:not(:disabled), textarea",
          ),
        ];
        if (!focusable.length) return;
        const first = focusable[0]!;
        const last = focusable[focusable.length - 1]!;
        if (event.shiftKey && document.activeElement === first) {
          event.preventDefault();
          last.focus();
        } else if (!event.shiftKey && document.activeElement === last) {
          event.preventDefault();
          first.focus();
        }
      }
    };
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, [onCancel, busy]);
  return ref;
}

export function Backdrop({
  onCancel,
  busy,
  children,
}: {
  onCancel: () => void;
  busy: boolean;
  children: preact.ComponentChildren;
}) {
  return (
    <div
      class="cloud-dialog-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !busy) onCancel();
      }}
    >
      {children}
    </div>
  );
}

export function ConflictDialog({
  name,
  remote,
  busy = false,
  onCopy,
  onCancel,
}: {
  name: string;
  remote: CloudProjectMeta;
  busy?: boolean;
  onCopy: () => void;
  onCancel: () => void;
}) {
  const ref = useModalKeys(onCancel, busy);
  return (
    <Backdrop onCancel={onCancel} busy={busy}>
      <div
        ref={ref}
        class="cloud-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="cloud-conflict-title"
        aria-describedby="cloud-conflict-text"
      >
        <h2 id="cloud-conflict-title">{t("云端已有更新的版本")}</h2>
        <p id="cloud-conflict-text">
          {t(
            "「{0}」在别处被保存过（云端版本 {1}，{2}）。直接保存会覆盖那一次改动。",
            name,
            remote.version,
            localTime(remote.updatedAt),
          )}
        </p>
        <div class="cloud-dialog-actions">
          <button type="button" class="cloud-dialog-primary" data-autofocus disabled={busy} onClick={onCopy}>
            {t("另存为云端副本")}
          </button>
          <button type="button" disabled={busy} onClick={onCancel}>
            {t("取消")}
          </button>
        </div>
      </div>
    </Backdrop>
  );
}

export function TargetChooser({
  matches,
  allowCopy,
  onChoose,
}: {
  matches: CloudProjectMeta[];
  allowCopy: boolean;
  onChoose: (choice: TargetChoice) => void;
}) {
  const [chosen, setChosen] = useState("");
  const cancel = () => onChoose(null);
  const ref = useModalKeys(cancel, false);
  const confirm = () => {
    if (chosen === "copy") onChoose({ kind: "copy" });
    else {
      const project = matches.find((p) => p.id === chosen);
      if (project) onChoose({ kind: "target", project });
    }
  };
  return (
    <Backdrop onCancel={cancel} busy={false}>
      <div
        ref={ref}
        class="cloud-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="cloud-target-title"
        aria-describedby="cloud-target-text"
      >
        <h2 id="cloud-target-title">{t("选择云端项目")}</h2>
        <p id="cloud-target-text">{t("选定后，将用本地内容更新所选的云端项目。")}</p>
        <select
          data-autofocus
          value={chosen}
          aria-labelledby="cloud-target-title"
          onChange={(event) => setChosen(event.currentTarget.value)}
        >
          <option value="" disabled>
            {t("选择云端项目")}
          </option>
          {matches.map((p) => (
            <option key={p.id} value={p.id}>
              {`${p.name} · v${p.version} · ${localTime(p.updatedAt)}`}
            </option>
          ))}
          {allowCopy ? <option value="copy">{t("另存为云端副本")}</option> : null}
        </select>
        <div class="cloud-dialog-actions">
          <button type="button" class="cloud-dialog-primary" disabled={chosen === ""} onClick={confirm}>
            {chosen === "copy" ? t("另存为云端副本") : t("更新云端项目")}
          </button>
          <button type="button" onClick={cancel}>
            {t("取消")}
          </button>
        </div>
      </div>
    </Backdrop>
  );
}
