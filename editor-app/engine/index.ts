export { Engine, EngineError, createEngine, engine, loadEngine, type EngineLoadOptions } from "./engine";
