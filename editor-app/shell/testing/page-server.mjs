// Serves the built page (build/web) on 127.0.0.1 with the content security policy the
// desktop host sends, so page tests meet the same restrictions as the real window.

import { readFile, stat } from "node:fs/promises";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const projectRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
export const webRoot = path.join(projectRoot, "build/web");

/** The policy the host attaches to every page it serves, directive by directive. */
export const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: blob:",
  "font-src 'self' data: blob:",
  "worker-src 'self' blob:",
  "connect-src 'self' ipc: http://ipc.localhost https://ipc.localhost https://127.0.0.1:8787 http://127.0.0.1:8787",
].join("; ");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".wasm": "application/wasm",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".txt": "text/plain; charset=utf-8",
  ".md": "text/markdown; charset=utf-8",
};

/**
 * Starts the server on a free loopback port. `options.delay(pathname)` may return a number of
 * milliseconds to hold a response back (to watch the page while something loads).
 */
export async function startPageServer(options = {}) {
  try {
    await stat(path.join(webRoot, "desktop.html"));
  } catch {
    throw new Error(`${webRoot}/desktop.html is missing: build the page first (./dev build)`);
  }
  const requests = [];
  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    requests.push(url.pathname);
    const file = path.resolve(webRoot, "." + decodeURIComponent(url.pathname));
    const inside = file === webRoot || file.startsWith(webRoot + path.sep);
    let body = null;
    if (inside) {
      try {
        body = await readFile(file);
      } catch {
        body = null;
      }
    }
    const wait = options.delay?.(url.pathname) ?? 0;
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    if (!body) {
      res.writeHead(404, { "Content-Type": "text/plain", "Content-Security-Policy": CONTENT_SECURITY_POLICY });
      res.end("not found");
      return;
    }
    res.writeHead(200, {
      "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream",
      "Content-Security-Policy": CONTENT_SECURITY_POLICY,
      "Cache-Control": "no-store",
    });
    res.end(body);
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    url: (pathname = "/desktop.html") => `http://127.0.0.1:${port}${pathname}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}
