// Ticks every 16 ms from a worker: timers in a worker keep their pace while the window is
// hidden or throttled, so exports keep going.
const INTERVAL_MS = 16;
let timer: ReturnType<typeof setInterval> | null = null;

self.onmessage = (event: MessageEvent<"start" | "stop">) => {
  if (event.data === "start" && timer === null) {
    self.postMessage("tick");
    timer = setInterval(() => self.postMessage("tick"), INTERVAL_MS);
  } else if (event.data === "stop" && timer !== null) {
    clearInterval(timer);
    timer = null;
  }
};
