// The WebAssembly engine reads and writes numbers itself (its C library's
// printf and strtod are too slow for tool results), so its text must be
// JavaScript's, byte for byte: JSON.parse then JSON.stringify of the same text.
import { beforeAll, describe, expect, it } from "vitest";
import type { Engine } from "./engine";
import { loadEngineForNode } from "./node";

let engine: Engine;
beforeAll(async () => {
  engine = await loadEngineForNode();
});

// Deterministic pseudo-random bits (xorshift), so a failure reproduces.
let seed = 0x9e3779b97f4a7c15n;
function nextBits(): bigint {
  seed ^= (seed << 13n) & 0xffffffffffffffffn;
  seed ^= seed >> 7n;
  seed ^= (seed << 17n) & 0xffffffffffffffffn;
  return seed;
}
const view = new DataView(new ArrayBuffer(8));
function randomDouble(): number {
  view.setBigUint64(0, nextBits());
  return view.getFloat64(0);
}
const below = (n: number) => Number(nextBits() % BigInt(n));

// What JavaScript writes, read back and written by the engine.
function expectSameText(values: number[], label: string) {
  const text = JSON.stringify(values);
  expect(engine.roundtripJson(text), label).toBe(text);
}

describe("numbers through the WebAssembly engine", () => {
  it("writes the edge cases as JSON.stringify does", () => {
    const cases = [
      0, -0, 1, -1, 0.1, 0.5, 0.1 + 0.2, 1 / 3, 2 / 3, 1.0000000000000002, 123.456, 4.35, 0.833,
      2 ** 53, 2 ** 53 + 2, 2 ** 53 - 1, 1e15, 1e15 + 0.5, 1e16, 1e20, 999999999999999900000, 1e21, 1.2e21,
      1e-6, 1.5e-6, 1e-7, 1.5e-7, 0.000001234, 0.0000001234, 123e-20, 1e300, -1.5e300,
      1.7976931348623157e308, 2.2250738585072014e-308, 2.225073858507201e-308, 5e-324, -5e-324, 1.5e-323,
      406.70203599266904, 0.44999999999999996, 0.30000000000000004, 9.999999999999999e22, 1e23, 8.41e21,
      5.551115123125783e-17, 2 ** -1074 * 3, 2 ** 1023, 2 ** -1022, 4.940656458412465e-324,
    ];
    for (const d of cases) expectSameText([d], String(d));
    // NaN and the infinities are not JSON: JSON.stringify writes null.
    expect(engine.roundtripJson("[1e400,-1e400]")).toBe(JSON.stringify([1e400, -1e400]));
  });

  it("writes random doubles of every magnitude as JSON.stringify does", () => {
    const values: number[] = [];
    while (values.length < 4000) {
      const d = randomDouble();
      if (Number.isFinite(d)) values.push(d);
    }
    for (let i = 0; i < values.length; i += 500) expectSameText(values.slice(i, i + 500), `doubles from ${i}`);
  });

  it("writes computed coordinates and short decimals as JSON.stringify does", () => {
    const values: number[] = [];
    for (let i = 0; i < 3000; i++) {
      const a = (below(100000) / 100000) * 2 * Math.PI;
      values.push(256 + 150 * Math.cos(a), (below(1e7) / 10 ** below(10)) * 1.5, below(1e6) / 100);
    }
    expectSameText(values, "coordinates");
  });

  it("reads decimal texts exactly as JSON.parse does", () => {
    const texts: string[] = [];
    for (let i = 0; i < 3000; i++) {
      const digits = String(nextBits()).slice(0, 1 + below(22));
      const point = below(digits.length + 1);
      const exp = below(3) === 0 ? `e${below(2) ? "-" : ""}${below(40)}` : "";
      const body = point === 0 ? digits : `${digits.slice(0, point)}.${digits.slice(point) || "0"}`;
      texts.push((below(4) === 0 ? "-" : "") + body.replace(/^0+(?=\d)/, "") + exp);
    }
    // Ties between neighbouring doubles, and digits past what 19 hold.
    texts.push("9007199254740993", "9007199254740995", "18014398509481985", "0.30000000000000004441",
      "406.702035992669040000001", "2.2250738585072011e-308", "2.4703282292062328e-324", "1e-400", "-0");
    const text = `[${texts.join(",")}]`;
    expect(engine.roundtripJson(text)).toBe(JSON.stringify(JSON.parse(text)));
  });
});
