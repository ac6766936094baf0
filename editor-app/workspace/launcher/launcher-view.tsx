// The project launcher: the header (title, search, new, open, back to the editor, the account),
// the recent projects as cards, the cloud projects, and their menus and dialogs. Files come in
// through the host's open dialog, Ctrl/Cmd+O, or a drop anywhere on the launcher (the first
// file only).

import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { t } from "../../i18n/catalogue";
import type { CloudProjectMeta } from "../cloud/project-api";
import {
  CLOUD_MENU,
  cardMenu,
  filterByName,
  firstDroppedFile,
  orderCards,
  type CardAction,
  type ProjectCard,
} from "./cards";
import { CloudSection, type CloudListState } from "./cloud-section";
import { ConfirmDialog, RenameDialog } from "./dialogs";
import { ContextMenu, type MenuRequest } from "./menu";
import { ProjectCardView } from "./project-card";
import "./launcher.css";

export interface LauncherViewProps {
  cards: { open: ProjectCard[]; kept: ProjectCard[]; activeId: string };
  /** The account's name for the header, and signing out. */
  user: { name: string; onSignOut: () => Promise<void> };
  /** Shown over the editor: "Back to editor", the close button and Escape close it. */
  overEditor: boolean;
  onBackToEditor: () => void;
  busy: string;
  error: string;
  status: string;
  thumbnail: (card: ProjectCard) => Promise<string | undefined>;
  cloud: { state: CloudListState; refresh: () => void } | null;
  onOpen: (card: ProjectCard) => void;
  onNew: () => void;
  onOpenFile: () => void;
  onImportFile: (file: File) => void;
  onCardAction: (action: Exclude<CardAction, "open" | "rename" | "delete">, card: ProjectCard) => void;
  onRename: (card: ProjectCard, name: string) => void;
  onDelete: (card: ProjectCard) => void;
  onOpenCloud: (project: CloudProjectMeta) => void;
  onDeleteCloud: (project: CloudProjectMeta) => void;
  onAgentDialog: (() => void) | null;
}

type Question =
  | { kind: "rename"; card: ProjectCard }
  | { kind: "delete"; card: ProjectCard }
  | { kind: "deleteCloud"; project: CloudProjectMeta };

