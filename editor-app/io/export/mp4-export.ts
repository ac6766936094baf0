// The MP4 export: H.264 through WebCodecs, muxed by mediabunny into an in-memory file with
// its index at the front. The level in the codec string follows the size and rate (the
// engine's plan), the encoder queue is held at four frames, and a key frame starts every
// second. In this web view the first media call must be canPlayType: probing the encoder
// first takes the web process down. AV1 is never offered (it crashes when encoding).
import { BufferTarget, EncodedPacket, EncodedVideoPacketSource, Mp4OutputFormat, Output } from "mediabunny";
import { ExportCancelled, ExportError, throwIfCancelled } from "./export-error";
import type { RenderJob } from "./export-plan";
import { ExportRenderer, parseBackground } from "./export-renderer";

const MAX_QUEUED = 4;
let mediaTouched = false;

/** Touches the media stack the safe way before any encoder call. */
export function touchMedia(): void {
  if (mediaTouched) return;
  mediaTouched = true;
  document.createElement("video").canPlayType('video/mp4; codecs="avc1.640028"');
}

/** Whether this page can encode H.264 with `config`; false without WebCodecs. */
export async function h264Supported(config: VideoEncoderConfig): Promise<boolean> {
  touchMedia();
  if (typeof VideoEncoder === "undefined" || typeof VideoFrame === "undefined") return false;
  try {
    return (await VideoEncoder.isConfigSupported(config)).supported === true;
  } catch {
    return false;
  }
}

export async function exportMp4(job: RenderJob): Promise<Blob> {
  const { plan } = job;
  touchMedia();
  if (typeof VideoEncoder === "undefined" || typeof VideoFrame === "undefined")
    throw new ExportError("当前浏览器不支持 WebCodecs，无法导出 MP4");
  const config: VideoEncoderConfig = {
    codec: plan.codec ?? "avc1.640028",
    width: plan.width,
    height: plan.height,
    bitrate: plan.bitrate,
    framerate: plan.fps,
    avc: { format: "avc" },
  };
  if (!(await h264Supported(config))) throw new ExportError("当前浏览器不支持 WebCodecs，无法导出 MP4");
  throwIfCancelled(job.signal);

  // MP4 has no transparency: always over the background.
  const renderer = await ExportRenderer.create(job.sceneText, plan, parseBackground(job.background), job.textOverlay);
  const target = new BufferTarget();
  const output = new Output({ format: new Mp4OutputFormat({ fastStart: "in-memory" }), target });
  const source = new EncodedVideoPacketSource("avc");
  output.addVideoTrack(source, { frameRate: plan.fps });
  let failure: Error | null = null;
  let muxing: Promise<void> = Promise.resolve();
  let dequeued: (() => void) | null = null;
  const encoder = new VideoEncoder({
    output: (chunk, meta) => {
      const packet = EncodedPacket.fromEncodedChunk(chunk);
      muxing = muxing
        .then(() => source.add(packet, meta))
        .catch((error) => {
          failure ??= error instanceof Error ? error : new Error(String(error));
        });
    },
    error: (error) => {
      failure ??= error;
      dequeued?.();
    },
  });
  encoder.addEventListener("dequeue", () => dequeued?.());
  const cancel = () => dequeued?.();
  job.signal?.addEventListener("abort", cancel);
  let finished = false;
  try {
    encoder.configure(config);
    await output.start();
    const duration = plan.frameMicros ?? Math.round(1_000_000 / plan.fps);
    const keyInterval = plan.keyInterval ?? Math.max(1, Math.round(plan.fps));
    for (let i = 0; i < plan.frames.length; i++) {
      throwIfCancelled(job.signal);
      if (failure) throw failure;
      while (encoder.encodeQueueSize >= MAX_QUEUED && !failure && !job.signal?.aborted) {
        await new Promise<void>((resolve) => {
          dequeued = resolve;
          // The event is not sent by every implementation: look again soon in any case.
          setTimeout(resolve, 5);
        });
        dequeued = null;
      }
      throwIfCancelled(job.signal);
      if (failure) throw failure;
      const pixels = await renderer.renderAt(i, plan.frames[i]);
      const frame = new VideoFrame(pixels, {
        format: "RGBA",
        codedWidth: plan.width,
        codedHeight: plan.height,
        timestamp: i * duration,
        duration,
      });
      try {
        encoder.encode(frame, { keyFrame: i % keyInterval === 0 });
      } finally {
        frame.close();
      }
      job.onProgress?.((i + 1) / plan.frames.length);
    }
    await encoder.flush();
    await muxing;
    if (failure) throw failure;
    throwIfCancelled(job.signal);
    await output.finalize();
    finished = true;
    if (!target.buffer) throw new ExportError("MP4 封装失败");
    return new Blob([target.buffer], { type: "video/mp4" });
  } catch (error) {
    if (job.signal?.aborted) throw new ExportCancelled();
    if (error instanceof ExportError || error instanceof ExportCancelled) throw error;
    throw new ExportError("{0}", [error instanceof Error ? error.message : String(error)]);
  } finally {
    job.signal?.removeEventListener("abort", cancel);
    if (encoder.state !== "closed") encoder.close();
    if (!finished) await output.cancel().catch(() => {});
    renderer.destroy();
  }
}
