// The page the browser test builds: the engine loaded, and the package reader
// and writer reachable from the test, so that large archives take the worker path
// under the host's content security policy.
import { loadEngine } from "../../engine";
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
    };
  }
}

void loadEngine().then(() => {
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
  };
});
