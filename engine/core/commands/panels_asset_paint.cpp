// The paints of the layers inside a precomposition, listed on the precomposition layer's
// panel and edited in the asset itself (every layer showing that precomposition follows):
// solid colours and opacities, written at the current frame.
#include <cmath>
#include <functional>

#include "engine/core/commands/define.h"
#include "engine/model/colors.h"
#include "engine/model/json_access.h"
#include "engine/model/keyframes.h"
#include "engine/model/layers.h"
#include "engine/model/number_field.h"

namespace qm::core {

namespace {

// Nesting depth of groups walked for paints.
constexpr int kMaxGroupDepth = 16;
// Paints listed for one precomposition.
constexpr std::size_t kMaxAssetPaints = 64;

// Finds the first asset whose string `id` equals the layer's `refId` and that has a `layers`
// array; null when the layer has no string `refId` or nothing matches. The result points into the
// document's view, so read what is needed from it before changing the document.
const Value* assetOf(const Instance& in, const Value& layer) {
  const Value& assets = in.view()["assets"];
  for (const Value& a : assets.items())
    if (a["id"].is_string() && layer["refId"].is_string() &&
        a["id"].as_string() == layer["refId"].as_string() && a["layers"].is_array())
      return &a;
  return nullptr;
}

}  // namespace

// [{key, layer, kind: "fill" | "stroke", color, opacity}] of the precomposition's layers.
Value assetPaintControls(const Instance& in, const Value& layer, double frame) {
  const Value* asset = assetOf(in, layer);
  // Null tells a layer without a usable asset apart from one whose asset has no paints, which
  // gives an empty `paints` array.
  if (!asset) return Value();
  json::ArrayBuilder out;
  // Shared by the inner layers, so the limit holds for the whole precomposition and not for each
  // layer.
  std::size_t count = 0;
  for (const Value& inner : (*asset)["layers"].items()) {
    // `ind` is the first half of a paint's key, so a layer without it could not be addressed by
    // setAssetPaint.
    if (!inner["shapes"].is_array() || !inner["ind"].is_number()) continue;
    std::string name = inner["nm"].is_string() ? std::string(inner["nm"].as_string()) : "";
    // A std::function, because the lambda calls itself by this name for nested groups.
    std::function<void(const Value&, const std::string&, int)> walk =
        [&](const Value& items, const std::string& path, int depth) {
          for (std::size_t k = 0; k < items.size() && count < kMaxAssetPaints; ++k) {
            const Value& item = items[k];
            // The path is built from positions: item 1 of the group at index 0 gives `0.it.1`, and
            // on the layer with `ind` 3 the full key is `3::0.it.1`. Reordering items therefore
            // changes which paint a key means.
            std::string at = path.empty() ? std::to_string(k) : path + ".it." + std::to_string(k);
            std::string ty(item["ty"].as_string());
            // Depth starts at 0, so sixteen nested groups are entered and a seventeenth is not.
            // The group itself then fails the next test and is not listed as a paint.
            if (ty == "gr" && depth < kMaxGroupDepth) walk(item["it"], at, depth + 1);
            if ((ty != "fl" && ty != "st") || !item["c"].is_object()) continue;
            std::vector<double> c = model::valueAtFrame(item["c"], frame);
            std::vector<double> o = model::valueAtFrame(item["o"], frame);
            // A paint without a readable opacity is shown as fully opaque.
            double opacity = o.empty() ? 100 : o.front();
            ++count;
            out.push(Value::object(
                {{"key", model::numberText(inner["ind"].as_number()) + "::" + at},
                 {"layer", name},
                 {"kind", ty == "fl" ? "fill" : "stroke"},
                 {"color", model::colorToHex(c)},
                 {"opacity",
                  Value::object({{"value", opacity}, {"text", model::fieldText(opacity)}})}}));
          }
        };
    walk(inner["shapes"], "", 0);
  }
  return Value::object({{"assetId", (*asset)["id"]}, {"paints", out.build()}});
}

void registerPanelAssetPaintCommands(CommandRegistry& r) {
  action(r, "setAssetPaint",
         "Edits a paint of a layer inside the primary precomposition layer's asset: its solid "
         "colour (#rrggbb) or opacity (clamped to 0..100), at the current frame.",
         field::object({{"paintKey", field::string("The paint's key from the panel.", 512)},
                        {"field", field::enumeration("The control.", {"color", "opacity"})},
                        {"color", field::optional(field::string("#rrggbb.", 7))},
                        {"value", field::optional(field::number("Opacity.", -1e12, 1e12))}}),
         "{ ignored: boolean }", [](Instance& in, const Value& input) {
           Value ignored = Value::object({{"ignored", true}});
           const Value* primary = in.primaryLayer();
           if (!primary || (*primary)["locked"].as_bool(false) ||
               model::layerKind(*primary) != model::kPrecomp)
             return Outcome::ok(ignored);
           const Value* asset = assetOf(in, *primary);
           if (!asset) return Outcome::ok(ignored);
           std::string f(input["field"].as_string());
           // Tested after the layer checks, so a locked or unsuitable layer answers ignored even
           // when the needed input is missing.
           if (f == "color" ? !input.contains("color") : !input.contains("value"))
             return Outcome::fail(
                 kInvalidInput,
                 f == "color" ? "input.color is required." : "input.value is required.",
                 f == "color" ? "input.color" : "input.value");
           std::string assetId((*asset)["id"].as_string());
           std::string key(input["paintKey"].as_string());
           CommitOptions options;
           // The field is part of the merge key, so colour and opacity edits of one paint never
           // share a key.
           options.mergeKey = "asset:" + assetId + ":" + key + ":" + f;
           double frame = in.frame();
           // The colour or the opacity property of the item (solid paints carry `c`).
           bool done = in.changeAssetPaint(
               assetId, key + (f == "color" ? ".c" : ".o"),
               [&](const Value& prop) -> std::optional<Value> {
                 if (f == "color") {
                   // Unlike a missing colour, text that cannot be read as one is no failure:
                   // nullopt leaves the asset unchanged and the command answers ignored.
                   auto c = model::colorFromHex(input["color"].as_string(),
                                                model::valueAtFrame(prop, frame));
                   if (!c) return std::nullopt;
                   return model::setValueAtFrame(prop, frame, *c);
                 }
                 double v = input["value"].as_number();
                 // Must come before the clamp, since std::clamp passes NaN through. After it, 140
                 // is stored as 100 and -5 as 0.
                 if (!std::isfinite(v)) return std::nullopt;
                 return model::setValueAtFrame(prop, frame, {std::clamp(v, 0.0, 100.0)});
               },
               options);
           return Outcome::ok(Value::object({{"ignored", !done}}));
         });
}

}  // namespace qm::core
