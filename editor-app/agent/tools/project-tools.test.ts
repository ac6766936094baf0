// The project and import tools through the toolkit with the real engine: the engine's checks,
// then the page's part over real drafts (in-memory IndexedDB), the real cloud client talking
// to an in-memory account service, and image preparation that reads PNG sizes.
import { IDBFactory, IDBKeyRange } from "fake-indexeddb";
import { beforeEach, describe, expect, it } from "vitest";
import { EngineStore } from "../../engine";
import { createEngineForNode, loadEngineForNode } from "../../engine/node";
import { CloudClient, type ListCacheRecord } from "../../workspace/cloud/cached-client";
import { createProjectApi } from "../../workspace/cloud/project-api";
import { storeCloudWorkspace } from "../../workspace/cloud/store-workspace";
import { openCloudDocument } from "../../workspace/cloud/open-document";
import { accountOver, fakeService, type FakeService } from "../../workspace/cloud/testing";
import { Drafts } from "../../workspace/drafts";
import { storageScope } from "../../workspace/scope";
import { nodeImagePlatform, pngDataUrl } from "../testing/node-images";
import { Toolkit, type ToolEnvelope } from "../toolkit";
import { storeTools } from "../../workspace/agent-tools";
import type { ToolCloud } from "./cloud-tools";
import { writeDotLottie } from "../../files";
import { readProjectFile } from "../../files/project-file-reader";
import { pasteSvg } from "../../import/svg";
import { projectTools } from "./project-tools";

interface Setup {
  store: EngineStore;
  drafts: Drafts;
  service: FakeService;
  call(name: string, input?: Record<string, unknown>): Promise<ToolEnvelope>;
  data(name: string, input?: Record<string, unknown>): Promise<Record<string, unknown>>;
  scope(): { projectId: string; compPath: string[] };
  signedIn: { current: boolean };
}

let counter = 0;

// What the page has and Node lacks: local storage (the save flags) and key ranges.
const items = new Map<string, string>();
(globalThis as { localStorage?: unknown }).localStorage = {
  getItem: (key: string) => items.get(key) ?? null,
  setItem: (key: string, value: string) => void items.set(key, String(value)),
  removeItem: (key: string) => void items.delete(key),
  clear: () => items.clear(),
};
(globalThis as { IDBKeyRange?: unknown }).IDBKeyRange = IDBKeyRange;

async function setUp(options: { cloud?: boolean } = {}): Promise<Setup> {
  // The file reader's package commands run on the page's shared engine.
  await loadEngineForNode();
  const store = new EngineStore(await createEngineForNode());
  const drafts = await Drafts.open(store, storageScope("https://127.0.0.1:1/api", "u1"), new IDBFactory());
  await drafts.restore();
  const clock = { now: Date.UTC(2026, 0, 1) };
  const service = fakeService(clock);
  const signedIn = { current: true };
  let record: ListCacheRecord | undefined;
  const client = new CloudClient(
    createProjectApi(accountOver(service)),
    { read: async () => record, write: async (r) => void (record = r), scopeIsCurrent: () => signedIn.current },
    () => clock.now,
  );
  const workspace = storeCloudWorkspace(store, drafts, () => signedIn.current);
  const cloud: ToolCloud = {
    client,
    workspace,
    async open(cloudId) {
      const opened = await openCloudDocument(client, workspace, cloudId, { useCachedVersion: true });
      if (!opened) return undefined;
      if (opened.source === "cloud")
        store.act("addCloudDocument", { document: opened.doc, newId: `copy-${++counter}` });
      else store.act("switchProject", { id: opened.doc.id });
      return opened;
    },
  };
  const toolkit = new Toolkit({
    engine: storeTools(store),
    platformTools: projectTools({
      store,
      newId: () => `doc-${++counter}`,
      closeProject: (id) => drafts.closeProject(id),
      reopenProject: async (id) => {
        if (!(await drafts.openKept(id))) return false;
        store.act("switchProject", { id });
        await drafts.flush();
        return true;
      },
      readKept: (id) => drafts.readKept(id),
      flushWorkspace: async () => (await drafts.flush()).ok,
      cloud: () => (options.cloud === false ? null : cloud),
      images: nodeImagePlatform,
      pasteSvg,
      readProjectFile: (file, context) => readProjectFile(file, { ...context, images: nodeImagePlatform }),
    }),
  });
  toolkit.setEditor({
    modalOpen: false,
    state: {
      exporting: "",
      hasPendingInteraction: () => false,
      flushWorkspace: async () => true,
      readPreviewCanvas: () => null,
    },
  });
  const call = (name: string, input: Record<string, unknown> = {}) =>
    toolkit.execute(name, input, new AbortController().signal);
  const scope = () => {
    const state = store.query("state");
    return { projectId: state.activeProjectId, compPath: state.compPath };
  };
  return {
    store,
    drafts,
    service,
    signedIn,
    call,
    scope,
    async data(name, input) {
      const answer = await call(name, input);
      if (!answer.ok) throw new Error(`${name}: ${answer.error.code}: ${answer.error.message}`);
      return answer.data as Record<string, unknown>;
    },
  };
}

