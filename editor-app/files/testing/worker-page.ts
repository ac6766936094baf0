// The page the browser test builds: the engine loaded, and the package reader,
// the writer and the project file reader reachable from the test, so that large
// archives take the worker path and SVG files meet the browser's XML parser, under
// the host's content security policy.
import { EngineStore, loadEngine } from "../../engine";
import { readProjectFile } from "../project-file-reader";
import { readDotLottie } from "../dotlottie/read";
import { writeDotLottie } from "../dotlottie/write";
import { FileReadError } from "../errors";
import * as jobs from "../zip-jobs";
import { rawArchive } from "./fixtures";
import { deflateSync } from "fflate";

declare global {
  interface Window {
    __files?: {
      readDotLottie: typeof readDotLottie;
      writeDotLottie: typeof writeDotLottie;
      lastJobPlace: () => "page" | "worker";
      bomb: (padding: Uint8Array) => Uint8Array;
      refusalKey: (error: unknown) => string | undefined;
      /** The project file reader on a file made in the page: its result, or the refusal's message. */
      readFile: (parts: BlobPart[], name: string, type?: string) => Promise<unknown>;
    };
  }
}

void loadEngine().then((engine) => {
  const store = new EngineStore(engine);
  window.__files = {
    readDotLottie,
    writeDotLottie,
    lastJobPlace: () => jobs.lastJobPlace,
    // Thirty entries claiming 16 MB each, and an incompressible entry that makes the
    // archive large enough for the worker.
    bomb: (padding) => {
      const size = 16 * 2 ** 20;
      const deflated = deflateSync(new Uint8Array(size), { level: 9 });
      const entries = Array.from({ length: 30 }, (_, i) => ({ name: `animations/${i}.json`, deflated, size }));
      entries.push({ name: "images/noise.png", deflated: deflateSync(padding, { level: 0 }), size: padding.length });
      return rawArchive(entries);
    },
    refusalKey: (error) => (error instanceof FileReadError ? error.key : undefined),
    readFile: async (parts, name, type = "") => {
      try {
        return await readProjectFile(new File(parts, name, { type }), { store });
      } catch (error) {
        return { error: error instanceof Error ? error.message : String(error) };
      }
    },
  };
});
