// The launcher's operations over the signed-in workspace: the cards it lists, and opening,
// creating, importing, renaming, duplicating, exporting and deleting projects. The engine owns
// the open documents and the rules (names, links); the drafts own what is stored, including the
// kept (closed) projects, whose records live only in storage until they are opened again.

import { signal, type ReadonlySignal } from "@preact/signals";
import type { LauncherHandle } from "../../agent/toolkit";
import type { EngineStore } from "../../engine";
import type { StoredDocument } from "../../engine/views";
import { saveFile } from "../../shell/save-file";
import { newDocumentId, type Drafts } from "../drafts";
import type { CardLink, ProjectCard } from "./cards";

/** What the project file reader hands over. */
export interface ImportResult {
  projects: Array<{ project: unknown; stageBg?: string }>;
  /** A catalogue key or a formatted text. */
  notice: string;
}

export interface OpenEditor {
  (notice?: string): void;
}

export interface LauncherDeps {
  store: EngineStore;
  drafts: Drafts;
  /** Shows the editor on the active document, with a notice to show first. */
  openEditor: OpenEditor;
  newId?: () => string;
  /** Writes an export; the host's save dialog by default. */
  saveFile?: typeof saveFile;
}

type Kept = { record: StoredDocument; card: ProjectCard };

const linkOf = (cloud: unknown): CardLink | null => {
  if (!cloud || typeof cloud !== "object") return null;
  const { id, version, updatedAt } = cloud as Record<string, unknown>;
  return typeof id === "string" && typeof version === "number"
    ? { id, version, updatedAt: typeof updatedAt === "string" ? updatedAt : "" }
    : null;
};

export class LauncherController {
  readonly #store: EngineStore;
  readonly #drafts: Drafts;
  readonly #openEditor: OpenEditor;
  readonly #newId: () => string;
  readonly #saveFile: typeof saveFile;
  /** Kept projects' records as last read, by id. */
  readonly #kept = new Map<string, Kept>();
  readonly #keptCards = signal<ProjectCard[]>([]);
  #keptRead = 0;

  constructor(deps: LauncherDeps) {
    this.#store = deps.store;
    this.#drafts = deps.drafts;
    this.#openEditor = deps.openEditor;
    this.#newId = deps.newId ?? newDocumentId;
    this.#saveFile = deps.saveFile ?? saveFile;
  }

