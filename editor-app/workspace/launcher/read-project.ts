// The project file reader the launcher imports with: the one `import_animation` shares
// (.json, .lottie, images), from the files module.

export { readProjectFile } from "../../files";
