// The project settings shown without a selection: the composition's name, size, frame
// rate and total frames (the engine ignores values <= 0 and lets layers that ended
// with the composition follow), and the canvas surround.

import type { EngineStore } from "../../engine";
import type { PropertyPanelView } from "../../engine/views";
import { t } from "../../i18n/catalogue";
import { NumberField } from "./number-field";

type Project = PropertyPanelView["project"];

const BACKGROUNDS = [
  ["paper", "米白"],
  ["white", "白色"],
  ["dark", "深色"],
  ["checker", "棋盘格"],
] as const;

const FIELDS = [
  ["w", "宽度"],
  ["h", "高度"],
  ["fr", "帧率"],
  ["op", "总帧数"],
] as const;

export function ProjectSection({ store, project }: { store: EngineStore; project: Project }) {
  return (
    <section class="qm-section" aria-label={t("项目设置")}>
      <h3>{t("项目设置")}</h3>
      <label class="qm-text-field">
        <span>{t("名称")}</span>
        <input
          type="text"
          value={project.name}
          onKeyDown={(e) => e.stopPropagation()}
          onInput={(e) => store.act("setProjectName", { name: (e.currentTarget as HTMLInputElement).value })}
        />
      </label>
      {FIELDS.map(([field, label]) => (
        <NumberField
          key={field}
          store={store}
          label={t(label)}
          value={project[field].value}
          text={project[field].text}
          testId={`project-${field}`}
          onCommit={(value) => store.act("setProjectSetting", { field, value })}
        />
      ))}
      <label class="qm-text-field">
        <span>{t("画布背景")}</span>
        <select
          value={project.stageBg}
          onChange={(e) => store.act("setStageBg", { value: (e.currentTarget as HTMLSelectElement).value as "paper" })}
        >
          {BACKGROUNDS.map(([value, label]) => (
            <option key={value} value={value}>
              {t(label)}
            </option>
          ))}
        </select>
      </label>
    </section>
  );
}