export function LauncherView(props: LauncherViewProps) {
  const { cards, busy, overEditor } = props;
  const [search, setSearch] = useState("");
  const [menu, setMenu] = useState<MenuRequest<string> | null>(null);
  const [question, setQuestion] = useState<Question | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const disabled = busy !== "";
  const untitled = t("未命名项目");

  const all = useMemo(() => orderCards(cards.open, cards.kept, cards.activeId), [cards]);
  const shown = filterByName(all, (c) => c.name, search, untitled);
  const cloudProjects = props.cloud?.state.kind === "ready" ? props.cloud.state.projects : [];
  const cloudShown = filterByName(cloudProjects, (p) => p.name, search, untitled);
  const searching = search.trim() !== "";
  const nothingMatches = searching && shown.length === 0 && cloudShown.length === 0;

  // Keys of the launcher as a whole: Ctrl/Cmd+O opens a file, Ctrl/Cmd+S does nothing here,
  // Escape closes a launcher shown over the editor, Tab stays inside.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // A dialog or menu over the launcher has the keys (and a dialog may sit outside it).
      if (question || menu || event.defaultPrevented || document.querySelector(".cloud-dialog-backdrop")) return;
      const mod = event.ctrlKey || event.metaKey;
      if (mod && event.key.toLowerCase() === "s") {
        event.preventDefault();
      } else if (mod && event.key.toLowerCase() === "o") {
        event.preventDefault();
        if (!disabled) props.onOpenFile();
      } else if (event.key === "Escape" && overEditor && !disabled) {
        event.preventDefault();
        props.onBackToEditor();
      } else if (event.key === "Tab" && root.current) {
        const focusable = [
          ...root.current.querySelectorAll<HTMLElement>("button:not(:disabled), input:not(:disabled)"),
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
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [question, menu, disabled, overEditor, props.onOpenFile, props.onBackToEditor]);

  const openCardMenu = (card: ProjectCard, x: number, y: number, from: HTMLElement) => {
    const linkedExists = !!card.cloud && cloudProjects.some((p) => p.id === card.cloud!.id);
    setMenu({
      x,
      y,
      returnFocus: from,
      items: cardMenu(card, { cloud: props.cloud !== null, linkedExists }),
      onChoose: (action) => {
        if (action === "open") props.onOpen(card);
        else if (action === "rename") setQuestion({ kind: "rename", card });
        else if (action === "delete") setQuestion({ kind: "delete", card });
        else props.onCardAction(action as Exclude<CardAction, "open" | "rename" | "delete">, card);
      },
    });
  };
  const openCloudMenu = (project: CloudProjectMeta, x: number, y: number, from: HTMLElement) =>
    setMenu({
      x,
      y,
      returnFocus: from,
      items: CLOUD_MENU,
      onChoose: (action) =>
        action === "open" ? props.onOpenCloud(project) : setQuestion({ kind: "deleteCloud", project }),
    });

  return (
    <div
      ref={root}
      class="launcher"
      data-view="launcher"
      aria-busy={disabled}
      onDragOver={(event) => {
        event.preventDefault();
        if (event.dataTransfer) event.dataTransfer.dropEffect = disabled ? "none" : "copy";
      }}
      onDrop={(event) => {
        event.preventDefault();
        const file = firstDroppedFile(event.dataTransfer);
        if (file && !disabled) props.onImportFile(file);
      }}
    >
      <header class="launcher-header">
        <div class="launcher-title">
          <h1>{t("工作台")}</h1>
          <p>{t("支持 JSON、.lottie，也可直接拖入文件")}</p>
        </div>
        <input
          type="search"
          class="launcher-search"
          placeholder={t("搜索项目")}
          aria-label={t("搜索项目")}
          value={search}
          onInput={(event) => setSearch(event.currentTarget.value)}
        />
        <div class="launcher-actions">
          <button type="button" class="launcher-primary" disabled={disabled} onClick={props.onNew}>
            {t("新建项目")}
          </button>
          <button type="button" disabled={disabled} onClick={props.onOpenFile}>
            {t("打开本地文件")}
          </button>
          {overEditor ? (
            <button type="button" disabled={disabled} onClick={props.onBackToEditor}>
              {t("返回编辑器")}
            </button>
          ) : null}
          {props.onAgentDialog ? (
            <button type="button" class="launcher-mcp" disabled={disabled} onClick={props.onAgentDialog}>
              MCP
            </button>
          ) : null}
          <span class="launcher-user" title={t("已登录为 {0}", props.user.name)}>
            {props.user.name}
          </span>
          <button
            type="button"
            class="desktop-sign-out"
            disabled={disabled}
            onClick={() => void props.user.onSignOut()}
          >
            {t("退出登录")}
          </button>
          {overEditor ? (
            <button
              type="button"
              class="launcher-icon-button"
              disabled={disabled}
              aria-label={t("关闭工作台")}
              title={t("关闭工作台")}
              onClick={props.onBackToEditor}
            >
              ✕
            </button>
          ) : null}
        </div>
      </header>
      {props.error ? (
        <p class="launcher-alert" role="alert">
          {props.error}
        </p>
      ) : null}
      {busy || props.status ? (
        <p class="launcher-status" role="status">
          {busy || props.status}
        </p>
      ) : null}
      <main class="launcher-body">
        <section class="launcher-section" aria-labelledby="launcher-recent-title">
          <header class="launcher-section-head">
            <h2 id="launcher-recent-title">{t("最近项目")}</h2>
            <span class="launcher-count">{all.length}</span>
          </header>
          {all.length === 0 ? <p class="launcher-empty">{t("还没有项目")}</p> : null}
          {nothingMatches ? <p class="launcher-empty">{t("没有匹配的项目")}</p> : null}
          <div class="launcher-grid">
            {shown.map((card) => (
              <ProjectCardView
                key={card.id}
                card={card}
                active={card.id === cards.activeId}
                disabled={disabled}
                thumbnail={props.thumbnail}
                onOpen={props.onOpen}
                onMenu={openCardMenu}
              />
            ))}
          </div>
        </section>
        {props.cloud ? (
          <CloudSection
            state={props.cloud.state}
            shown={cloudShown}
            disabled={disabled}
            onRefresh={props.cloud.refresh}
            onOpen={props.onOpenCloud}
            onDelete={(project) => setQuestion({ kind: "deleteCloud", project })}
            onMenu={openCloudMenu}
          />
        ) : null}
      </main>
      <footer class="launcher-footer">{t("项目自动保存在当前浏览器")}</footer>
      {menu ? <ContextMenu request={menu} onClose={() => setMenu(null)} /> : null}
      {question?.kind === "rename" ? (
        <RenameDialog
          name={question.card.name}
          onCancel={() => setQuestion(null)}
          onSave={(name) => {
            setQuestion(null);
            props.onRename(question.card, name);
          }}
        />
      ) : null}
      {question?.kind === "delete" ? (
        <ConfirmDialog
          title={t("删除项目？")}
          text={t("「{0}」将从此浏览器永久删除，无法恢复。", question.card.name || untitled)}
          confirm={t("删除项目")}
          onCancel={() => setQuestion(null)}
          onConfirm={() => {
            setQuestion(null);
            props.onDelete(question.card);
          }}
        />
      ) : null}
      {question?.kind === "deleteCloud" ? (
        <ConfirmDialog
          title={t("删除云端项目？")}
          text={t("「{0}」将从云端永久删除，其他设备将无法再打开它。", question.project.name || untitled)}
          confirm={t("删除云端项目")}
          onCancel={() => setQuestion(null)}
          onConfirm={() => {
            setQuestion(null);
            props.onDeleteCloud(question.project);
          }}
        />
      ) : null}
    </div>
  );
}
