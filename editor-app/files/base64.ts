// Base64 for image bytes. Encoding goes in slices of 32,768 bytes so that a large
// image never becomes one huge argument list.
const CHUNK = 32_768;

export function encodeBase64(bytes: Uint8Array): string {
  const native = (Uint8Array.prototype as { toBase64?: () => string }).toBase64;
  if (native) return native.call(bytes);
  // The bytes become characters a slice at a time (one call per slice keeps the
  // argument list small); the whole is encoded once, so no padding lands in the middle.
  let binary = "";
  for (let at = 0; at < bytes.length; at += CHUNK) {
    binary += String.fromCharCode.apply(null, bytes.subarray(at, at + CHUNK) as unknown as number[]);
  }
  return btoa(binary);
}

export function decodeBase64(text: string): Uint8Array {
  const fromBase64 = (Uint8Array as { fromBase64?: (s: string) => Uint8Array }).fromBase64;
  const clean = text.replace(/[\s]/g, "");
  if (fromBase64) return fromBase64(clean);
  const binary = atob(clean);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

export function dataUrl(mime: string, bytes: Uint8Array): string {
  return `data:${mime};base64,${encodeBase64(bytes)}`;
}
