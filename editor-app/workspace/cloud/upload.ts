// Uploading one project: its images put back, the snapshot size checked before any request,
// and the save made with the version the client expects the cloud to hold.

import { ApiError } from "../../shell/account-client";
import type { CloudClient } from "./cached-client";
import { projectName, type CloudWorkspace, type LinkedDocument } from "./cloud-workspace";
import type { CloudDocument, SaveAnswer } from "./project-api";

export const SNAPSHOT_LIMIT_BYTES = 2_000_000;
const THUMBNAIL_WAIT_MS = 6_000;

export type CloudSaveCode = "ACCOUNT_CHANGED" | "MISSING_IMAGES" | "SNAPSHOT_TOO_LARGE";

export class CloudSaveError extends Error {
  override readonly name = "CloudSaveError";
  constructor(
    readonly code: CloudSaveCode,
    /** The size limit in bytes, for SNAPSHOT_TOO_LARGE. */
    readonly limit?: number,
  ) {
    super(code);
  }
}

export interface UploadRequest {
  doc: LinkedDocument;
  cloudId: string;
  expectedVersion: number;
  signal?: AbortSignal;
}

export interface UploadResult {
  answer: SaveAnswer;
  /** What was uploaded: the cloud link is set against it. */
  document: CloudDocument;
}

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T | undefined> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(undefined), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      () => {
        clearTimeout(timer);
        resolve(undefined);
      },
    );
  });
}

export async function uploadProject(
  client: CloudClient,
  workspace: CloudWorkspace,
  request: UploadRequest,
): Promise<UploadResult> {
  const { doc, cloudId, expectedVersion, signal } = request;
  const stillOurs = () => {
    if (signal?.aborted || !workspace.scopeIsCurrent()) throw new CloudSaveError("ACCOUNT_CHANGED");
  };
  stillOurs();
  const content = await workspace.contentForUpload(doc.id);
  // Closed meanwhile: this account's workspace no longer has it to save.
  if (!content) throw new CloudSaveError("ACCOUNT_CHANGED");
  if (content.missing) throw new CloudSaveError("MISSING_IMAGES");
  const whole = content.doc;
  const document: CloudDocument = { id: whole.id, project: whole.project, stageBg: whole.stageBg ?? "paper" };
  if (whole.scaleLinks) document.scaleLinks = whole.scaleLinks;
  const name = projectName(whole, workspace.untitledName());
  const thumb = await withTimeout(workspace.thumbnail(doc), THUMBNAIL_WAIT_MS);
  const snapshot = thumb === undefined ? { name, document } : { name, document, thumb };
  if (utf8Length(JSON.stringify(snapshot)) > SNAPSHOT_LIMIT_BYTES) {
    throw new CloudSaveError("SNAPSHOT_TOO_LARGE", SNAPSHOT_LIMIT_BYTES);
  }
  stillOurs();
  let answer: SaveAnswer;
  try {
    answer = await client.save({
      id: cloudId,
      name,
      document,
      version: expectedVersion,
      ...(thumb === undefined ? {} : { thumb }),
    });
  } catch (error) {
    if (error instanceof ApiError && error.status === 413) {
      const limit = (error.body as { limit?: unknown } | null)?.limit;
      throw new CloudSaveError(
        "SNAPSHOT_TOO_LARGE",
        typeof limit === "number" && limit > 0 ? limit : SNAPSHOT_LIMIT_BYTES,
      );
    }
    throw error;
  }
  if (answer.ok) stillOurs();
  return { answer, document };
}
