// The reference animations an agent builds with the tools: a bouncing ball, a lower third and a
// masked logo reveal, as scripted calls. The same scripts drive the headless server, the desktop
// program and the benchmark, so their documents can be compared byte for byte.
//
// Each script takes an `agent` with `call(name, args)` (merges the current scope into args,
// returns the structured result and throws on an error result) and `scope`, which the lower
// third changes when it enters and leaves its precomposition.

/** The empty documents the scripts start from, by project. */
export const STARTS = {
  ball: { v: '5.7.0', nm: 'Agent scene', fr: 30, ip: 0, op: 90, w: 512, h: 512, ddd: 0, assets: [], layers: [] },
  'lower-third': {
    v: '5.7.0',
    nm: 'Lower third',
    fr: 30,
    ip: 0,
    op: 90,
    w: 512,
    h: 512,
    ddd: 0,
    assets: [],
    layers: [],
  },
  logo: { v: '5.7.0', nm: 'Logo reveal', fr: 30, ip: 0, op: 60, w: 400, h: 400, ddd: 0, assets: [], layers: [] },
};

const BALL = { x: 400, top: 100, bottom: 452, colour: '#e8412c' };

export async function bouncingBall(agent) {
  await agent.call('add_shape_layer', {
    shape: 'rect',
    name: 'Floor',
    x: 256,
    y: 502,
    width: 512,
    height: 20,
    color: '#333333',
  });
  const { layerId: ball } = await agent.call('add_shape_layer', {
    shape: 'ellipse',
    name: 'Ball',
    x: BALL.x,
    y: BALL.top,
    width: 80,
    height: 80,
    color: BALL.colour,
  });
  await agent.call('add_keyframes', {
    layerId: ball,
    property: 'position',
    keys: [
      { frame: 60, value: [BALL.x, BALL.top] },
      { frame: 0, value: [BALL.x, BALL.top], easing: 'easeIn' },
      { frame: 30, value: [BALL.x, BALL.bottom], easing: 'easeOut' },
    ],
  });
  await agent.call('ease_keyframes', { keys: [{ layerId: ball, track: 'p', frame: 30 }], direction: 'both' });
  await agent.call('move_keyframes', { keys: [{ layerId: ball, track: 'p', frame: 60 }], offset: 4 });
  return agent.call('get_layer_detail', { layerId: ball });
}

export async function lowerThird(agent) {
  const { layerId: bar } = await agent.call('add_shape_layer', {
    shape: 'rect',
    name: 'Bar',
    x: 150,
    y: 390,
    width: 260,
    height: 60,
    color: '#2a5bd7',
    cornerRadius: 8,
  });
  const { layerId: title } = await agent.call('add_text_layer', {
    text: 'Ada Lovelace',
    name: 'Title',
    x: 36,
    y: 392,
    fontSize: 28,
    color: '#ffffff',
  });
  const { layerId: subtitle } = await agent.call('add_text_layer', {
    text: 'Mathematician',
    name: 'Subtitle',
    x: 36,
    y: 412,
    fontSize: 14,
    color: '#dde6ff',
  });
  const { layerId: group } = await agent.call('group_layers', {
    layerIds: [bar, title, subtitle],
    name: 'Lower third',
  });
  const start = (await agent.call('get_layer_detail', { layerId: group, frame: 0 })).properties.position.value;
  await agent.call('add_keyframes', {
    layerId: group,
    property: 'position',
    keys: [
      { frame: 0, value: [start[0] - 320, start[1]], easing: 'easeOut' },
      { frame: 15, value: [start[0], start[1]] },
    ],
  });
  const pre = await agent.call('precompose_layers', { layerIds: [group, bar, title, subtitle], name: 'Lower third' });
  const entered = await agent.call('enter_precomp', { layerId: pre.layerId });
  agent.scope = { projectId: entered.projectId, compPath: entered.compPath };
  await agent.call('update_layer', { layerId: title, text: 'Ada Lovelace, 1815' });
  const exited = await agent.call('exit_precomp');
  agent.scope = { projectId: exited.projectId, compPath: [] };
  return pre;
}

const LOGO = [
  { x: 200, y: 70, inTangent: [-40, 50], outTangent: [40, 50] },
  { x: 330, y: 200, inTangent: [-50, -40], outTangent: [-50, 40] },
  { x: 200, y: 330, inTangent: [40, -50], outTangent: [-40, -50] },
  { x: 70, y: 200, inTangent: [50, 40], outTangent: [50, -40] },
];

export async function logoReveal(agent) {
  const { layerId: logo } = await agent.call('add_pen_path', {
    name: 'Logo',
    points: LOGO,
    closed: true,
    color: '#ff8800',
  });
  await agent.call('set_layer_gradient', {
    layerId: logo,
    target: 'fill',
    kind: 'radial',
    stops: [
      { offset: 0, color: '#ffd400' },
      { offset: 1, color: '#e83a30' },
    ],
  });
  const trim = await agent.call('add_shape_effect', {
    layerId: logo,
    kind: 'trimPaths',
    settings: { start: 0, end: 0 },
  });
  await agent.call('update_shape_effect', {
    layerId: logo,
    effectPath: trim.effectPath,
    frame: 0,
    settings: { end: 0 },
  });
  await agent.call('update_shape_effect', {
    layerId: logo,
    effectPath: trim.effectPath,
    frame: 40,
    settings: { end: 100 },
  });
  await agent.call('add_layer_mask', {
    layerId: logo,
    outline: { shape: 'ellipse', x: 200, y: 200, width: 300, height: 300 },
    mode: 'add',
  });
  const { layerId: reveal } = await agent.call('add_shape_layer', {
    shape: 'rect',
    name: 'Reveal',
    x: 200,
    y: 200,
    width: 360,
    height: 360,
    color: '#000000',
  });
  await agent.call('set_track_matte', { layerId: logo, sourceLayerId: reveal, mode: 'alpha' });
  await agent.call('add_layer_effect', {
    layerId: logo,
    kind: 'dropShadow',
    settings: { color: '#000000', opacity: 50, angle: 135, distance: 8, softness: 12 },
  });
  return agent.call('get_layer_detail', { layerId: logo });
}

export const REFERENCES = { ball: bouncingBall, 'lower-third': lowerThird, logo: logoReveal };

/**
 * An agent over an MCP SDK client. `tools`, when given, is the set of tool names the client
 * listed: calling any other tool fails, so a profile's list is shown to be enough.
 */
export function makeAgent(client, scope, tools) {
  const agent = {
    scope,
    used: new Set(),
    /** A call in the current scope. */
    call(name, args = {}) {
      return agent.bare(name, { ...agent.scope, ...args });
    },
    /** A call without scope fields (the project tools take none). */
    async bare(name, args = {}) {
      if (tools && !tools.has(name)) throw new Error(`${name} is not in the listed tools`);
      agent.used.add(name);
      const result = await client.callTool({ name, arguments: args });
      if (result.isError) throw new Error(`${name}: ${result.content?.[0]?.text}`);
      return result.structuredContent;
    },
  };
  return agent;
}
