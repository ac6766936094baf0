// The module worker that packs and unpacks large archives off the page's thread.
import { FileReadError } from "./errors";
import { packArchive, unpackArchive, type ArchiveFile } from "./zip";

export type ZipRequest = { op: "unpack"; bytes: Uint8Array } | { op: "pack"; files: ArchiveFile[] };

export type ZipReply =
  | { ok: true; entries: { name: string; bytes: Uint8Array }[] }
  | { ok: true; bytes: Uint8Array }
  | { ok: false; key?: string; args?: (string | number)[]; message: string };

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ZipRequest>) => void) | null;
  postMessage(message: ZipReply, transfer: Transferable[]): void;
};

scope.onmessage = (event) => {
  const request = event.data;
  try {
    if (request.op === "unpack") {
      const entries = unpackArchive(request.bytes);
      scope.postMessage(
        { ok: true, entries },
        entries.map((e) => e.bytes.buffer as ArrayBuffer),
      );
    } else {
      const bytes = packArchive(request.files);
      scope.postMessage({ ok: true, bytes }, [bytes.buffer as ArrayBuffer]);
    }
  } catch (error) {
    const reply: ZipReply =
      error instanceof FileReadError
        ? { ok: false, key: error.key, args: [...error.args], message: error.message }
        : { ok: false, message: error instanceof Error ? error.message : String(error) };
    scope.postMessage(reply, []);
  }
};
