// Reading the text as an SVG document with the page's XML parser. Entity declarations
// are refused before parsing: the parser would expand them, and nested entities grow
// exponentially (a few hundred bytes can ask for gigabytes).
import { ENTITIES_REFUSED, IMPORT_FAILED, SvgImportError, TOO_LARGE } from "./errors";

export const SVG_NS = "http://www.w3.org/2000/svg";
export const MAX_SVG_CHARS = 15_728_640;

function parse(text: string): Document {
  return new DOMParser().parseFromString(text, "image/svg+xml");
}

function failed(doc: Document): boolean {
  return doc.getElementsByTagName("parsererror").length > 0;
}

/** The text up to the root element: a DOCTYPE with an internal subset lives there. */
function prolog(text: string): string {
  const start = text.search(/<(?![?!])/);
  return start < 0 ? text : text.slice(0, start);
}

export function readSvgDocument(text: string): Element {
  if (text.length > MAX_SVG_CHARS) throw new SvgImportError(TOO_LARGE);
  if (/<!ENTITY/i.test(prolog(text))) throw new SvgImportError(ENTITIES_REFUSED);
  let doc = parse(text);
  let root = doc.documentElement;
  // An svg root written without its namespace is read again with it.
  if (root && root.localName === "svg" && !root.namespaceURI && !failed(doc)) {
    doc = parse(text.replace(/<svg(?=[\s>/])/, `<svg xmlns="${SVG_NS}"`));
    root = doc.documentElement;
  }
  if (!root || failed(doc) || root.namespaceURI !== SVG_NS || root.localName !== "svg") {
    throw new SvgImportError(IMPORT_FAILED);
  }
  return root;
}
