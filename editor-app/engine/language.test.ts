import { afterEach, expect, it } from "vitest";
import { catalogue } from "../i18n/catalogue";
import { registerShippedTables } from "../i18n/loader";
import { followPageLanguage } from "./language";
import { createEngineForNode } from "./node";

afterEach(() => catalogue.setLanguage("en"));

it("the names the engine writes into documents follow the page's language", async () => {
  registerShippedTables();
  const engine = await createEngineForNode();
  const layerName = () => JSON.parse(engine.call("i18n.translate", JSON.stringify({ key: "图层 {0}", values: [3] })));
  const settled = async (expected: string) => {
    for (let i = 0; i < 50 && layerName() !== expected; i++) await new Promise((r) => setTimeout(r, 10));
    return layerName();
  };
  catalogue.setLanguage("en");
  const stop = followPageLanguage(engine);
  expect(await settled("Layer 3")).toBe("Layer 3");
  catalogue.setLanguage("de");
  expect(await settled("Ebene 3")).toBe("Ebene 3");
  stop();
  catalogue.setLanguage("fr");
  await new Promise((r) => setTimeout(r, 50));
  expect(layerName()).toBe("Ebene 3");
});