const failure = (answer: ToolEnvelope) => (answer.ok ? "ok" : `${answer.error.code}: ${answer.error.message}`);

describe("project tools", () => {
  let t: Setup;
  beforeEach(async () => {
    t = await setUp();
  });

  it("new_animation refuses a second project unless asked, and makes one with the settings given", async () => {
    expect(failure(await t.call("new_animation", {}))).toMatch(/^PROJECT_ALREADY_OPEN: /);
    const summary = await t.data("new_animation", {
      createAnother: true,
      fps: 24,
      durationSec: 1.5,
      name: "Intro",
      width: 640,
    });
    expect(summary).toMatchObject({
      status: "editor",
      name: "Intro",
      fps: 24,
      width: 640,
      height: 512,
      inFrame: 0,
      outFrame: 36,
    });
    expect(t.store.query("workspace").documents).toHaveLength(2);
    expect(t.scope().projectId).toBe(summary.projectId);
  });

  it("add_image_layer fits and centres the image; replace_image keeps the layer; edit_image_layer crops it", async () => {
    const added = await t.data("add_image_layer", {
      ...t.scope(),
      fileName: " wide.png ",
      dataUrl: pngDataUrl(2000, 1000),
    });
    expect(added).toMatchObject({ ...t.scope(), width: 2000, height: 1000, crop: { x: 0, y: 0, width: 1, height: 1 } });
    const layerId = added.layerId as number;
    const doc = JSON.parse(t.store.text("documentText")) as { layers: Array<Record<string, any>> };
    expect(doc.layers[0]).toMatchObject({
      ind: layerId,
      nm: "wide",
      ks: { p: { k: [256, 256, 0] }, s: { k: [20.5, 20.5, 100] } },
    });
    const replaced = await t.data("replace_image", {
      ...t.scope(),
      layerId,
      fileName: "tall.png",
      dataUrl: pngDataUrl(100, 400),
    });
    expect(replaced).toMatchObject({ layerId, assetId: added.assetId, width: 100, height: 400 });
    const cropped = await t.data("edit_image_layer", {
      ...t.scope(),
      layerId,
      action: "crop",
      crop: { x: 0, y: 0.5, width: 1, height: 0.5 },
    });
    expect(cropped).toMatchObject({ changed: true, crop: { x: 0, y: 0.5, width: 1, height: 0.5 } });
  });

  it("image payloads that do not decode are refused with the preparation's message", async () => {
    const answer = await t.call("add_image_layer", {
      ...t.scope(),
      fileName: "x.png",
      dataUrl: "data:image/png;base64,AAAA",
    });
    expect(failure(answer)).toBe("IMPORT_FAILED: The image cannot be decoded. Use PNG, JPEG, WebP, GIF or SVG");
    const none = await t.call("replace_image", {
      ...t.scope(),
      layerId: 99,
      fileName: "x.png",
      dataUrl: pngDataUrl(2, 2),
    });
    expect(failure(none)).toBe("LAYER_NOT_FOUND: Layer 99 is not in the active composition.");
  });

  it("close_project keeps the project; list_projects and open_project bring it back from storage", async () => {
    const first = t.scope().projectId;
    await t.data("update_animation", { ...t.scope(), name: "Keeper" });
    await t.data("new_animation", { createAnother: true, name: "Other" });
    const closed = await t.data("close_project", { projectId: first });
    expect(closed).toMatchObject({ projectId: first, kept: true, activeProjectId: t.scope().projectId });
    const listed = await t.data("list_projects");
    expect(listed).toMatchObject({
      projectCount: 2,
      projects: [
        { name: "Other", open: true },
        { projectId: first, name: "Keeper", open: false, syncState: "local" },
      ],
    });
    const opened = await t.data("open_project", { id: first, source: "local" });
    expect(opened).toMatchObject({ projectId: first, compPath: [], name: "Keeper" });
    expect(failure(await t.call("close_project", { projectId: "nope" }))).toBe(
      "PROJECT_NOT_OPEN: Choose an open tab from list_projects.",
    );
  });

  it("save_project_to_cloud uploads, answers unchanged for a clean link, and the cloud copy opens equal", async () => {
    const id = t.scope().projectId;
    await t.data("add_image_layer", { ...t.scope(), fileName: "dot.png", dataUrl: pngDataUrl(4, 4) });
    const saved = await t.data("save_project_to_cloud", { projectId: id });
    expect(saved).toMatchObject({ projectId: id, cloudProjectId: id, version: 1, localLinkSaved: true });
    const again = await t.data("save_project_to_cloud", { projectId: id });
    expect(again).toMatchObject({ unchanged: true, version: 1 });
    expect(t.service.requests.filter((r) => r.startsWith("PUT"))).toHaveLength(1);
    const before = t.store.text("documentText", { id });
    await t.data("new_animation", { createAnother: true });
    await t.data("close_project", { projectId: id });
    const list = await t.data("list_cloud_projects");
    expect(list.projects).toMatchObject([{ cloudProjectId: id, version: 1 }]);
    const opened = await t.data("open_project", { id, source: "cloud" });
    expect(t.store.text("documentText", { id: opened.projectId as string })).toBe(before);
  });

  it("save_project_to_cloud asks for a target when the cloud holds a matching project, and checks the version", async () => {
    const id = t.scope().projectId;
    const name = t.store.query("workspace").documents[0].name;
    t.service.projects.set("other", {
      id: "other",
      name: ` ${name.toUpperCase()} `,
      version: 4,
      updatedAt: "",
      document: {},
    });
    expect(failure(await t.call("save_project_to_cloud", { projectId: id }))).toMatch(/^CLOUD_TARGET_REQUIRED: /);
    expect(
      failure(await t.call("save_project_to_cloud", { projectId: id, cloudProjectId: "other", expectedVersion: 3 })),
    ).toBe(
      "CLOUD_CONFLICT: The chosen cloud project has changed. Refresh the list and confirm the new version with the user.",
    );
    expect(
      failure(await t.call("save_project_to_cloud", { projectId: id, cloudProjectId: "missing", expectedVersion: 3 })),
    ).toBe("CLOUD_TARGET_NOT_FOUND: Choose the linked or matching project from list_cloud_projects.");
    const updated = await t.data("save_project_to_cloud", {
      projectId: id,
      cloudProjectId: "other",
      expectedVersion: 4,
    });
    expect(updated).toMatchObject({ cloudProjectId: "other", version: 5 });
    const copy = await t.data("save_project_to_cloud", { projectId: id, createCopy: true });
    expect(copy.cloudProjectId).not.toBe("other");
    // The saving mark is cleared whatever the outcome.
    expect(failure(await t.call("save_project_to_cloud", { projectId: id }))).toBe("ok");
  });

  it("cloud tools need an account and a reachable service", async () => {
    const signedOut = await setUp({ cloud: false });
    expect(failure(await signedOut.call("list_cloud_projects"))).toBe(
      "SIGN_IN_REQUIRED: Sign in to QuillMote to access this account\u2019s cloud projects.",
    );
    t.service.offline = true;
    expect(failure(await t.call("list_cloud_projects"))).toBe(
      "CLOUD_UNAVAILABLE: Could not refresh the cloud project list. Try again when the account is online.",
    );
    expect(failure(await t.call("list_cloud_projects"))).toBe(
      "CLOUD_UNAVAILABLE: The cloud project list could not be refreshed. Try again later.",
    );
    expect(failure(await t.call("save_project_to_cloud", { projectId: t.scope().projectId }))).toMatch(
      /^CLOUD_UNAVAILABLE: /,
    );
    expect(failure(await t.call("open_project", { id: "gone", source: "cloud" }))).toBe(
      "CLOUD_UNAVAILABLE: Could not open this cloud project. Read list_cloud_projects before retrying.",
    );
  });

  it("import_animation opens JSON text and every animation of a package, and passes the reader's refusal on", async () => {
    const lottie = (nm: string) => ({
      v: "5.7.0",
      nm,
      fr: 30,
      ip: 0,
      op: 45,
      w: 320,
      h: 240,
      ddd: 0,
      assets: [],
      layers: [],
    });
    const fromJson = await t.data("import_animation", { fileName: "clip.json", json: JSON.stringify(lottie("Clip")) });
    expect(fromJson).toMatchObject({ compPath: [], name: "Clip" });
    expect(fromJson.projectIds).toEqual([fromJson.projectId]);
    expect(t.store.query("state")).toMatchObject({ activeProjectId: fromJson.projectId });
    const packed = await writeDotLottie([
      { id: "a", document: lottie("First") },
      { id: "b", document: lottie("Second") },
    ]);
    const fromPackage = await t.data("import_animation", {
      fileName: "pair.lottie",
      base64: Buffer.from(packed).toString("base64"),
    });
    expect(fromPackage).toMatchObject({ name: "First" });
    expect(fromPackage.projectIds).toHaveLength(2);
    const names = t.store.query("workspace").documents.map((d) => d.name);
    expect(names.slice(-2)).toEqual(["First", "Second"]);
    const broken = await t.call("import_animation", { fileName: "broken.json", json: "{ not json" });
    expect(failure(broken)).toMatch(/^IMPORT_FAILED: /);
    expect(failure(broken)).not.toBe("IMPORT_FAILED: Could not import the animation.");
  });
});
