// Each shipped table becomes its own module in the build, fetched the first time its language
// is needed; the page never carries a language the user did not choose.

import { setCatalogueLoader, type LanguageCode } from "./catalogue";

const shippedTables = import.meta.glob<Record<string, string>>("./tables/*.json", {
  import: "default",
});

/** The table shipped for `code`; a language without a shipped table gets an empty one. */
export function loadShippedTable(code: LanguageCode): Promise<Record<string, string>> {
  const load = shippedTables[`./tables/${code}.json`];
  return load ? load() : Promise.resolve({});
}

export function registerShippedTables() {
  setCatalogueLoader(loadShippedTable);
}
