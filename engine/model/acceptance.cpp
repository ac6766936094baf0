/*
 * Turns Lottie text or a parsed value into a LottieImport that holds either a repaired project or
 * the reason for refusal. Text is parsed first, then takes the same path as a value: the
 * acceptance test, normalizing, pruning of unused images, and a report on the result. A refusal
 * leaves project empty, so ok() is false.
 */
#include "engine/model/acceptance.h"

#include "engine/model/document.h"
#include "engine/model/json_access.h"
#include "engine/model/messages.h"
#include "engine/model/repair.h"
#include "engine/model/unsupported.h"

namespace qm::model {

bool isLottieProject(const Value& value) {
  if (!value.is_object()) return false;
  if (!value["layers"].is_array()) return false;
  if (!isFinite(value["fr"]) || !isFinite(value["op"])) return false;
  // JavaScript's "non-zero" test: a missing or non-numeric size counts as zero;
  // a size that is not a finite number cannot be laid out either.
  for (const char* side : {"w", "h"}) {
    const Value& v = value[side];
    if (!isFinite(v) || v.as_number() == 0) return false;
  }
  return true;
}

std::string importRefusalMessage() { return tr("导入失败：请选择有效的 Lottie JSON 文件"); }

LottieImport importLottieValue(const Value& value) {
  LottieImport result;
  if (!isLottieProject(value)) {
    result.notice = importRefusalMessage();
    result.detail =
        "not a Lottie animation: it needs a layers list, numeric fr and op, and a non-zero w and h";
    return result;
  }
  Value project = pruneUnusedImages(normalizeProject(value));
  // The report reads the repaired document, not the input, and has to be taken before project is
  // moved into the result.
  UnsupportedReport report = unsupportedContent(project);
  result.labels = report.labels;
  result.notice = importNotice(report);
  result.project = std::move(project);
  return result;
}

LottieImport importLottieText(std::string_view text) {
  json::ParseResult parsed = json::parse(text);
  if (!parsed.ok()) {
    // Broken text shows the same notice as a rejected document; only detail tells them apart.
    LottieImport result;
    result.notice = importRefusalMessage();
    result.detail = parsed.error->message;
    return result;
  }
  return importLottieValue(parsed.value);
}

}  // namespace qm::model
