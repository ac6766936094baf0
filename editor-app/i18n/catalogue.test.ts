import { effect } from "@preact/signals";
import { describe, expect, it, vi } from "vitest";
import {
  LANGUAGES,
  LOCALE_STORAGE_KEY,
  createCatalogue,
  formatMessage,
  type CatalogueLoader,
  type LanguageCode,
  type LocaleStorage,
} from "./catalogue";
import { placeLanguageMenu } from "./language-menu";
import { loadShippedTable } from "./loader";
import english from "./tables/en.json";

function memoryStorage(initial: Record<string, string> = {}): LocaleStorage & { data: Record<string, string> } {
  const data = { ...initial };
  return {
    data,
    getItem: (key) => (key in data ? data[key] : null),
    setItem: (key, value) => {
      data[key] = value;
    },
  };
}

const brokenStorage: LocaleStorage = {
  getItem() {
    throw new Error("storage disabled");
  },
  setItem() {
    throw new Error("quota exceeded");
  },
};

/** A loader whose loads the test settles by hand. */
function manualLoader(tables: Partial<Record<LanguageCode, unknown>>) {
  const pending: { code: LanguageCode; resolve: () => void; reject: (error: unknown) => void }[] = [];
  const load = vi.fn<CatalogueLoader>(
    (code) =>
      new Promise((resolve, reject) => {
        pending.push({ code, resolve: () => resolve(tables[code] ?? {}), reject });
      }),
  );
  return { load, pending };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

const GERMAN = { "图层": "Ebenen", "已删除 {0}，可撤销": "{0} gelöscht, kann rückgängig gemacht werden" };
const ENGLISH = {
  "图层": "Layers",
  "已删除 {0}，可撤销": "Deleted {0}, can undo",
  "{0} · 所属组：{1}": "{0} · group: {1}",
};

describe("placeholders", () => {
  it.each([
    ["no values leave placeholders in place", "Deleted {0}, can undo", [], "Deleted {0}, can undo"],
    ["undefined values list too", "Deleted {0}, can undo", undefined, "Deleted {0}, can undo"],
    ["a missing first value gives nothing", "Deleted {0}, can undo", [undefined], "Deleted , can undo"],
    ["null gives nothing", "Deleted {0}, can undo", [null], "Deleted , can undo"],
    ["numbers become text", "{0} keyframes", [3], "3 keyframes"],
    ["zero and false are values", "{0}/{1}", [0, false], "0/false"],
    ["reordered placeholders", "{1} before {0}", ["a", "b"], "b before a"],
    ["repeated placeholder", "{0} and {0}", ["x"], "x and x"],
    ["an index past the list gives nothing", "{0}{1}", ["only"], "only"],
    ["values are not formatted again", "{0} {1}", ["{1}", "b"], "{1} b"],
    ["two-digit indexes", "{10}", Array.from({ length: 11 }, (_, i) => `v${i}`), "v10"],
    ["braces that are not placeholders stay", "{a} {} {-1}", ["x"], "{a} {} {-1}"],
  ])("%s", (_name, text, values, expected) => {
    expect(formatMessage(text, values as unknown[] | undefined)).toBe(expected);
  });
});

describe("translation and fallback", () => {
  it("starts in English without a stored choice and shows keys until the table is loaded", async () => {
    const catalogue = createCatalogue({ storage: memoryStorage() });
    expect(catalogue.currentLanguage()).toBe("en");
    expect(catalogue.t("图层")).toBe("图层");
    catalogue.setCatalogueLoader(async () => ENGLISH);
    await expect(catalogue.ensureLanguageLoaded("en")).resolves.toBe(true);
    expect(catalogue.t("图层")).toBe("Layers");
    expect(catalogue.t("已删除 {0}，可撤销", "Ellipse")).toBe("Deleted Ellipse, can undo");
    expect(catalogue.translate("{0} · 所属组：{1}", ["Dot", "Group 1"])).toBe("Dot · group: Group 1");
  });

  it("the source language needs no table", async () => {
    const catalogue = createCatalogue({ storage: memoryStorage({ [LOCALE_STORAGE_KEY]: "zh" }) });
    const load = vi.fn(async () => ENGLISH);
    catalogue.setCatalogueLoader(load);
    await expect(catalogue.ensureLanguageLoaded("zh")).resolves.toBe(true);
    expect(load).not.toHaveBeenCalled();
    expect(catalogue.t("已删除 {0}，可撤销", "A")).toBe("已删除 A，可撤销");
  });

  it("a key without an entry is shown as written", async () => {
    const catalogue = createCatalogue({ storage: memoryStorage() });
    catalogue.setCatalogueLoader(async () => ENGLISH);
    await catalogue.ensureLanguageLoaded("en");
    expect(catalogue.t("MP4（H.264）")).toBe("MP4（H.264）");
  });

  it("inherited object names are not translations", async () => {
    const catalogue = createCatalogue({ storage: memoryStorage() });
    catalogue.setCatalogueLoader(async () => ({ "图层": "Layers" }));
    await catalogue.ensureLanguageLoaded("en");
    expect(catalogue.t("constructor")).toBe("constructor");
    expect(catalogue.t("__proto__")).toBe("__proto__");
    expect(catalogue.t("toString")).toBe("toString");
  });

  it("non-text entries are skipped and a table that is not an object counts as a failed load", async () => {
    const catalogue = createCatalogue({ storage: memoryStorage() });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    catalogue.setCatalogueLoader(async () => ["not", "a", "table"]);
    await expect(catalogue.ensureLanguageLoaded("en")).resolves.toBe(false);
    catalogue.setCatalogueLoader(async () => ({ "图层": 7, "图层 {0}": "Layer {0}" }));
    await expect(catalogue.ensureLanguageLoaded("en")).resolves.toBe(true);
    expect(catalogue.t("图层")).toBe("图层");
    expect(catalogue.t("图层 {0}", 2)).toBe("Layer 2");
    warn.mockRestore();
  });
});

describe("stored choice", () => {
  it.each([
    ["a supported code", "de", "de"],
    ["Chinese", "zh", "zh"],
    ["an unknown code", "xx", "en"],
    ["a code in another case", "DE", "en"],
    ["an empty value", "", "en"],
  ])("%s", (_name, stored, expected) => {
    const catalogue = createCatalogue({ storage: memoryStorage({ [LOCALE_STORAGE_KEY]: stored }) });
    expect(catalogue.currentLanguage()).toBe(expected);
  });

  it("a change is stored; unsupported codes and the current code are ignored", () => {
    const storage = memoryStorage();
    const catalogue = createCatalogue({ storage });
    const listener = vi.fn();
    catalogue.subscribe(listener);
    catalogue.setLanguage("zh");
    expect(storage.data[LOCALE_STORAGE_KEY]).toBe("zh");
    expect(catalogue.currentLanguage()).toBe("zh");
    expect(listener).toHaveBeenCalledTimes(1);
    catalogue.setLanguage("zh");
    catalogue.setLanguage("tlh");
    expect(listener).toHaveBeenCalledTimes(1);
    expect(catalogue.currentLanguage()).toBe("zh");
  });

  it("storage that throws is ignored on read and on write", () => {
    const catalogue = createCatalogue({ storage: brokenStorage });
    expect(catalogue.currentLanguage()).toBe("en");
    catalogue.setLanguage("zh");
    expect(catalogue.currentLanguage()).toBe("zh");
  });
});

describe("changing the language", () => {
  it("switching to a language being loaded shows keys until its table arrives, then notifies", async () => {
    const catalogue = createCatalogue({ storage: memoryStorage() });
    const { load, pending } = manualLoader({ en: ENGLISH, de: GERMAN });
    catalogue.setCatalogueLoader(load);
    const english = catalogue.ensureLanguageLoaded("en");
    pending[0].resolve();
    await english;

    const listener = vi.fn();
    catalogue.subscribe(listener);
    catalogue.setLanguage("de");
    expect(catalogue.currentLanguage()).toBe("de");
    expect(listener).not.toHaveBeenCalled();
    expect(catalogue.t("图层")).toBe("图层");

    pending[1].resolve();
    await flush();
    expect(listener).toHaveBeenCalledTimes(1);
    expect(catalogue.t("图层")).toBe("Ebenen");
    expect(catalogue.t("已删除 {0}，可撤销", "Kreis")).toBe("Kreis gelöscht, kann rückgängig gemacht werden");
  });

  it("a loaded language switches at once", async () => {
    const catalogue = createCatalogue({ storage: memoryStorage() });
    catalogue.setCatalogueLoader(async (code) => (code === "de" ? GERMAN : ENGLISH));
    await catalogue.ensureLanguageLoaded("en");
    await catalogue.ensureLanguageLoaded("de");
    const listener = vi.fn();
    catalogue.subscribe(listener);
    catalogue.setLanguage("de");
    expect(listener).toHaveBeenCalledTimes(1);
    expect(catalogue.t("图层")).toBe("Ebenen");
    catalogue.setLanguage("en");
    expect(listener).toHaveBeenCalledTimes(2);
    expect(catalogue.t("图层")).toBe("Layers");
  });

  it("a table that arrives after the user moved on notifies no one", async () => {
    const catalogue = createCatalogue({ storage: memoryStorage({ [LOCALE_STORAGE_KEY]: "zh" }) });
    const { load, pending } = manualLoader({ de: GERMAN });
    catalogue.setCatalogueLoader(load);
    const listener = vi.fn();
    catalogue.subscribe(listener);
    catalogue.setLanguage("de");
    catalogue.setLanguage("zh");
    expect(listener).toHaveBeenCalledTimes(1); // for Chinese
    pending[0].resolve();
    await flush();
    expect(listener).toHaveBeenCalledTimes(1);
    expect(catalogue.t("图层")).toBe("图层");
    // The table is kept: going back to German is immediate.
    catalogue.setLanguage("de");
    expect(listener).toHaveBeenCalledTimes(2);
    expect(catalogue.t("图层")).toBe("Ebenen");
  });

  it("concurrent loads of one table share a request", async () => {
    const catalogue = createCatalogue({ storage: memoryStorage() });
    const { load, pending } = manualLoader({ de: GERMAN });
    catalogue.setCatalogueLoader(load);
    const first = catalogue.ensureLanguageLoaded("de");
    const second = catalogue.ensureLanguageLoaded("de");
    catalogue.setLanguage("de");
    await flush();
    expect(load).toHaveBeenCalledTimes(1);
    pending[0].resolve();
    await expect(Promise.all([first, second])).resolves.toEqual([true, true]);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("a failed load leaves keys in place and is retried on the next request", async () => {
    const catalogue = createCatalogue({ storage: memoryStorage() });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let attempts = 0;
    catalogue.setCatalogueLoader(async () => {
      attempts += 1;
      if (attempts === 1) throw new Error("offline");
      return ENGLISH;
    });
    const listener = vi.fn();
    catalogue.subscribe(listener);
    await expect(catalogue.ensureLanguageLoaded("en")).resolves.toBe(false);
    expect(catalogue.t("图层")).toBe("图层");
    expect(catalogue.isLoaded("en")).toBe(false);
    await expect(catalogue.ensureLanguageLoaded("en")).resolves.toBe(true);
    expect(attempts).toBe(2);
    expect(catalogue.t("图层")).toBe("Layers");
    expect(listener).toHaveBeenCalledTimes(2); // the interface redraws after each attempt
    warn.mockRestore();
  });

  it("a loader that throws at once is a failed load, not an exception", async () => {
    const catalogue = createCatalogue({ storage: memoryStorage() });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    catalogue.setCatalogueLoader(() => {
      throw new Error("no table");
    });
    await expect(catalogue.ensureLanguageLoaded("fr")).resolves.toBe(false);
    warn.mockRestore();
  });

  it("without a loader nothing loads, and a later request with one does", async () => {
    const catalogue = createCatalogue({ storage: memoryStorage() });
    await expect(catalogue.ensureLanguageLoaded("en")).resolves.toBe(false);
    catalogue.setCatalogueLoader(async () => ENGLISH);
    await expect(catalogue.ensureLanguageLoaded("en")).resolves.toBe(true);
  });

  it("unsubscribed listeners are not called, and a failing listener does not stop the others", async () => {
    const catalogue = createCatalogue({ storage: memoryStorage() });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const gone = vi.fn();
    const stays = vi.fn();
    const unsubscribe = catalogue.subscribe(gone);
    catalogue.subscribe(() => {
      throw new Error("listener bug");
    });
    catalogue.subscribe(stays);
    unsubscribe();
    catalogue.setLanguage("zh");
    expect(gone).not.toHaveBeenCalled();
    expect(stays).toHaveBeenCalledTimes(1);
    warn.mockRestore();
  });

  it("reading a text inside an effect subscribes it to language changes", async () => {
    const catalogue = createCatalogue({ storage: memoryStorage() });
    catalogue.setCatalogueLoader(async () => ENGLISH);
    await catalogue.ensureLanguageLoaded("en");
    const seen: string[] = [];
    const stop = effect(() => {
      seen.push(catalogue.t("图层"));
    });
    catalogue.setLanguage("zh");
    catalogue.setLanguage("en");
    stop();
    expect(seen).toEqual(["Layers", "图层", "Layers"]);
  });
});

describe("shipped tables", () => {
  it("English covers every key with its placeholders", () => {
    const entries = Object.entries(english as Record<string, string>);
    expect(entries.length).toBe(885);
    for (const [key, value] of entries) {
      const marks = (text: string) => [...text.matchAll(/\{\d+\}/g)].map((m) => m[0]).sort();
      expect(marks(value), key).toEqual(marks(key));
    }
    expect((english as Record<string, string>)["正在打开项目…"]).toBe("Opening project…");
  });

  it("loads on demand; a language without a table gets an empty one", async () => {
    await expect(loadShippedTable("en")).resolves.toMatchObject({ "图层": "Layers" });
    await expect(loadShippedTable("xx" as LanguageCode)).resolves.toEqual({});
  });

  it("every language has a menu label and an English name", () => {
    expect(LANGUAGES.map((l) => l.code)).toEqual(["zh", "en", "fr", "es", "ko", "ja", "de", "pt"]);
    expect(LANGUAGES.map((l) => l.label)).toEqual([
      "中文",
      "En",
      "Français",
      "Español",
      "한국어",
      "日本語",
      "Deutsch",
      "Português",
    ]);
  });
});

describe("language menu placement", () => {
  const viewport = { width: 1440, height: 900 };
  it.each([
    ["below when there is room", { top: 100, bottom: 130, right: 600 }, viewport, { top: 136, left: 432 }],
    // 284 px of list below 130 + 6 would pass 900 - 8 only when the button sits lower:
    ["above near the bottom", { top: 800, bottom: 830, right: 600 }, viewport, { top: 510, left: 432 }],
    [
      "exactly touching the margin still fits below",
      { top: 572, bottom: 602, right: 600 },
      viewport,
      { top: 608, left: 432 },
    ],
    ["one pixel more goes above", { top: 573, bottom: 603, right: 600 }, viewport, { top: 283, left: 432 }],
    ["kept inside on the left", { top: 100, bottom: 130, right: 60 }, viewport, { top: 136, left: 8 }],
    ["kept inside on the right", { top: 100, bottom: 130, right: 1500 }, viewport, { top: 136, left: 1264 }],
    [
      "kept inside at the top of a short window",
      { top: 150, bottom: 180, right: 600 },
      { width: 800, height: 300 },
      { top: 8, left: 432 },
    ],
  ])("%s", (_name, button, view, expected) => {
    expect(placeLanguageMenu(button, view)).toEqual(expected);
  });
});
