// Wall-clock milliseconds per call of `fn`: one warm-up call, then at least three calls and
// at least `seconds` of calling.
export function msPerCall(fn, seconds) {
  fn();
  let calls = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0;
  while (calls < 3 || elapsed < seconds) {
    fn();
    calls++;
    elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  }
  return (elapsed * 1000) / calls;
}
