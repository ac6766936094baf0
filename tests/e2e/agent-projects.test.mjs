// An agent makes a project from nothing and takes it through the account's cloud with the
// official MCP SDK client against the running program and the local account service: a new
// animation, an image and SVG shapes in it, saved to the cloud, closed, and opened again from
// the cloud. The document that comes back is the one that was saved.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { signInSkip } from './support/account-service.mjs';
import { connectAgent, startSignedIn } from './support/signed-in.mjs';

// A 2 x 1 PNG: one red pixel, one blue.
const PNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAADklEQVR4nGP4z8AAQv8BD/kD/YURmXYAAAAASUVORK5CYII=';
const SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50" viewBox="0 0 100 50">' +
  '<rect x="5" y="5" width="40" height="40" fill="#2a9d8f"/><circle cx="75" cy="25" r="20" fill="#e76f51"/></svg>';

describe('an agent takes a new project through the cloud', { skip: signInSkip, timeout: 300000 }, () => {
  let session, client, status;

  const page = (script) => session.app.eval(`const { store } = window.__QM_WORKSPACE__; ${script}`);
  async function call(name, args = {}) {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.isError, false, `${name}: ${JSON.stringify(result.content)}`);
    return result.structuredContent;
  }

  before(async () => {
    session = await startSignedIn('qm-projects-', { name: 'Grace Hopper', email: 'grace@example.com' });
    status = session.status;
    if (!status.running) return;
    client = await connectAgent(session, 'e2e-projects-agent');
  });
  after(async () => {
    await session?.stop();
  });

  test('new_animation, add_image_layer, import_svg, save_project_to_cloud, close_project, open_project', async (t) => {
    if (!status.running) return t.skip(`the agent server is not running: ${status.error}`);
    const start = await call('get_editor_state');
    // From the launcher no project is open; an editor already showing a project is asked for another.
    const created = await call('new_animation', {
      name: 'Cloud trip',
      width: 640,
      height: 360,
      fps: 30,
      durationSec: 2,
      ...(start.status === 'launcher' ? {} : { createAnother: true }),
    });
    assert.equal(created.status, 'editor');
    assert.deepEqual(
      [created.name, created.width, created.height, created.fps, created.outFrame],
      ['Cloud trip', 640, 360, 30, 60],
    );
    const scope = { projectId: created.projectId, compPath: created.compPath };

    const image = await call('add_image_layer', { ...scope, fileName: 'pixels.png', dataUrl: PNG });
    assert.deepEqual([image.width, image.height], [2, 1]);
    const svg = await call('import_svg', { ...scope, fileName: 'shapes.svg', svg: SVG });
    assert.equal(svg.partial, false);
    assert.equal(svg.layerIds.length >= 1, true, 'the SVG made layers');
    assert.deepEqual([svg.projectId, svg.compPath], [scope.projectId, scope.compPath]);
    const saved = await page(`return store.text('documentText', { id: ${JSON.stringify(scope.projectId)} })`);
    assert.equal(JSON.parse(saved).layers.length, 1 + svg.layerIds.length, 'the image and the SVG layers');

    const upload = await call('save_project_to_cloud', { projectId: scope.projectId });
    assert.equal(upload.version, 1);
    assert.equal(upload.localLinkSaved, true);
    const listed = await call('list_cloud_projects');
    assert.ok(listed.projects.some((p) => p.cloudProjectId === upload.cloudProjectId && p.name === 'Cloud trip'));

    const closed = await call('close_project', { projectId: scope.projectId });
    assert.equal(closed.kept, true);
    const projects = await call('list_projects');
    const kept = projects.projects.find((p) => p.projectId === scope.projectId);
    assert.deepEqual([kept.open, kept.syncState, kept.cloudProjectId], [false, 'cloud', upload.cloudProjectId]);

    const opened = await call('open_project', { id: upload.cloudProjectId, source: 'cloud' });
    assert.equal(opened.name, 'Cloud trip');
    assert.deepEqual(opened.compPath, []);
    const back = await page(`return store.text('documentText', { id: ${JSON.stringify(opened.projectId)} })`);
    assert.deepEqual(JSON.parse(back), JSON.parse(saved));
  });
});
