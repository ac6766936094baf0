// set_text_style and set_precomp_time: a text layer's font and paragraph
// style, and a precomposition instance's stretch and time remapping.
#include <algorithm>
#include <cmath>

#include "engine/agent/appearance_tools.h"
#include "engine/agent/edit_target.h"
#include "engine/agent/kinds.h"
#include "engine/agent/layer_detail.h"
#include "engine/core/instance.h"
#include "engine/model/colors.h"
#include "engine/model/fonts.h"
#include "engine/model/json_access.h"
#include "engine/model/keyframes.h"
#include "engine/model/text_keys.h"

namespace qm::agent {

namespace {

// This list decides whether a call has anything to do. A field handled in styledDocument but
// missing here would be refused when it is sent alone.
constexpr const char* kStyleFields[] = {"fontFamily", "lineHeight", "letterSpacing", "align",
                                        "fontWeight", "italic",     "strokeColor",   "strokeWidth"};

std::string trimmed(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The style edit on one text document; `view` gains the font record when a
// font field asks for one that is not registered yet.
Value styledDocument(const Instance& in, Value& view, Value doc, const Value& input) {
  // A font is registered by family, weight and italic together, so changing one needs the other
  // two. A call with just fontWeight 700 takes family and italic from the current style.
  if (input.contains("fontFamily") || input.contains("fontWeight") || input.contains("italic")) {
    Value current = textStyleSummary(in, doc);
    model::FontRequest request;
    request.family = input.contains("fontFamily") ? trimmed(input["fontFamily"].as_string())
                                                  : trimmed(current["family"].as_string());
    request.weight =
        static_cast<int>(input.contains("fontWeight") ? input["fontWeight"].as_number()
                                                      : current["weight"].as_number(400));
    request.italic =
        input.contains("italic") ? input["italic"].as_bool() : current["italic"].as_bool();
    model::RegisteredFont font = model::registerFont(view, request);
    // The caller's project is replaced with the one that holds the font record, and the document
    // then refers to that font by fName. Both must be stored together, or the text would name an
    // unregistered font.
    view = font.project;
    doc = doc.set("f", font.fName);
  }
  if (const Value* lh = input.find("lineHeight")) doc = doc.set("lh", *lh);
  // A document that already has a numeric ls keeps using it, and the value is stored as given.
  // Otherwise it becomes tracking: a spacing of 2 at size 40 gives 2 / 40 * 1000 = 50.
  if (const Value* spacing = input.find("letterSpacing")) {
    // Tracking is in thousandths of the font size; the size was checked above 0.
    if (doc["ls"].is_number())
      doc = doc.set("ls", *spacing);
    else
      doc = doc.set("tr", spacing->as_number() / doc["s"].as_number() * 1000);
  }
  if (const Value* align = input.find("align")) {
    std::string_view a = align->as_string();
    // Lottie's codes are 0 for left, 1 for right and 2 for centre, so centre is not the middle
    // number.
    doc = doc.set("j", a == "right" ? 1 : a == "center" ? 2 : 0);
  }
  if (const Value* colour = input.find("strokeColor")) {
    std::vector<double> previous = model::numbersOf(doc["sc"]);
    // A colour that cannot be parsed leaves sc as it was, and the other fields are still applied.
    if (auto c = model::colorFromHex(colour->as_string(), previous))
      doc = doc.set("sc", model::numberList(*c));
  }
  if (const Value* width = input.find("strokeWidth")) doc = doc.set("sw", *width);
  return doc;
}

}  // namespace

ToolOutcome setTextStyle(Instance& in, const Value& input) {
  EditTarget t;
  if (auto e = startLayerEdit(in, input, t)) return failed(*e);
  bool any = false;
  for (const char* f : kStyleFields) any = any || input.contains(f);
  if (!any) return invalidInput("Supply a text style to update.");
  if (model::numberOr((*t.layer)["ty"], -1) != 5)
    return toolError("UNSUPPORTED_LAYER", "Choose a text layer.");
  if (auto e = checkFrame(in, t.at.frame)) return failed(*e);
  auto index = in.layerIndex(t.id);
  // The callback can only decline by returning nullopt, so this flag carries the reason out to the
  // error below.
  bool missing = false;
  Value edited;
  in.change([&](const Value& view) -> std::optional<Value> {
    auto w = model::writableTextDoc(view["layers"][*index], t.at.frame);
    // A size of 0 (or none) is no document the editor can lay out or measure
    // spacing against.
    if (!w || !model::isValidTextDocument(w->document)) {
      missing = true;
      return std::nullopt;
    }
    // styledDocument may add a font to next, so the layer is written into next and not into view.
    // Building on view would drop that font record.
    Value next = view;
    edited = styledDocument(in, next, w->document, input);
    Value layer = model::storeTextDoc(w->layer, w->keyIndex, edited);
    return next.set("layers", next["layers"].set(*index, std::move(layer)));
  });
  if (missing)
    return toolError("UNSUPPORTED_PROPERTY", "This layer does not have an editable text document.");
  return ToolOutcome::ok(withScope(in, {{Value("layerId"), Value(static_cast<double>(t.id))},
                                        {Value("frame"), Value(t.at.frame)},
                                        {Value("style"), textStyleSummary(in, edited)}}));
}

ToolOutcome setPrecompTime(Instance& in, const Value& input) {
  EditTarget t;
  if (auto e = startLayerEdit(in, input, t)) return failed(*e);
  if (model::numberOr((*t.layer)["ty"], -1) != 0)
    return toolError("UNSUPPORTED_LAYER", "Choose a precomposition instance.");
  const Value* stretch = input.find("stretch");
  const Value* enabled = input.find("remapEnabled");
  const Value* seconds = input.find("remapSeconds");
  if (!stretch && !enabled && !seconds) return invalidInput("Supply stretch or a remap setting.");
  // Turning remapping off removes the property, so a value sent in the same call would have
  // nowhere to go.
  if (enabled && !enabled->as_bool() && seconds)
    return invalidInput("Disable remapping without a remap value.");
  if (auto e = checkFrame(in, t.at.frame)) return failed(*e);
  double fps = model::numberOr(in.view()["fr"], 0);
  std::optional<Error> refused;
  in.changeLayer(t.id, [&](const Value& layer) -> std::optional<Value> {
    Value next = layer;
    if (stretch) next = next.set("sr", *stretch);
    // The stretch set just above is kept, so one call can change the stretch and remove the
    // remapping.
    if (enabled && !enabled->as_bool()) return next.erase("tm");
    // Remapping that already exists is not reset by remapEnabled. A new one starts at the given
    // seconds or at the frame's own time: frame 48 at 24 fps gives 2. A negative frame or a
    // missing frame rate gives 0.
    if (!next.contains("tm") && (enabled || seconds)) {
      double start =
          seconds ? seconds->as_number() : std::max(0.0, fps > 0 ? t.at.frame / fps : 0.0);
      next = next.set("tm", model::staticProp(Value(start)));
    }
    if (seconds) {
      refused = writeLayerProperty(next, "tm", {seconds->as_number()}, t.at, "time remapping");
      // Returning nullopt drops the whole edit, including a stretch already set on next.
      if (refused) return std::nullopt;
    }
    return next;
  });
  if (refused) return failed(*refused);
  // The layer is looked up again because t.layer was taken before the change, and the answer must
  // show the stored result.
  const Value& layer = *in.findLayer(t.id);
  const Value* tm = layer.find("tm");
  Value remap;
  if (tm) {
    std::vector<double> v = model::valueAtFrame(*tm, t.at.frame);
    remap = v.empty() ? Value() : Value(v[0]);
  }
  // A layer without a numeric sr is reported with a stretch of 1, and remapSeconds stays empty
  // when there is no tm.
  return ToolOutcome::ok(
      withScope(in, {{Value("layerId"), Value(static_cast<double>(t.id))},
                     {Value("frame"), Value(t.at.frame)},
                     {Value("stretch"), layer["sr"].is_number() ? layer["sr"] : Value(1)},
                     {Value("remapEnabled"), Value(tm != nullptr)},
                     {Value("remapSeconds"), remap},
                     {Value("remapAnimated"), Value(tm != nullptr && model::truthy((*tm)["a"]))}}));
}

}  // namespace qm::agent
