// The desktop and page tests drive the workspace through its store. They set a flag before
// any page script runs (the desktop host's test build does so only when started by the tests;
// the page tests with an init script); with the flag, the mounted workspace is reachable from
// the page's global scope. Without it nothing is exposed.

import type { PlatformHandler } from "../agent/tools/preview";
import type { EngineStore } from "../engine";
import type { Stage } from "../ui/stage/stage";
import type { AccountCloud } from "./cloud/account-cloud";
import type { Drafts, RestoreResult } from "./drafts";
import type { LegacyWorkspace } from "./legacy";

export interface ExposedWorkspace {
  store: EngineStore;
  drafts: Drafts;
  restored: RestoreResult;
  /** The one-time import of the older local workspace. */
  legacy?: { find(): Promise<LegacyWorkspace | null>; import(legacy: LegacyWorkspace): Promise<boolean> };
  /** The stage, where the page has a document to show it in. */
  stage?: Stage;
  /** The page's parts of the platform-bound tools, by tool name. */
  platformTools?: Record<string, PlatformHandler>;
  /** The account's cloud projects. */
  cloud?: AccountCloud;
  /** The renderer's raw picture of a frame (for comparing exports with it). */
  playerFrame?: (sceneText: string, frame: number, width: number, height: number) => Promise<string>;
  /** An export of the active document as the export dialog runs it. */
  runExport?: (options: import("../io/export/run-export").ExportOptions) => Promise<{ blob: Blob; name: string }>;
  /** The export benchmarks' measurements. */
  exportBench?: typeof import("../io/export/bench-support");
  /** SVG import, and the path parser alone (the import benchmark's reference). */
  svg?: SvgImportHooks;
}

export interface SvgImportHooks {
  parseSvg: typeof import("../import/svg").parseSvg;
  pasteSvg: typeof import("../import/svg").pasteSvg;
  svgProject: typeof import("../import/svg").svgProject;
  svgpath: typeof import("svgpath");
}

declare global {
  interface Window {
    __QM_TEST_HOOKS__?: boolean;
    __QM_WORKSPACE__?: ExposedWorkspace;
  }
}

export function exposeForTests(workspace: ExposedWorkspace): () => void {
  if (typeof window === "undefined" || window.__QM_TEST_HOOKS__ !== true) return () => {};
  window.__QM_WORKSPACE__ = workspace;
  return () => {
    if (window.__QM_WORKSPACE__ === workspace) delete window.__QM_WORKSPACE__;
  };
}
