/*
 * Checks an import request and returns the facts needed to carry it out; no file is converted and
 * no layer is edited here. The image and SVG tools first require a usable editor, and replacing an
 * image also requires an image layer before its payload is looked at. An animation import can go
 * to the launcher as well, so it judges the file name and payload fields first and the workspace
 * after.
 */
#include "engine/agent/project_imports.h"

#include <cctype>

#include "engine/agent/file_payload.h"
#include "engine/agent/kinds.h"
#include "engine/core/instance.h"
#include "engine/model/json_access.h"
#include "engine/model/layers.h"

namespace qm::agent {

namespace {

ToolOutcome failed(const Error& e) { return toolError(e.code, e.message); }

std::string trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// Only s is lowered, so end must be given in lower case: "Clip.JSON" matches ".json", but nothing
// matches ".JSON".
bool endsWithNoCase(std::string_view s, std::string_view end) {
  if (s.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - end.size() + i])) != end[i])
      return false;
  return true;
}

}  // namespace

ToolOutcome addImagePart(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  std::string type;
  if (auto e = checkImageDataUrl(input["dataUrl"].as_string(), type)) return failed(*e);
  const Value& view = in.view();
  // Each axis falls back to the centre on its own: with a width of 512 and only y given, x is 256.
  double x = input.contains("x") ? input["x"].as_number() : model::numberOr(view["w"], 0) / 2;
  double y = input.contains("y") ? input["y"].as_number() : model::numberOr(view["h"], 0) / 2;
  return ToolOutcome::ok(Value::object({{"mediaType", Value(type)},
                                        {"fileName", Value(trimmed(input["fileName"].as_string()))},
                                        {"x", x},
                                        {"y", y}}));
}

ToolOutcome replaceImagePart(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  LayerLookup l = lookupLayer(in, input["layerId"].as_number(), true);
  if (l.error) return failed(*l.error);
  if (model::layerKind(*l.layer) != model::kImage || !(*l.layer)["refId"].is_string())
    return toolError("UNSUPPORTED_LAYER", "Choose an image layer.");
  std::string type;
  if (auto e = checkImageDataUrl(input["dataUrl"].as_string(), type)) return failed(*e);
  return ToolOutcome::ok(Value::object(
      {{"mediaType", Value(type)}, {"fileName", Value(trimmed(input["fileName"].as_string()))}}));
}

ToolOutcome importSvgPart(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  return ToolOutcome::ok(
      Value::object({{"fileName", Value(trimmed(input["fileName"].as_string()))}}));
}

ToolOutcome importAnimationPart(Instance& in, const Value& input) {
  std::string name = trimmed(input["fileName"].as_string());
  bool lottie = endsWithNoCase(name, ".lottie");
  bool json = endsWithNoCase(name, ".json");
  // The two contains results are equal when both payloads or neither are given, so exactly one is
  // accepted. clip.json may come as json or base64, clip.lottie only as base64.
  if ((!lottie && !json) || input.contains("json") == input.contains("base64") ||
      (lottie && input.contains("json")))
    return toolError("INVALID_FILE",
                     "Use a .json or .lottie file name. Supply json for a JSON file or base64 for "
                     "either format.");
  // With the launcher shown, no editor check runs and editor is false in the result.
  bool editor = !in.state.launcherShown && in.workspaceReady && in.activeDocument();
  if (editor) {
    if (auto e = resolveEditor(in, nullptr, true)) return failed(*e);
  } else if (!in.state.launcherShown) {
    return toolError("PROJECT_NOT_READY", "Wait for the project launcher or editor to open.");
  }
  if (const Value* b64 = input.find("base64"))
    if (auto e = checkBase64Payload(b64->as_string())) return failed(*e);
  // Without json this reads an empty string and passes. The limit counts bytes, not characters.
  if (input["json"].as_string().size() > kMaxFileBytes)
    return toolError("INVALID_FILE", "The project file must contain at most 15 MB.");
  // The type follows the file name and not the payload field, so a .json file sent as base64 is
  // still application/json.
  return ToolOutcome::ok(
      Value::object({{"fileName", Value(name)},
                     {"type", Value(lottie ? "application/zip" : "application/json")},
                     {"editor", editor}}));
}

}  // namespace qm::agent
