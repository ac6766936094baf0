// The launcher's list rules: search, order, badges, menus and their placement, drops.
import { describe, expect, it } from "vitest";
import {
  cardMenu,
  filterByName,
  firstDroppedFile,
  matchesSearch,
  menuKeyIndex,
  orderCards,
  placeMenu,
  syncState,
  type ProjectCard,
} from "./cards";

const card = (id: string, name: string, extra: Partial<ProjectCard> = {}): ProjectCard => ({
  id,
  name,
  width: 100,
  height: 100,
  frameRate: 30,
  layers: 1,
  stageBg: "paper",
  cloud: null,
  cloudDirty: false,
  kept: false,
  ...extra,
});

describe("search", () => {
  it.each([
    ["LOGO", "logo", true],
    ["  logo ", "My Logo reveal", true],
    ["ÉCRAN", "écran titre", true],
    ["", "anything", true],
    ["   ", "anything", true],
    ["intro", "outro", false],
  ])("%j finds %j: %s", (search, name, found) => {
    expect(matchesSearch(name, search)).toBe(found);
  });

  it("searches unnamed items by the untitled name", () => {
    const items = [card("a", ""), card("b", "Logo")];
    expect(filterByName(items, (c) => c.name, "untitled", "Untitled project").map((c) => c.id)).toEqual(["a"]);
    expect(filterByName(items, (c) => c.name, "LOGO", "Untitled project").map((c) => c.id)).toEqual(["b"]);
  });
});

describe("cards", () => {
  it("put the active project first, then tabs, then kept ones", () => {
    const open = [card("a", "A"), card("b", "B")];
    const kept = [card("k", "K", { kept: true })];
    expect(orderCards(open, kept, "b").map((c) => c.id)).toEqual(["b", "a", "k"]);
    expect(orderCards(open, kept, "").map((c) => c.id)).toEqual(["a", "b", "k"]);
  });

  it.each([
    [null, false, "local"],
    [{ id: "c", version: 1 }, false, "cloud"],
    [{ id: "c", version: 1 }, true, "cloud-dirty"],
  ] as const)("link %j dirty %s is %s", (cloud, cloudDirty, state) => {
    expect(syncState({ cloud, cloudDirty })).toBe(state);
  });

  it("offer Update cloud project only for a linked project the cloud still has", () => {
    const linked = card("a", "A", { cloud: { id: "c", version: 2 } });
    const actions = (c: ProjectCard, cloud: boolean, linkedExists: boolean) =>
      cardMenu(c, { cloud, linkedExists }).map((i) => i.action);
    expect(actions(linked, true, true)).toEqual([
      "open",
      "rename",
      "duplicate",
      "saveJson",
      "saveCloud",
      "updateCloud",
      "delete",
    ]);
    expect(actions(linked, true, false)).not.toContain("updateCloud");
    expect(actions(card("b", "B"), true, true)).not.toContain("updateCloud");
    expect(actions(linked, false, true)).toEqual(["open", "rename", "duplicate", "saveJson", "delete"]);
    expect(cardMenu(linked, { cloud: true, linkedExists: true }).at(-1)).toMatchObject({
      action: "delete",
      danger: true,
    });
  });
});

describe("menus", () => {
  it.each([
    [100, 100, 3, { left: 100, top: 100 }],
    [1000, 100, 3, { left: 1024 - 196 - 8, top: 100 }],
    [100, 760, 7, { left: 100, top: 768 - 7 * 33 - 8 }],
    [-20, -20, 2, { left: 8, top: 8 }],
  ])("at (%i, %i) with %i items opens at %j in a 1024 × 768 window", (x, y, count, place) => {
    expect(placeMenu(x, y, count, 1024, 768)).toEqual(place);
  });

  it.each([
    ["ArrowDown", 0, 1],
    ["ArrowDown", 4, 0],
    ["ArrowUp", 0, 4],
    ["Home", 3, 0],
    ["End", 1, 4],
    ["Enter", 2, null],
  ] as const)("%s from %i goes to %j of 5", (key, from, to) => {
    expect(menuKeyIndex(key, from, 5)).toBe(to);
  });
});

describe("drops", () => {
  it("take only the first of several files", () => {
    const first = new File(["{}"], "first.json");
    const second = new File(["{}"], "second.json");
    const files = Object.assign([first, second], { item: (i: number) => [first, second][i] ?? null });
    expect(firstDroppedFile({ files: files as unknown as FileList })).toBe(first);
    expect(firstDroppedFile({ files: [] as unknown as FileList })).toBeNull();
    expect(firstDroppedFile(null)).toBeNull();
  });
});