  /** The open documents' cards, from the engine. */
  openCards(): ProjectCard[] {
    return this.#store.query("launcherCards").map((c) => ({
      id: c.id,
      name: c.name,
      width: c.width,
      height: c.height,
      frameRate: c.frameRate,
      layers: c.layers,
      stageBg: c.stageBg ?? "paper",
      cloud: linkOf(c.cloud),
      cloudDirty: c.cloudDirty,
      kept: false,
    }));
  }

  /** The kept projects' cards, read from storage by `refreshKept`. */
  get keptCards(): ReadonlySignal<ProjectCard[]> {
    return this.#keptCards;
  }

  /** Reads the records of the kept projects the engine lists (those not read yet). */
  async refreshKept(): Promise<void> {
    const read = ++this.#keptRead;
    const open = new Set(this.#store.query("workspace").documents.map((d) => d.id));
    const ids = (this.#store.query("workspace").recent as { id?: unknown }[]).flatMap((e) =>
      typeof e?.id === "string" && !open.has(e.id) ? [e.id] : [],
    );
    for (const id of ids) {
      if (this.#kept.has(id)) continue;
      const record = await this.#drafts.readKept(id);
      if (read !== this.#keptRead) return;
      if (record) this.#kept.set(id, { record, card: this.#cardOf(record) });
    }
    this.#keptCards.value = ids.flatMap((id) => {
      const kept = this.#kept.get(id);
      return kept ? [kept.card] : [];
    });
  }

  #cardOf(record: StoredDocument): ProjectCard {
    const facts = this.#store.query("projectFacts", { project: record.project });
    return {
      id: record.id,
      ...facts,
      stageBg: record.stageBg ?? "paper",
      cloud: linkOf(record.cloud),
      cloudDirty: record.cloud?.dirty === true,
      kept: true,
    };
  }

  /** The project's JSON text and background, for its thumbnail. */
  thumbnailSource(card: ProjectCard): { text: string; stageBg: string } | null {
    if (card.kept) {
      const kept = this.#kept.get(card.id);
      return kept ? { text: JSON.stringify(kept.record.project), stageBg: kept.record.stageBg ?? "paper" } : null;
    }
    try {
      return { text: this.#store.text("documentText", { id: card.id }), stageBg: card.stageBg };
    } catch {
      return null;
    }
  }

  // ---- operations

  /** Shows the editor on the active document. */
  showEditor(notice?: string): void {
    this.#openEditor(notice);
  }

  /** Opens a project in the editor (a kept one becomes a tab again); `show` false stays here. */
  async open(id: string, show = true): Promise<boolean> {
    const open = this.#store.query("workspace").documents.some((d) => d.id === id);
    if (open) {
      this.#store.act("switchProject", { id });
    } else {
      if (!(await this.#drafts.openKept(id))) return false;
      this.#kept.delete(id);
    }
    void this.#drafts.flush();
    if (show) this.#openEditor();
    return true;
  }

  /** A new project (a name, or the next untitled one), opened in the editor; its id. */
  newProject(fields?: {
    nm?: unknown;
    name?: unknown;
    width?: unknown;
    height?: unknown;
    fps?: unknown;
    totalFrames?: unknown;
  }): string {
    const id = this.#newId();
    const given = typeof fields?.nm === "string" ? fields.nm : typeof fields?.name === "string" ? fields.name : "";
    // An agent's new_animation gives the canvas size, frame rate and length too.
    const settings: { width?: number; height?: number; fps?: number; totalFrames?: number } = {};
    for (const key of ["width", "height", "fps", "totalFrames"] as const) {
      const value = fields?.[key];
      if (typeof value === "number") settings[key] = value;
    }
    this.#store.act("newProject", { id, ...(given.trim() ? { name: given.trim() } : {}), ...settings });
    void this.#drafts.flush();
    this.#openEditor();
    return id;
  }

  /** One new document per imported project; the editor opens on the first with the notice. */
  async importProjects(result: ImportResult): Promise<string[]> {
    const ids: string[] = [];
    for (const { project, stageBg } of result.projects) {
      const id = this.#newId();
      const bg = stageBg === "white" || stageBg === "dark" || stageBg === "checker" ? stageBg : "paper";
      this.#store.act("openDocument", { id, project, stageBg: bg });
      ids.push(id);
    }
    if (!ids.length) return ids;
    this.#store.act("switchProject", { id: ids[0]! });
    // The save puts the new documents' images into the image store and strips what is stored.
    await this.#drafts.flush();
    this.#openEditor(result.notice);
    return ids;
  }

  workspaceSnapshot() {
    return this.#store.query("workspace");
  }

  /** Adopts a whole workspace and opens the editor on it. */
  async openWorkspace(workspace: { activeId: string; documents: StoredDocument[]; recent?: unknown }, notice?: string) {
    this.#store.act("createWorkspace", {
      activeId: workspace.activeId,
      documents: workspace.documents,
      recent: workspace.recent ?? [],
      ...(notice ? { notice } : {}),
    });
    this.#kept.clear();
    await this.#drafts.flush();
    this.#openEditor(notice);
  }

  async setCloudLink(id: string, link: unknown, saved: unknown): Promise<boolean> {
    this.#store.act("setCloudLink", { id, link, saved });
    return (await this.#drafts.flush()).ok;
  }

  /** Renames a project; a blank or unchanged name changes nothing. */
  async rename(card: ProjectCard, name: string): Promise<boolean> {
    const next = name.trim();
    if (!next || next === card.name) return false;
    if (!card.kept) {
      this.#store.act("renameProject", { id: card.id, name: next });
      await this.#drafts.flush();
      return true;
    }
    const kept = this.#kept.get(card.id);
    if (!kept) return false;
    const cloud = kept.record.cloud ? { ...kept.record.cloud, dirty: true as const } : undefined;
    const record: StoredDocument = {
      ...kept.record,
      project: { ...kept.record.project, nm: next },
      ...(cloud ? { cloud } : {}),
    };
    this.#kept.set(card.id, { record, card: this.#cardOf(record) });
    this.#store.act("setRecentProject", { id: card.id, name: next });
    await this.#drafts.writeKept(record);
    await this.#drafts.flush();
    await this.refreshKept();
    return true;
  }

  /**
   * Copies a project as a kept one, first in the list: "<name> duplicate" (numbered from 2 when
   * taken), a new id, the same background and scale links, no cloud link, its images included.
   */
  async duplicate(card: ProjectCard): Promise<string | null> {
    const activeBefore = this.#store.query("workspace").activeId;
    const name = this.#store.query("duplicateName", { name: card.name });
    const copyId = this.#newId();
    if (card.kept) {
      const kept = this.#kept.get(card.id);
      if (!kept) return null;
      const { cloud: _link, ...rest } = kept.record;
      this.#store.act("openDocument", { ...rest, id: copyId, project: { ...rest.project, nm: name } });
      const stripped = this.#store.query("documentImages", { id: copyId }).stripped;
      if (stripped.length) {
        const images = await this.#drafts.keptImages(card.id, stripped);
        this.#store.act("restoreImages", { id: copyId, images });
      }
    } else {
      await this.#drafts.ensureImages(card.id);
      this.#store.act("duplicateProject", { id: card.id, newId: copyId, name });
    }
    // Closing the copy at once saves it with its images stored and lists it first among the kept.
    const closed = await this.#drafts.closeProject(copyId);
    if (!closed && this.#store.query("workspace").documents.some((d) => d.id === copyId))
      this.#store.act("closeProject", { id: copyId, keep: true });
    const documents = this.#store.query("workspace").documents;
    if (activeBefore && documents.some((d) => d.id === activeBefore))
      this.#store.act("switchProject", { id: activeBefore });
    await this.refreshKept();
    return copyId;
  }

  /** Deletes a project from this device, with its images. */
  async remove(card: ProjectCard): Promise<boolean> {
    const ok = card.kept ? await this.#drafts.deleteKept(card.id) : await this.#drafts.deleteProject(card.id);
    if (ok) this.#kept.delete(card.id);
    await this.refreshKept();
    return ok;
  }

  /** Saves a project as Lottie JSON; the file's name, or null when cancelled. */
  async saveJson(card: ProjectCard): Promise<string | null> {
    let exported: { name: string; text: string };
    if (card.kept) {
      const kept = this.#kept.get(card.id);
      if (!kept) return null;
      exported = await this.#exportKept(kept.record);
    } else {
      await this.#drafts.ensureImages(card.id);
      const record = this.#store.query("documentRecord", { id: card.id });
      exported = this.#store.query("exportProjectText", { project: record.project });
    }
    // Two-space indentation, as a file people read.
    const text = JSON.stringify(JSON.parse(exported.text), null, 2);
    const result = await this.#saveFile({
      suggestedName: exported.name,
      filterName: "Lottie JSON",
      extensions: ["json"],
      mimeType: "application/json",
      contents: text,
    });
    return result.saved ? (result.name ?? exported.name) : null;
  }

  /** A kept project's export with the images its record left in the image store. */
  async #exportKept(record: StoredDocument): Promise<{ name: string; text: string }> {
    // The engine puts stored images back into a document it holds: a scratch copy, gone at once.
    const scratch = this.#newId();
    const active = this.#store.query("workspace").activeId;
    this.#store.act("openDocument", { ...record, id: scratch });
    try {
      const stripped = this.#store.query("documentImages", { id: scratch }).stripped;
      if (stripped.length)
        this.#store.act("restoreImages", { id: scratch, images: await this.#drafts.keptImages(record.id, stripped) });
      const { project } = this.#store.query("documentRecord", { id: scratch });
      return this.#store.query("exportProjectText", { project });
    } finally {
      this.#store.act("closeProject", { id: scratch, keep: false });
      if (active && this.#store.query("workspace").documents.some((d) => d.id === active))
        this.#store.act("switchProject", { id: active });
    }
  }

  /** The handle agents use while the launcher is visible. */
  handle(): LauncherHandle {
    return {
      newProject: (fields?: unknown) => this.newProject(fields as Parameters<LauncherController["newProject"]>[0]),
      importProjects: (result: unknown) => this.importProjects(result as ImportResult),
      workspaceSnapshot: () => this.workspaceSnapshot(),
      openWorkspace: (workspace: unknown, notice?: unknown) =>
        this.openWorkspace(
          workspace as { activeId: string; documents: StoredDocument[]; recent?: unknown },
          typeof notice === "string" ? notice : undefined,
        ),
      setCloudLink: (id: unknown, link: unknown, saved: unknown) => this.setCloudLink(String(id), link, saved),
    };
  }
}
