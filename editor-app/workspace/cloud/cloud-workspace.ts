// What the cloud features need from the local workspace: its documents and their cloud links,
// the image store, launcher thumbnails, and the one write they make (a new cloud link).

import type { CloudDocument } from "./project-api";

/** A document's link to its cloud copy; `dirty` when the local copy has changes not uploaded. */
export interface CloudLink {
  id: string;
  version: number;
  updatedAt: string;
  dirty?: boolean;
}

/** A document as the workspace lists it: no content, only what the cloud features decide on. */
export interface LinkedDocument {
  id: string;
  /** The project's `nm` ("" when it has none). */
  name: string;
  cloud?: CloudLink | null;
}

/** A whole document: a download joining the workspace, or what an upload sends. */
export interface WorkspaceDocument extends LinkedDocument {
  project: unknown;
  stageBg?: string | null;
  scaleLinks?: Record<string, boolean>;
}

export interface CloudWorkspace {
  /** Whether the storage scope the client was made for is still the signed-in one. */
  scopeIsCurrent(): boolean;
  document(id: string): LinkedDocument | undefined;
  /** The first open document linked to the cloud id. */
  findByCloudId(cloudId: string): LinkedDocument | undefined;
  /**
   * The whole document, read once for an upload after its stored images are put back;
   * `missing` when one could not be found.
   */
  contentForUpload(id: string): Promise<{ doc: WorkspaceDocument; missing: boolean } | undefined>;
  /** The launcher thumbnail (a data URL), or undefined when none can be made. */
  thumbnail(doc: LinkedDocument): Promise<string | undefined>;
  /** Stores the link (the saved document decides whether it is dirty) and saves the workspace; whether it was written. */
  setCloudLink(documentId: string, link: CloudLink, saved: CloudDocument): Promise<boolean>;
  /** The user-language name of a project without one. */
  untitledName(): string;
}

/** The document's name as the cloud lists it: its `nm`, or the untitled name. */
export function projectName(doc: LinkedDocument, untitled: string): string {
  return doc.name.trim() !== "" ? doc.name : untitled;
}

/** A name as matching compares it: trimmed, NFC-normalized, lower-cased. */
export function matchingName(name: string): string {
  return name.trim().normalize("NFC").toLowerCase();
}
