export { Engine, EngineError, createEngine, engine, loadEngine, type EngineLoadOptions } from "./engine";
export {
  EngineStore,
  type ActionAnswer,
  type ActionName,
  type QueryInput,
  type QueryName,
  type QueryResult,
} from "./store";
export type * from "./views";
