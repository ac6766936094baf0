// GIF export of a corpus animation in the desktop program: our whole export (rendering, the
// worker, the compiled quantizer) beside gifenc alone quantizing and encoding the same frames,
// already rendered, in the same page. Prints both and ours / gifenc; goal: within 1.3x.
// Exits 1 when the build or corpus is missing or the program fails; never for a slow ratio.
//   QM_BENCH_RUNS   measured runs (default 3, after one warm-up)
import { benchSkip, median, startExportBench } from '../export-support.mjs';

const RUNS = Number(process.env.QM_BENCH_RUNS || 3);
const skip = benchSkip();
if (skip) {
  console.error(`export-gif: ${skip}`);
  process.exit(1);
}
let bench;
let exitCode = 0;
try {
  bench = await startExportBench('qm-bench-gif-', 'gif');
  await bench.measure('benchGif');
  const runs = [];
  for (let i = 0; i < RUNS; i++) runs.push(await bench.measure('benchGif'));
  const ours = median(runs.map((r) => r.ours));
  const gifenc = median(runs.map((r) => r.gifenc));
  const { frames, width, height, bytes, gifencBytes } = runs[0];
  console.log(`export-gif: ${frames} frames at ${width}x${height}`);
  console.log(`  ours (render + worker + compiled quantizer)  ${ours.toFixed(0)} ms  ${(bytes / 1024).toFixed(0)} KiB`);
  console.log(
    `  gifenc alone on the rendered frames          ${gifenc.toFixed(0)} ms  ${(gifencBytes / 1024).toFixed(0)} KiB`,
  );
  console.log(`  ratio ours / gifenc: ${(ours / gifenc).toFixed(2)}x (goal <= 1.3x)`);
} catch (error) {
  console.error(`export-gif: ${error.message}`);
  if (error.output) console.error(error.output);
  exitCode = 1;
} finally {
  await bench?.session.stop();
}
process.exit(exitCode);
