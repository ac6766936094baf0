// An export failure the user reads: a catalogue key with its values (an error from below, such
// as the encoder's or the host's own sentence, goes in as a value of "{0}").
export class ExportError extends Error {
  override readonly name = "ExportError";
  readonly key: string;
  readonly args: string[];
  constructor(key: string, args: string[] = []) {
    super(args.length ? `${key} ${args.join(" ")}` : key);
    this.key = key;
    this.args = args;
  }
}

/** A cancelled export: nothing is written and nothing is reported. */
export class ExportCancelled extends Error {
  override readonly name = "ExportCancelled";
  constructor() {
    super("The export was cancelled.");
  }
}

export function throwIfCancelled(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw new ExportCancelled();
}
