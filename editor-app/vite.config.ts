/// <reference types="vitest/config" />
// Builds the editor page into build/web: desktop.html at the root, modules under /assets/,
// and the static companions from assets/ (fonts, brand, examples, skills, licenses) beside
// them. The native host compiles that directory into its asset table, so everything the
// page needs must end up here: nothing is ever fetched from elsewhere.

import { readdirSync, rmSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import preact from "@preact/preset-vite";
import { defineConfig, type Plugin } from "vite";

const appRoot = path.dirname(fileURLToPath(import.meta.url));
const projectRoot = path.resolve(appRoot, "..");
const outDir = path.join(projectRoot, "build/web");

/** Placeholder files that keep empty folders in git have no place in the asset table. */
function dropFolderKeepers(): Plugin {
  return {
    name: "quillmote:drop-folder-keepers",
    apply: "build",
    closeBundle() {
      const walk = (dir: string) => {
        for (const name of readdirSync(dir)) {
          const file = path.join(dir, name);
          if (statSync(file).isDirectory()) walk(file);
          else if (name === ".gitkeep") rmSync(file);
        }
      };
      walk(outDir);
    },
  };
}

export default defineConfig({
  root: appRoot,
  base: "/",
  publicDir: path.join(projectRoot, "assets"),
  plugins: [preact(), dropFolderKeepers()],
  build: {
    outDir,
    emptyOutDir: true,
    assetsDir: "assets",
    // Every asset is its own file: data: URLs would not load as modules or WebAssembly
    // under the page's content security policy.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rollupOptions: {
      input: path.join(appRoot, "desktop.html"),
    },
  },
  // Workers are module workers (the web view supports them), so they can share chunks and
  // import the renderer like the page does.
  worker: {
    format: "es",
  },
  test: {
    root: appRoot,
    environment: "node",
    include: ["**/*.test.ts"],
    // A hang guard, not a speed check: engine start-up on a busy two-core machine can take
    // seconds, and speed is measured by the benchmarks.
    testTimeout: 30_000,
  },
});
