// The editor's "Save to cloud" button and the dialogs a save may open. The saver runs the
// flow; this component answers its questions and shows its progress.

import { useMemo, useState } from "preact/hooks";
import { t } from "../../i18n/catalogue";
import type { CloudClient } from "./cached-client";
import { projectName, type CloudWorkspace, type LinkedDocument } from "./cloud-workspace";
import { ConflictDialog, TargetChooser } from "./cloud-dialogs";
import { CloudSaver, type TargetChoice } from "./interactive-save";
import type { CloudProjectMeta } from "./project-api";

type Question =
  | { kind: "target"; matches: CloudProjectMeta[]; allowCopy: boolean; answer: (choice: TargetChoice) => void }
  | { kind: "conflict"; doc: LinkedDocument; remote: CloudProjectMeta; answer: (choice: "copy" | null) => void };

export interface CloudSaveControlProps {
  client: CloudClient;
  workspace: CloudWorkspace;
  /** The document the button saves (the active one). */
  activeDocumentId: () => string;
  notice: (key: string, args?: string[]) => void;
}

export function CloudSaveControl({ client, workspace, activeDocumentId, notice }: CloudSaveControlProps) {
  const [saving, setSaving] = useState(false);
  const [question, setQuestion] = useState<Question | null>(null);
  const saver = useMemo(
    () =>
      new CloudSaver(client, workspace, {
        chooseTarget: ({ matches, allowCopy }) =>
          new Promise((resolve) => setQuestion({ kind: "target", matches, allowCopy, answer: resolve })),
        resolveConflict: ({ doc, remote }) =>
          new Promise((resolve) => setQuestion({ kind: "conflict", doc, remote, answer: resolve })),
        notice,
        setSaving,
      }),
    [client, workspace, notice],
  );
  const answered =
    <T,>(answer: (value: T) => void) =>
    (value: T) => {
      setQuestion(null);
      answer(value);
    };
  return (
    <>
      <button
        type="button"
        class="desktop-gate-provider cloud-save-button"
        disabled={saving && !question}
        aria-busy={saving}
        onClick={() => void saver.save(activeDocumentId(), "save")}
      >
        {saving && !question ? t("正在上传到云端…") : t("保存到云端")}
      </button>
      {question?.kind === "target" ? (
        <TargetChooser matches={question.matches} allowCopy={question.allowCopy} onChoose={answered(question.answer)} />
      ) : null}
      {question?.kind === "conflict" ? (
        <ConflictDialog
          name={projectName(question.doc, workspace.untitledName())}
          remote={question.remote}
          onCopy={() => answered(question.answer)("copy")}
          onCancel={() => answered(question.answer)(null)}
        />
      ) : null}
    </>
  );
}
