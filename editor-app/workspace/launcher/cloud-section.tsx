// The account's cloud projects in the launcher: the list (cached first, then fresh), its
// states, and per project an open and a delete button.

import { t } from "../../i18n/catalogue";
import type { CloudProjectMeta } from "../cloud/project-api";
import { localTime } from "../cloud/cloud-dialogs";

export type CloudListState = { kind: "loading" } | { kind: "failed" } | { kind: "ready"; projects: CloudProjectMeta[] };

export interface CloudSectionProps {
  state: CloudListState;
  /** The projects after the search. */
  shown: CloudProjectMeta[];
  disabled: boolean;
  onRefresh: () => void;
  onOpen: (project: CloudProjectMeta) => void;
  onDelete: (project: CloudProjectMeta) => void;
  onMenu: (project: CloudProjectMeta, x: number, y: number, from: HTMLElement) => void;
}

export function CloudSection({ state, shown, disabled, onRefresh, onOpen, onDelete, onMenu }: CloudSectionProps) {
  const count = state.kind === "ready" ? state.projects.length : 0;
  return (
    <section class="launcher-section launcher-cloud" aria-labelledby="launcher-cloud-title">
      <header class="launcher-section-head">
        <h2 id="launcher-cloud-title">{t("云端项目")}</h2>
        <span class="launcher-count">{count}</span>
        <button
          type="button"
          class="launcher-icon-button"
          disabled={disabled}
          aria-label={t("刷新云端项目")}
          title={t("刷新云端项目")}
          onClick={onRefresh}
        >
          ↻
        </button>
      </header>
      {state.kind === "loading" ? <p class="launcher-empty">{t("正在加载云端项目…")}</p> : null}
      {state.kind === "failed" ? <p class="launcher-empty">{t("无法读取云端项目")}</p> : null}
      {state.kind === "ready" && state.projects.length === 0 ? (
        <p class="launcher-empty">{t("云端还没有项目")}</p>
      ) : null}
      {state.kind === "ready" && state.projects.length > 0 ? (
        <ul class="launcher-cloud-list">
          {shown.map((project) => {
            const name = project.name || t("未命名项目");
            return (
              <li
                key={project.id}
                class="launcher-cloud-row"
                onContextMenu={(event) => {
                  event.preventDefault();
                  if (!disabled)
                    onMenu(
                      project,
                      event.clientX,
                      event.clientY,
                      event.currentTarget.querySelector("button") ?? event.currentTarget,
                    );
                }}
              >
                <button
                  type="button"
                  class="launcher-cloud-open"
                  disabled={disabled}
                  aria-label={t("打开云端项目：{0}", name)}
                  onClick={() => onOpen(project)}
                  onKeyDown={(event) => {
                    if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
                      event.preventDefault();
                      const box = event.currentTarget.getBoundingClientRect();
                      onMenu(project, box.left + 16, box.top + 16, event.currentTarget);
                    }
                  }}
                >
                  <span class="launcher-cloud-name">{name}</span>
                  <span class="launcher-cloud-meta">{`v${project.version} · ${localTime(project.updatedAt)}`}</span>
                </button>
                <button
                  type="button"
                  class="launcher-icon-button launcher-danger"
                  disabled={disabled}
                  aria-label={t("删除云端项目：{0}", name)}
                  title={t("删除云端项目：{0}", name)}
                  onClick={() => onDelete(project)}
                >
                  ✕
                </button>
              </li>
            );
          })}
        </ul>
      ) : null}
    </section>
  );
}
