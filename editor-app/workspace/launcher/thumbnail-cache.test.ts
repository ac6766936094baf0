// Thumbnail signatures and the cache in front of the renderer: stored records that match are
// used, concurrent requests share one render, renders run one at a time, 128 entries at most.
import { describe, expect, it } from "vitest";
import {
  fnv1a,
  THUMBNAIL_CACHE_SIZE,
  ThumbnailCache,
  thumbnailSignature,
  type ThumbnailRecord,
} from "./thumbnail-cache";
import { nearlyEmpty, thumbnailSize } from "./thumbnail-render";

function storage() {
  const records = new Map<string, ThumbnailRecord>();
  return {
    records,
    get: async (id: string) => records.get(id),
    put: async (id: string, r: ThumbnailRecord) => (records.set(id, r), true),
  };
}

describe("signatures", () => {
  it("hash every character with 32-bit FNV-1a", () => {
    expect(fnv1a("")).toBe(2166136261);
    expect(fnv1a("a")).toBe(0xe40c292c);
    expect(fnv1a("foobar")).toBe(0xbf9cf968);
    expect(thumbnailSignature('{"a":1}', "dark")).toBe(`7:${fnv1a('{"a":1}')}:dark`);
    expect(thumbnailSignature("x", "paper")).not.toBe(thumbnailSignature("x", "white"));
  });
});

describe("the cache", () => {
  it("uses a matching stored record, else renders once per signature and stores it", async () => {
    const store = storage();
    let renders = 0;
    const cache = new ThumbnailCache(
      () => "scope",
      store,
      async (text) => `data:image/jpeg;base64,${++renders}${text}`,
    );
    store.records.set("a", { sig: thumbnailSignature("A", "paper"), url: "data:image/jpeg;base64,stored" });
    expect(await cache.get("a", { text: "A", stageBg: "paper" })).toBe("data:image/jpeg;base64,stored");
    expect(renders).toBe(0);

    const [one, two] = await Promise.all([
      cache.get("b", { text: "B", stageBg: "paper" }),
      cache.get("b", { text: "B", stageBg: "paper" }),
    ]);
    expect(one).toBe(two);
    expect(renders).toBe(1);
    expect(store.records.get("b")).toEqual({ sig: thumbnailSignature("B", "paper"), url: one });
    // Changed content renders again.
    await cache.get("b", { text: "B2", stageBg: "paper" });
    expect(renders).toBe(2);
  });

  it("renders one at a time and a failed render gives no thumbnail", async () => {
    let running = 0;
    let most = 0;
    const cache = new ThumbnailCache(
      () => "s",
      storage(),
      async (text) => {
        most = Math.max(most, ++running);
        await new Promise((r) => setTimeout(r, 5));
        running--;
        if (text === "bad") throw new Error("no");
        return "data:image/jpeg;base64,x";
      },
    );
    const results = await Promise.all(
      ["1", "bad", "3"].map((t, i) => cache.get(`d${i}`, { text: t, stageBg: "paper" })),
    );
    expect(results).toEqual(["data:image/jpeg;base64,x", undefined, "data:image/jpeg;base64,x"]);
    expect(most).toBe(1);
  });

  it("keeps the newest 128 entries", async () => {
    const cache = new ThumbnailCache(
      () => "s",
      { get: async () => undefined, put: async () => true },
      async (t) => `data:image/jpeg;base64,${t}`,
    );
    for (let i = 0; i <= THUMBNAIL_CACHE_SIZE; i++) await cache.get(`d${i}`, { text: String(i), stageBg: "paper" });
    expect(cache.peek("d0", thumbnailSignature("0", "paper"))).toBeUndefined();
    expect(cache.peek("d1", thumbnailSignature("1", "paper"))).toBeDefined();
  });

  it("does not store a thumbnail under a scope that changed meanwhile", async () => {
    const store = storage();
    let scope = "first";
    const cache = new ThumbnailCache(
      () => scope,
      store,
      async () => {
        scope = "second";
        return "data:image/jpeg;base64,x";
      },
    );
    await cache.get("a", { text: "A", stageBg: "paper" });
    expect(store.records.size).toBe(0);
  });
});

describe("drawing rules", () => {
  it("size the longer side to 420 pixels", () => {
    expect(thumbnailSize(1920, 1080)).toEqual({ width: 420, height: 236 });
    expect(thumbnailSize(100, 400)).toEqual({ width: 105, height: 420 });
  });

  it("call a frame empty when fewer than 3 sampled pixels are visible", () => {
    const pixels = new Uint8ClampedArray(4 * 17 * 10);
    expect(nearlyEmpty(pixels)).toBe(true);
    pixels[3] = 255;
    pixels[17 * 4 + 3] = 255;
    expect(nearlyEmpty(pixels)).toBe(true);
    pixels[34 * 4 + 3] = 9;
    expect(nearlyEmpty(pixels)).toBe(false);
    // An unsampled pixel does not count.
    const other = new Uint8ClampedArray(4 * 17 * 10);
    other[4 + 3] = other[8 + 3] = other[12 + 3] = 255;
    expect(nearlyEmpty(other)).toBe(true);
  });
});
