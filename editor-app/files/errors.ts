// A file the reader refuses: the message is the user-facing text, already
// translated; `key` and `args` say which catalogue text it is.
import { t } from "../i18n/catalogue";

export class FileReadError extends Error {
  readonly key: string;
  readonly args: readonly (string | number)[];
  constructor(key: string, ...args: (string | number)[]) {
    super(t(key, ...args));
    this.name = "FileReadError";
    this.key = key;
    this.args = args;
  }
}
