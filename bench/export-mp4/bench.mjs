// MP4 export of a corpus animation in the desktop program: frames per second of our whole
// export (rendering, WebCodecs H.264, muxing) beside rendering alone (the player's setFrame
// and the buffer read) on the same frames. Prints both rates and export / rendering.
// Exits 1 when the build or corpus is missing, the program fails or this web view cannot
// encode H.264; never for a slow ratio.
//   QM_BENCH_RUNS   measured runs (default 3, after one warm-up)
import { benchSkip, median, startExportBench } from '../export-support.mjs';

const RUNS = Number(process.env.QM_BENCH_RUNS || 3);
const skip = benchSkip();
if (skip) {
  console.error(`export-mp4: ${skip}`);
  process.exit(1);
}
let bench;
let exitCode = 0;
try {
  bench = await startExportBench('qm-bench-mp4-', 'mp4');
  await bench.measure('benchMp4');
  const runs = [];
  for (let i = 0; i < RUNS; i++) runs.push(await bench.measure('benchMp4'));
  const { frames, width, height } = runs[0];
  const exportFps = frames / (median(runs.map((r) => r.ours)) / 1000);
  const renderFps = frames / (median(runs.map((r) => r.render)) / 1000);
  console.log(`export-mp4: ${frames} frames at ${width}x${height}`);
  console.log(`  MP4 export       ${exportFps.toFixed(1)} frames/s`);
  console.log(`  rendering alone  ${renderFps.toFixed(1)} frames/s`);
  console.log(`  ratio export / rendering: ${(exportFps / renderFps).toFixed(2)}`);
} catch (error) {
  console.error(`export-mp4: ${error.message}`);
  if (error.output) console.error(error.output);
  exitCode = 1;
} finally {
  await bench?.session.stop();
}
process.exit(exitCode);
