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

export interface WorkspaceDocument {
  id: string;
  project: unknown;
  stageBg?: string | null;
  scaleLinks?: Record<string, boolean>;
  cloud?: CloudLink | null;
}

export interface CloudWorkspace {
  /** Whether the storage scope the client was made for is still the signed-in one. */
  scopeIsCurrent(): boolean;
  document(id: string): WorkspaceDocument | undefined;
  /** The first document, open or kept, linked to the cloud id. */
  findByCloudId(cloudId: string): WorkspaceDocument | undefined;
  /** The project with its stored images put back; `missing` when one could not be found. */
  restoreImages(doc: WorkspaceDocument): Promise<{ project: unknown; missing: boolean }>;
  /** The launcher thumbnail (a data URL), or undefined when none can be made. */
  thumbnail(doc: WorkspaceDocument): Promise<string | undefined>;
  /** Stores the link (the saved document decides whether it is dirty) and saves the workspace; whether it was written. */
  setCloudLink(documentId: string, link: CloudLink, saved: CloudDocument): Promise<boolean>;
  /** The user-language name of a project without one. */
  untitledName(): string;
}

/** The document's name as the cloud lists it: its `nm`, or the untitled name. */
export function projectName(doc: WorkspaceDocument, untitled: string): string {
  const nm = (doc.project as { nm?: unknown } | null)?.nm;
  return typeof nm === "string" && nm.trim() !== "" ? nm : untitled;
}

/** A name as matching compares it: trimmed, NFC-normalized, lower-cased. */
export function matchingName(name: string): string {
  return name.trim().normalize("NFC").toLowerCase();
}
