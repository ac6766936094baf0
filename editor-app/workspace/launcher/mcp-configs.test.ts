// The agent dialog's configuration texts: each carries the running server's real token, and
// none is shown while the server is stopped or has no token.
import { describe, expect, it } from "vitest";
import {
  commandConfig,
  configBlocks,
  CORE_PROFILE,
  jsonConfig,
  readProbe,
  readStatus,
  tomlConfig,
} from "./mcp-configs";

const URL = "http://127.0.0.1:17845/mcp";
const TOKEN = "0123456789abcdef0123456789abcdef";

describe("configurations", () => {
  it("are the JSON block with two-space indentation, TOML and a command line", () => {
    expect(jsonConfig(URL, TOKEN)).toBe(
      `{\n  "mcpServers": {\n    "quillmote": {\n      "url": "${URL}",\n      "headers": {\n        "Authorization": "Bearer ${TOKEN}"\n      }\n    }\n  }\n}`,
    );
    expect(tomlConfig(URL, TOKEN)).toBe(
      `[mcp_servers.quillmote]\nurl = "${URL}"\nhttp_headers = { Authorization = "Bearer ${TOKEN}" }`,
    );
    expect(commandConfig(URL, TOKEN)).toBe(
      `mcp add --transport http quillmote '${URL}' --header 'Authorization: Bearer ${TOKEN}'`,
    );
    // A quote in a value cannot end the shell word.
    expect(commandConfig("http://x/'a", "t")).toContain(`'http://x/'\\''a'`);
  });

  it.each([
    [{ running: true, url: URL, token: TOKEN, command: null, error: null }, 3],
    [{ running: false, url: URL, token: null, command: null, error: null }, 0],
    [{ running: true, url: URL, token: "", command: null, error: null }, 0],
    [{ running: false, url: URL, token: TOKEN, command: null, error: "bind failed" }, 0],
  ])("status %j shows %i blocks", (raw, count) => {
    const blocks = configBlocks(readStatus(raw));
    expect(blocks).toHaveLength(count);
    for (const block of blocks) expect(block.text).toContain(TOKEN);
  });

  it("ask for the core tool list in the address when the profile is chosen", () => {
    const status = readStatus({ running: true, url: URL, token: TOKEN });
    const blocks = configBlocks(status, CORE_PROFILE);
    expect(blocks).toHaveLength(3);
    for (const block of blocks) {
      expect(block.text).toContain(`${URL}?profile=core`);
      expect(block.text).toContain(TOKEN);
    }
    expect(configBlocks(status).every((block) => !block.text.includes("profile"))).toBe(true);
  });

  it("read only well-formed statuses and reports", () => {
    expect(readStatus({ running: "yes", url: URL })).toBeNull();
    expect(readStatus(null)).toBeNull();
    expect(readProbe({ ok: true, tools: ["a", 1, "b"], toolCount: 2 })).toMatchObject({
      ok: true,
      tools: ["a", "b"],
      toolCount: 2,
    });
    expect(readProbe({})).toBeNull();
  });
});
