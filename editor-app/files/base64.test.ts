import { expect, it } from "vitest";
import { dataUrl, decodeBase64, encodeBase64 } from "./base64";

it("encodes and decodes base64 across slice boundaries as Node's Buffer does", () => {
  for (const size of [0, 1, 2, 3, 32_767, 32_768, 32_769, 65_536, 100_001]) {
    const bytes = Uint8Array.from({ length: size }, (_, i) => (i * 131 + 7) % 256);
    const expected = Buffer.from(bytes).toString("base64");
    expect(encodeBase64(bytes), `${size} bytes`).toBe(expected);
    expect(decodeBase64(expected), `${size} bytes`).toEqual(bytes);
  }
  expect(decodeBase64("AQID\nBA==")).toEqual(Uint8Array.of(1, 2, 3, 4));
  expect(dataUrl("image/png", Uint8Array.of(1, 2, 3))).toBe("data:image/png;base64,AQID");
});
