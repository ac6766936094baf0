// The official MCP SDK client against quillmote-mcp serve on a temporary folder, with no display:
// the reference animations built through it pass the Lottie checker, the core profile is enough
// for them, files changed by someone else are reloaded, and a kill -9 in the middle of a burst of
// edits leaves every file whole.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";
import { CHECKER, connect, startHeadless } from "../../../../tests/support/headless-server.mjs";
import { REFERENCES, STARTS, makeAgent } from "../../../../tests/support/reference-animations.mjs";

const IMPORTED = "Imported successfully. Complex layers can be previewed; some properties are not editable yet";

function check(file) {
  return execFileSync(CHECKER, ["check", file], { encoding: "utf8" }).trim().split("\n");
}

// Writes a project file the way another program would: whole, renamed into place.
function put(dir, name, doc) {
  const temp = path.join(dir, `.put-${name}`);
  writeFileSync(temp, typeof doc === "string" ? doc : JSON.stringify(doc));
  renameSync(temp, path.join(dir, name));
}

async function build(client, dir, id, tools) {
  const file = `${id}.json`;
  put(dir, file, STARTS[id]);
  const agent = makeAgent(client, { projectId: file, compPath: [] }, tools);
  await agent.bare("open_project", { id: file, source: "local" });
  await REFERENCES[id](agent);
  return { file, agent };
}

