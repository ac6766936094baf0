// Loaded with `node --import` before the conformance suite: points its `fs` import at a module
// that adds what Node 20 lacks.
import { register } from 'node:module';
register('./fs-hook.mjs', import.meta.url);
