// The launcher's operations over a real engine and drafts in a memory IndexedDB: copies and
// their names, kept projects (rename, open, delete), imports, and the launcher handle.
import { IDBFactory, IDBKeyRange } from "fake-indexeddb";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { EngineStore } from "../../engine";
import { createEngineForNode, loadEngineForNode } from "../../engine/node";
import { Drafts } from "../drafts";
import { storageScope } from "../scope";
import { LauncherController } from "./controller";
import { readProjectFile } from "./read-project";
import en from "../../i18n/tables/en.json";

(globalThis as { IDBKeyRange?: unknown }).IDBKeyRange = IDBKeyRange;
class MemoryStorage {
  #items = new Map<string, string>();
  getItem = (key: string) => this.#items.get(key) ?? null;
  setItem = (key: string, value: string) => void this.#items.set(key, String(value));
  removeItem = (key: string) => void this.#items.delete(key);
}
(globalThis as { localStorage?: unknown }).localStorage = new MemoryStorage();

const SCOPE = storageScope("https://127.0.0.1:8787/api", "user-1");
let factory: IDBFactory;
let ids = 0;
const newId = () => `doc-${++ids}`;

function project(name: string) {
  return { v: "5.7.0", nm: name, fr: 24, ip: 0, op: 48, w: 320, h: 180, assets: [], layers: [] };
}

async function setup() {
  const engine = await createEngineForNode();
  // Notices and copy names in English, as an English page has them.
  engine.call("i18n.set_language", JSON.stringify({ code: "en", table: en }));
  const store = new EngineStore(engine);
  const drafts = await Drafts.open(store, SCOPE, factory as unknown as globalThis.IDBFactory, { newId });
  await drafts.restore();
  const opened: (string | undefined)[] = [];
  const controller = new LauncherController({ store, drafts, newId, openEditor: (notice) => opened.push(notice) });
  return { store, drafts, controller, opened };
}

beforeAll(async () => {
  // The file reader's stateless commands run in the page's shared engine.
  const shared = await loadEngineForNode();
  shared.call("i18n.set_language", JSON.stringify({ code: "en", table: en }));
});

beforeEach(() => {
  factory = new IDBFactory();
  ids = 0;
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

describe("the launcher", () => {
  it("names copies of Logo 'Logo duplicate' and then 'Logo duplicate 2', as kept projects first in the list", async () => {
    const { store, controller } = await setup();
    const [logo] = await controller.importProjects({ projects: [{ project: project("Logo") }], notice: "" });
    const card = () => controller.openCards().find((c) => c.id === logo)!;
    await controller.duplicate(card());
    await controller.duplicate(card());
    const names = controller.keptCards.value.map((c) => c.name);
    expect(names).toEqual(["Logo duplicate 2", "Logo duplicate"]);
    expect(controller.keptCards.value.every((c) => c.kept && c.cloud === null)).toBe(true);
    // The source stays the active tab.
    expect(store.query("workspace").activeId).toBe(logo);
    // A copy of a kept copy counts the kept names too.
    await controller.duplicate(controller.keptCards.value[1]!);
    expect(controller.keptCards.value[0]!.name).toBe("Logo duplicate duplicate");
  });

  it("renames, opens and deletes a kept project through storage", async () => {
    const { store, drafts, controller, opened } = await setup();
    const [id] = await controller.importProjects({ projects: [{ project: project("Clip") }], notice: "Imported" });
    expect(opened).toEqual(["Imported"]);
    await drafts.closeProject(id!);
    await controller.refreshKept();
    let kept = controller.keptCards.value.find((c) => c.id === id)!;
    expect(kept).toMatchObject({ name: "Clip", width: 320, height: 180, frameRate: 24, layers: 0, kept: true });

    expect(await controller.rename(kept, "  Clip v2 ")).toBe(true);
    expect(
      await controller.rename(
        controller.keptCards.value.find((c) => c.id === id)!,
        "Clip v2",
      ),
    ).toBe(false);
    kept = controller.keptCards.value.find((c) => c.id === id)!;
    expect(kept.name).toBe("Clip v2");
    expect((await drafts.readKept(id!))?.project.nm).toBe("Clip v2");

    expect(await controller.open(id!)).toBe(true);
    expect(store.query("workspace").activeId).toBe(id);
    expect(store.query("workspace").documents.find((d) => d.id === id)?.name).toBe("Clip v2");
    expect((store.query("workspace").recent as { id: string }[]).some((e) => e.id === id)).toBe(false);

    await drafts.closeProject(id!);
    await controller.refreshKept();
    expect(await controller.remove(controller.keptCards.value.find((c) => c.id === id)!)).toBe(true);
    expect(controller.keptCards.value.some((c) => c.id === id)).toBe(false);
    expect(await drafts.readKept(id!)).toBeNull();
  });

  it("imports through the reader: one document per project, the notice with the unsupported features", async () => {
    const { store, controller, opened } = await setup();
    const doc = {
      ...project("Fancy"),
      layers: [
        {
          ty: 4,
          ind: 1,
          nm: "a",
          ddd: 1,
          ip: 0,
          op: 48,
          st: 0,
          ks: {
            o: { a: 0, k: 100, x: "value * 2" },
            p: { a: 0, k: [0, 0, 0] },
            a: { a: 0, k: [0, 0, 0] },
            s: { a: 0, k: [100, 100, 100] },
            r: { a: 0, k: 0 },
          },
          shapes: [],
        },
      ],
    };
    const result = await readProjectFile(new File([JSON.stringify(doc)], "fancy.json"), { store });
    const ids = await controller.importProjects(result);
    expect(ids).toHaveLength(1);
    expect(store.query("workspace").activeId).toBe(ids[0]);
    expect(opened.at(-1)).toBe("Imported successfully; contains Expressions、3D layer, not directly editable yet");
    await expect(readProjectFile(new File(["{nope"], "bad.json"), { store })).rejects.toMatchObject({
      key: "导入失败：请选择有效的 Lottie JSON 文件",
    });
  });

  it("hands agents a handle that creates and snapshots", async () => {
    const { store, controller, opened } = await setup();
    const handle = controller.handle();
    const id = handle.newProject({ nm: "From agent" }) as string;
    expect(store.query("workspace").activeId).toBe(id);
    expect(opened).toHaveLength(1);
    const snapshot = handle.workspaceSnapshot() as { documents: { id: string; name: string }[] };
    expect(snapshot.documents.find((d) => d.id === id)?.name).toBe("From agent");
  });
});