describe("quillmote-mcp serve", { timeout: 120000 }, () => {
  let server;
  before(async () => {
    server = await startHeadless();
  });
  after(async () => {
    await server?.stop();
  });

  test("builds the three reference animations; the files pass the checker", async () => {
    const client = await connect(server);
    const { tools } = await client.listTools();
    assert.equal(tools.length, 76, "the full catalogue by default");
    for (const id of Object.keys(REFERENCES)) {
      const { file } = await build(client, server.dir, id);
      assert.deepEqual(check(path.join(server.dir, file)), [IMPORTED], file);
    }
    const ball = JSON.parse(readFileSync(path.join(server.dir, "ball.json"), "utf8"));
    assert.deepEqual(
      ball.layers.map((l) => l.nm),
      ["Ball", "Floor"],
    );
    const third = JSON.parse(readFileSync(path.join(server.dir, "lower-third.json"), "utf8"));
    assert.deepEqual(
      third.layers.map((l) => l.nm),
      ["Lower third"],
    );
    const logo = JSON.parse(readFileSync(path.join(server.dir, "logo.json"), "utf8"));
    const masked = logo.layers.find((l) => l.nm === "Logo");
    assert.equal(masked.masksProperties.length, 1);
    assert.equal(masked.tt, 1, "an alpha matte");
    const listed = (await client.callTool({ name: "list_projects", arguments: {} })).structuredContent;
    assert.deepEqual(listed.projects.map((p) => p.projectId).sort(), ["ball.json", "logo.json", "lower-third.json"]);
    await client.close();
  });

  test("the core profile lists at most 40 tools and is enough for the references", async () => {
    const client = await connect(server, { profile: "core" });
    const { tools } = await client.listTools();
    assert.ok(tools.length <= 40 && tools.length > 20, `${tools.length} tools`);
    const names = new Set(tools.map((t) => t.name));
    for (const id of Object.keys(REFERENCES)) {
      const { file } = await build(client, server.dir, `${id}`, names);
      assert.deepEqual(check(path.join(server.dir, file)), [IMPORTED], file);
    }
    await client.close();

    // The header says the same; an unknown profile is refused at initialize.
    const byHeader = new URL(server.url);
    const response = await fetch(byHeader, {
      method: "POST",
      headers: {
        Authorization: `Bearer ${server.token}`,
        "Content-Type": "application/json",
        Accept: "application/json, text/event-stream",
        "X-QuillMote-Profile": "core",
        "MCP-Protocol-Version": "2025-06-18",
      },
      body: JSON.stringify({
        jsonrpc: "2.0",
        id: 1,
        method: "initialize",
        params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "raw", version: "1" } },
      }),
    });
    assert.equal(response.status, 200);
    const session = response.headers.get("mcp-session-id");
    const listing = await fetch(byHeader, {
      method: "POST",
      headers: {
        Authorization: `Bearer ${server.token}`,
        "Content-Type": "application/json",
        Accept: "application/json, text/event-stream",
        "Mcp-Session-Id": session,
        "MCP-Protocol-Version": "2025-06-18",
      },
      body: JSON.stringify({ jsonrpc: "2.0", id: 2, method: "tools/list" }),
    });
    const listed = await listing.json();
    assert.equal(listed.result.tools.length, tools.length);
    const unknown = new URL(server.url);
    unknown.searchParams.set("profile", "tiny");
    await assert.rejects(connect({ ...server, url: unknown }));
  });

  test("a file edited on disk between calls is reloaded, and an edit aimed at it is refused once", async () => {
    const client = await connect(server);
    put(server.dir, "shared.json", STARTS.ball);
    const agent = makeAgent(client, { projectId: "shared.json", compPath: [] });
    await agent.bare("open_project", { id: "shared.json", source: "local" });
    await agent.call("add_shape_layer", { shape: "rect", name: "Mine", x: 100, y: 100, width: 40, height: 40 });

    const theirs = { ...STARTS.ball, nm: "Changed by hand" };
    put(server.dir, "shared.json", theirs);
    const refused = await client.callTool({
      name: "add_shape_layer",
      arguments: { ...agent.scope, shape: "rect", name: "Blind", x: 10, y: 10, width: 10, height: 10 },
    });
    assert.equal(refused.isError, true);
    assert.equal(JSON.parse(refused.content[0].text).code, "FILE_CHANGED");
    assert.deepEqual(JSON.parse(readFileSync(path.join(server.dir, "shared.json"), "utf8")), theirs);

    const state = await agent.bare("get_editor_state");
    assert.equal(state.layers.length, 0, "the reloaded file has no layers");
    await agent.call("add_shape_layer", { shape: "rect", name: "After", x: 100, y: 100, width: 40, height: 40 });
    const saved = JSON.parse(readFileSync(path.join(server.dir, "shared.json"), "utf8"));
    assert.equal(saved.nm, "Changed by hand");
    assert.deepEqual(
      saved.layers.map((l) => l.nm),
      ["After"],
    );
    await client.close();
  });

  test("kill -9 in the middle of a burst of edits leaves every file old or new, never torn", async () => {
    for (let round = 0; round < 3; round++) {
      const burst = await startHeadless();
      try {
        const files = ["a.json", "b.json", "c.json"];
        for (const f of files) put(burst.dir, f, STARTS.logo);
        const client = await connect(burst);
        const calls = [];
        for (let i = 0; i < 600; i++) {
          const projectId = files[i % 3];
          calls.push(
            client
              .callTool({
                name: "add_shape_layer",
                arguments: {
                  projectId,
                  compPath: [],
                  shape: "ellipse",
                  name: `Dot ${i}`,
                  x: i,
                  y: i,
                  width: 8,
                  height: 8,
                },
              })
              .catch(() => null),
          );
        }
        // Let some calls land, then pull the plug while the rest are being saved.
        await Promise.race([Promise.all(calls.slice(0, 10 + round * 20)), new Promise((r) => setTimeout(r, 2000))]);
        await burst.kill("SIGKILL");
        const answers = await Promise.all(calls);
        const landed = answers.filter((a) => a && !a.isError).length;
        assert.ok(landed >= 10 && landed < calls.length, `the kill came mid-burst (${landed} landed)`);
        for (const f of files) {
          const text = readFileSync(path.join(burst.dir, f), "utf8");
          const doc = JSON.parse(text);
          const names = doc.layers.map((l) => l.nm);
          assert.ok(
            names.every((n) => /^Dot \d+$/.test(n)),
            `${f}: only whole layers (${names.join(", ")})`,
          );
          assert.equal(new Set(names).size, names.length);
          assert.deepEqual(check(path.join(burst.dir, f)), [IMPORTED], f);
        }
        // Temporary files of an interrupted write are hidden and never listed as projects.
        const visible = readdirSync(burst.dir).filter((n) => !n.startsWith("."));
        assert.deepEqual(visible.sort(), files);
      } finally {
        await burst.stop();
      }
    }
  });
});
