// The launcher's questions: renaming a project and confirming a deletion.

import { useState } from "preact/hooks";
import { t } from "../../i18n/catalogue";
import { Backdrop, useModalKeys } from "../cloud/cloud-dialogs";

export const NAME_LIMIT = 80;

export function RenameDialog({
  name,
  onSave,
  onCancel,
}: {
  name: string;
  onSave: (name: string) => void;
  onCancel: () => void;
}) {
  const [value, setValue] = useState(name);
  const ref = useModalKeys(onCancel, false);
  const submit = () => {
    const next = value.trim();
    // A blank or unchanged name just closes the dialog.
    if (!next || next === name) onCancel();
    else onSave(next);
  };
  return (
    <Backdrop onCancel={onCancel} busy={false}>
      <form
        ref={ref as unknown as preact.Ref<HTMLFormElement>}
        class="cloud-dialog launcher-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="launcher-rename-title"
        onSubmit={(event) => {
          event.preventDefault();
          submit();
        }}
      >
        <h2 id="launcher-rename-title">{t("重命名")}</h2>
        <label class="launcher-field">
          <span>{t("项目名称")}</span>
          <input
            type="text"
            maxLength={NAME_LIMIT}
            value={value}
            data-autofocus
            ref={(input) => {
              if (input && !input.dataset.selected) {
                input.dataset.selected = "1";
                queueMicrotask(() => input.select());
              }
            }}
            onInput={(event) => setValue(event.currentTarget.value)}
          />
        </label>
        <div class="cloud-dialog-actions">
          <button type="submit" class="cloud-dialog-primary" disabled={!value.trim()}>
            {t("保存")}
          </button>
          <button type="button" onClick={onCancel}>
            {t("取消")}
          </button>
        </div>
      </form>
    </Backdrop>
  );
}

export function ConfirmDialog({
  title,
  text,
  confirm,
  busy = false,
  onConfirm,
  onCancel,
}: {
  title: string;
  text: string;
  confirm: string;
  busy?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const ref = useModalKeys(onCancel, busy);
  return (
    <Backdrop onCancel={onCancel} busy={busy}>
      <div
        ref={ref}
        class="cloud-dialog launcher-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="launcher-confirm-title"
        aria-describedby="launcher-confirm-text"
      >
        <h2 id="launcher-confirm-title">{title}</h2>
        <p id="launcher-confirm-text">{text}</p>
        <div class="cloud-dialog-actions">
          <button
            type="button"
            class="cloud-dialog-primary launcher-danger"
            data-autofocus
            disabled={busy}
            onClick={onConfirm}
          >
            {confirm}
          </button>
          <button type="button" disabled={busy} onClick={onCancel}>
            {t("取消")}
          </button>
        </div>
      </div>
    </Backdrop>
  );
}
