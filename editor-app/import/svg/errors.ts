// The two structural failures of an SVG import, and the refusals of untrusted input that
// would otherwise exhaust the page. `key` is the catalogue key; the message is its text.
import { t } from "../../i18n/catalogue";

export const IMPORT_FAILED = "导入失败";
export const NO_CONTENT = "SVG 中没有可导入的内容";
export const TOO_LARGE = "图片超过 15 MB，请先压缩后再导入";
export const ENTITIES_REFUSED = "SVG 声明了实体，出于安全原因无法导入";
export const USE_FAN_OUT = "SVG 中 use 引用展开的元素过多（超过 {0} 个）";

export class SvgImportError extends Error {
  readonly key: string;
  readonly args: string[];
  constructor(key: string, args: string[] = []) {
    super(t(key, ...args));
    this.name = "SvgImportError";
    this.key = key;
    this.args = args;
  }
}
