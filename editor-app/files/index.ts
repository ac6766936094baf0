// Files in and out: .lottie packages and the project file reader.
export { readDotLottie, type PackagedAnimation } from "./dotlottie/read";
export { writeDotLottie } from "./dotlottie/write";
export { FileReadError } from "./errors";
export { isPackageFile, readProjectFile, type ImportResult, type ReaderContext } from "./project-file-reader";
export { packageCommands } from "./package-commands";
