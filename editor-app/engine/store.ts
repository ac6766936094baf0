// The page's typed door into the engine instance. The engine holds the
// workspace, the documents and their histories; this facade calls its actions
// and answers its queries, and offers one signal per query so that a Preact
// view re-renders only when what it shows has changed.
//
// Queries are memoised twice: the engine answers from its memo while its
// revision is unchanged, and here an answer whose text is unchanged keeps its
// previous parsed object, so computed signals see the same value.
import { computed, signal, type ReadonlySignal } from "@preact/signals";
import {
  sceneQueries,
  type ActionInputs,
  type ActionResults,
  type QueryInputs,
  type QueryResults,
} from "./generated/commands";
import type { Engine } from "./engine";

export type ActionName = keyof ActionInputs;
export type QueryName = keyof QueryInputs;
export type QueryInput<N extends QueryName> = QueryInputs[N];
export type QueryResult<N extends QueryName> = QueryResults[N];

/** What every action answers beside its own result. */
export interface ActionAnswer {
  /** The instance's revision after the action. */
  revision: number;
  /** The shown composition's content revision after the action. */
  contentRevision: number;
  /** Whether any state moved; false for a change that changed nothing or a refusal. */
  changed: boolean;
  /** The notice of an expected refusal (the document is unchanged). */
  refused?: { key: string; args: string[] };
}

const SCENE_QUERIES: ReadonlySet<string> = new Set(sceneQueries);

interface Memo {
  text: string;
  value: unknown;
}

export class EngineStore {
  readonly #engine: Engine;
  readonly #revision = signal(0);
  readonly #contentRevision = signal(0);
  readonly #memo = new Map<string, Memo>();

  /** Moves whenever any engine state moved. */
  readonly revision: ReadonlySignal<number> = this.#revision;
  /** Moves when the composition being shown changed (what the renderer's scene depends on). */
  readonly contentRevision: ReadonlySignal<number> = this.#contentRevision;

  readonly state = this.watch("state");
  readonly selection = this.watch("selection");
  readonly layers = this.watch("layers");
  readonly timelineRows = this.watch("timelineRows");
  readonly workspace = this.watch("workspace");

  constructor(engine: Engine) {
    this.#engine = engine;
    this.#sync();
  }

  /** Runs an action; throws EngineError for bad input. */
  act<N extends ActionName>(name: N, input: ActionInputs[N]): ActionResults[N] & ActionAnswer {
    const answer = JSON.parse(this.#engine.call(name, JSON.stringify(input))) as ActionResults[N] & ActionAnswer;
    this.#revision.value = answer.revision;
    this.#contentRevision.value = answer.contentRevision;
    return answer;
  }

  /** Answers a query from the current state. */
  query<N extends QueryName>(
    name: N,
    ...input: Record<string, never> extends QueryInputs[N] ? [QueryInputs[N]?] : [QueryInputs[N]]
  ): QueryResults[N] {
    return this.#read(name, input[0] ?? {}) as QueryResults[N];
  }

  /**
   * A query's answer as JSON text, unparsed and not memoised: for the renderer's
   * scene and for documents on their way to storage or a file, which would
   * otherwise be kept twice (as text and parsed) for every document.
   */
  text(
    name:
      | "scene"
      | "slotScene"
      | "dragPartScene"
      | "draftBase"
      | "draftChange"
      | "documentText"
      | "exportText"
      | "documentRecord"
      | "storageRecord"
      | "imageData"
      | "svgProject",
    input: Record<string, unknown> = {},
  ): string {
    return this.#engine.call(name, JSON.stringify(input));
  }

  /** A signal over a query, recomputed when the revision it depends on moves. */
  watch<N extends QueryName>(name: N, input?: QueryInputs[N]): ReadonlySignal<QueryResults[N]> {
    const depends = SCENE_QUERIES.has(name) ? this.#contentRevision : this.#revision;
    return computed(() => {
      depends.value;
      return this.#read(name, input ?? {}) as QueryResults[N];
    });
  }

  #read(name: string, input: unknown): unknown {
    const inputText = JSON.stringify(input);
    const key = `${name} ${inputText}`;
    const text = this.#engine.call(name, inputText);
    const memo = this.#memo.get(key);
    if (memo?.text === text) return memo.value;
    const value = JSON.parse(text) as unknown;
    this.#memo.set(key, { text, value });
    return value;
  }

  #sync(): void {
    const { revision, contentRevision } = JSON.parse(this.#engine.call("revisions")) as {
      revision: number;
      contentRevision: number;
    };
    this.#revision.value = revision;
    this.#contentRevision.value = contentRevision;
  }
}
