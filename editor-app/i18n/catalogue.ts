// The message catalogue. Every user-facing string is written in Chinese and is its own key;
// the other languages are tables loaded on demand. Reading a text through `t()` inside a
// component subscribes that component to language changes, so the whole interface follows a
// switch without any component having to opt in.

import { signal } from "@preact/signals";

export const LANGUAGES = [
  { code: "zh", label: "中文", name: "Chinese" },
  { code: "en", label: "En", name: "English" },
  { code: "fr", label: "Français", name: "French" },
  { code: "es", label: "Español", name: "Spanish" },
  { code: "ko", label: "한국어", name: "Korean" },
  { code: "ja", label: "日本語", name: "Japanese" },
  { code: "de", label: "Deutsch", name: "German" },
  { code: "pt", label: "Português", name: "Portuguese" },
] as const;

export type LanguageCode = (typeof LANGUAGES)[number]["code"];
export type LanguageInfo = (typeof LANGUAGES)[number];

/** Source language: needs no table, its keys are its texts. */
export const SOURCE_LANGUAGE: LanguageCode = "zh";
/** Used when nothing usable is stored; the device language is deliberately not consulted. */
export const DEFAULT_LANGUAGE: LanguageCode = "en";
export const LOCALE_STORAGE_KEY = "quillmote.locale";

/** Loads one language's table: a flat object from Chinese key to translated text. */
export type CatalogueLoader = (code: LanguageCode) => Promise<unknown>;
export type Listener = () => void;

/** What the catalogue needs from web storage; any method may throw (private mode, quota). */
export interface LocaleStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function isLanguageCode(code: unknown): code is LanguageCode {
  return typeof code === "string" && LANGUAGES.some((language) => language.code === code);
}

export function languageInfo(code: LanguageCode): LanguageInfo {
  return LANGUAGES.find((language) => language.code === code) ?? LANGUAGES[1];
}

const PLACEHOLDER = /\{(\d+)\}/g;

/** Fills `{0}`, `{1}`… in one pass, so a value that itself contains `{1}` stays as it is. */
export function formatMessage(text: string, values?: readonly unknown[]): string {
  if (!values || values.length === 0) return text;
  return text.replace(PLACEHOLDER, (_match, index: string) => {
    const value = values[Number(index)];
    return value === undefined || value === null ? "" : String(value);
  });
}

/** A table arrives as untrusted JSON; keep only string entries, and keep them in a Map so a
 *  key such as "constructor" can never resolve to something inherited. */
function toTable(raw: unknown): Map<string, string> {
  if (raw === null || typeof raw !== "object" || Array.isArray(raw)) {
    throw new TypeError("a catalogue table must be a JSON object of strings");
  }
  const table = new Map<string, string>();
  for (const [key, value] of Object.entries(raw as Record<string, unknown>)) {
    if (typeof value === "string") table.set(key, value);
  }
  return table;
}

export interface CatalogueOptions {
  /** Where the choice is remembered; `null` for none. Defaults to the page's local storage. */
  storage?: LocaleStorage | null;
}

function pageStorage(): LocaleStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null; // reading the property itself throws when storage is disabled
  }
}

export function createCatalogue(options: CatalogueOptions = {}) {
  const storage = options.storage === undefined ? pageStorage() : options.storage;
  const tables = new Map<LanguageCode, Map<string, string>>();
  const loading = new Map<LanguageCode, Promise<boolean>>();
  const listeners = new Set<Listener>();
  let loader: CatalogueLoader | null = null;
  let current = readStoredLanguage();
  // Bumped on every notification; components read it through t() and re-render.
  const revision = signal(0);

  function readStoredLanguage(): LanguageCode {
    try {
      const stored = storage?.getItem(LOCALE_STORAGE_KEY);
      return isLanguageCode(stored) ? stored : DEFAULT_LANGUAGE;
    } catch {
      return DEFAULT_LANGUAGE;
    }
  }

  function storeLanguage(code: LanguageCode) {
    try {
      storage?.setItem(LOCALE_STORAGE_KEY, code);
    } catch {
      // The choice still applies for this session.
    }
  }

  function notify() {
    revision.value = revision.peek() + 1;
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch (error) {
        console.warn("catalogue listener failed", error);
      }
    }
  }

  function isLoaded(code: LanguageCode) {
    return code === SOURCE_LANGUAGE || tables.has(code);
  }

  function translate(key: string, values?: readonly unknown[]): string {
    revision.value; // subscribe the calling component
    let text = key;
    if (current !== SOURCE_LANGUAGE) {
      const entry = tables.get(current)?.get(key);
      if (entry !== undefined) text = entry;
    }
    return formatMessage(text, values);
  }

  /** Resolves true once the table is available, false when it could not be loaded (texts
   *  then stay in Chinese; the next request tries again). Never rejects. */
  function ensureLanguageLoaded(code: LanguageCode): Promise<boolean> {
    if (!isLanguageCode(code)) return Promise.resolve(false);
    if (isLoaded(code)) return Promise.resolve(true);
    const inFlight = loading.get(code);
    if (inFlight) return inFlight;
    const load = loader;
    if (!load) return Promise.resolve(false);
    let started: Promise<unknown>;
    try {
      started = Promise.resolve(load(code));
    } catch (error) {
      started = Promise.reject(error);
    }
    const request = started
      .then(
        (raw) => {
          tables.set(code, toTable(raw));
          return true;
        },
        (error: unknown) => {
          console.warn(`could not load the ${code} catalogue table`, error);
          return false;
        },
      )
      .catch((error: unknown) => {
        console.warn(`the ${code} catalogue table is malformed`, error);
        return false;
      })
      .finally(() => {
        loading.delete(code);
        // Whatever the outcome, the interface may now show different texts, unless the
        // user has moved on to another language meanwhile.
        if (current === code) notify();
      });
    loading.set(code, request);
    return request;
  }

  function setLanguage(code: string) {
    if (!isLanguageCode(code) || code === current) return;
    current = code;
    storeLanguage(code);
    if (isLoaded(code)) notify();
    else void ensureLanguageLoaded(code);
  }

  return {
    translate,
    t: (key: string, ...values: unknown[]) => translate(key, values),
    ensureLanguageLoaded,
    setLanguage,
    currentLanguage: () => current,
    isLoaded,
    setCatalogueLoader(next: CatalogueLoader | null) {
      loader = next;
    },
    subscribe(listener: Listener): () => void {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    /** For hooks: reading it inside a component re-renders the component on every change. */
    revision,
  };
}

export type Catalogue = ReturnType<typeof createCatalogue>;

/** The page's one catalogue. */
export const catalogue: Catalogue = createCatalogue();

export const translate = catalogue.translate;
/** `t("已删除 {0}，可撤销", name)`: the text in the current language, placeholders filled. */
export const t = catalogue.t;
export const ensureLanguageLoaded = catalogue.ensureLanguageLoaded;
export const setLanguage = catalogue.setLanguage;
export const currentLanguage = catalogue.currentLanguage;
export const setCatalogueLoader = catalogue.setCatalogueLoader;
export const subscribe = catalogue.subscribe;

/** Re-renders the calling component whenever the language (or its table) changes, and
 *  returns the current language. */
export function useLanguage(): LanguageCode {
  catalogue.revision.value;
  return catalogue.currentLanguage();
}
