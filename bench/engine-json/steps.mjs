// What the benchmark measures: each step is one engine command beside the
// same work done in plain JavaScript. Later steps (repair on load...) are
// added here with their JavaScript reference.
import { normalizeProject } from './repair.mjs';

export const steps = [
  {
    name: 'parse + write',
    command: 'json.roundtrip',
    reference: (text) => JSON.stringify(JSON.parse(text)),
  },
  {
    name: 'parse + write two-space',
    command: 'json.pretty',
    reference: (text) => JSON.stringify(JSON.parse(text), null, 2),
  },
  {
    name: 'parse + repair + write',
    command: 'model.normalizeProject',
    reference: (text) => JSON.stringify(normalizeProject(JSON.parse(text))),
  },
];
