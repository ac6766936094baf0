// The engine writes some texts into documents itself (default layer, mask and effect names):
// it must write them in the language the user reads. This keeps the engine's catalogue on the
// page's language, table and all, from now until the returned function is called.

import { catalogue, SOURCE_LANGUAGE } from "../i18n/catalogue";
import { loadShippedTable } from "../i18n/loader";
import type { Engine } from "./engine";

export function followPageLanguage(engine: Engine): () => void {
  let wanted = "";
  const apply = async () => {
    const code = catalogue.currentLanguage();
    if (code === wanted) return;
    wanted = code;
    const table = code === SOURCE_LANGUAGE ? {} : await loadShippedTable(code);
    // A later change may have overtaken this one while its table loaded.
    if (wanted !== code) return;
    engine.call("i18n.set_language", JSON.stringify({ code, table }));
  };
  void apply();
  return catalogue.subscribe(() => void apply());
}
