// The property panel's text and precomposition controls: the text's content, font
// size (its line height keeping its ratio) and line spacing at the current frame,
// and the precomposition's time remapping.
#include <cmath>

#include "engine/core/commands/define.h"
#include "engine/model/colors.h"
#include "engine/model/keyframes.h"
#include "engine/model/layers.h"
#include "engine/model/text_keys.h"
#include "engine/model/text_size.h"
#include "engine/model/time_remap.h"

namespace qm::core {

namespace {

// The common gate of the text and remap edits: nullopt when there is no primary layer or it is
// locked. The layer's kind is not tested here; the edit callbacks do that.
std::optional<LayerId> unlockedPrimary(const Instance& in) {
  const Value* layer = in.primaryLayer();
  if (!layer || (*layer)["locked"].as_bool(false)) return std::nullopt;
  return in.primary();
}

// Edits the document an edit at the current frame changes (a key is made there
// when the document is animated).
Outcome editText(Instance& in, const std::string& mergePrefix,
                 const std::function<std::optional<Value>(const Value& doc)>& edit) {
  auto id = unlockedPrimary(in);
  if (!id) return Outcome::ok(Value::object({{"ignored", true}}));
  double frame = in.frame();
  CommitOptions options;
  // The prefix names the control and the id names the layer, so a size edit and a colour edit of
  // the same layer carry different merge keys.
  options.mergeKey = mergePrefix + idString(*id);
  bool done = in.changeLayer(
      *id,
      [&](const Value& layer) -> std::optional<Value> {
        if (model::layerKind(layer) != model::kText) return std::nullopt;
        // The result holds the document to edit, its key index and the layer to store it in. Use
        // `w->layer` from here on and not `layer`, as a key made for this frame exists only there.
        auto w = model::writableTextDoc(layer, frame);
        if (!w) return std::nullopt;
        auto doc = edit(w->document);
        // An edit that changes nothing returns nullopt, which also drops any key made just above.
        // Typing the same value again thus leaves no stray key.
        if (!doc || *doc == w->document) return std::nullopt;
        return model::storeTextDoc(w->layer, w->keyIndex, *doc);
      },
      options);
  return Outcome::ok(Value::object({{"ignored", !done}}));
}

// Runs `edit` on the primary layer if it is an unlocked precomposition. A nullopt from `edit` is
// reported as ignored, and a nullopt `mergeKey` leaves the commit without one.
Outcome editRemap(Instance& in, const std::function<std::optional<Value>(const Value&)>& edit,
                  std::optional<std::string> mergeKey) {
  auto id = unlockedPrimary(in);
  if (!id) return Outcome::ok(Value::object({{"ignored", true}}));
  CommitOptions options;
  options.mergeKey = std::move(mergeKey);
  bool done = in.changeLayer(
      *id,
      [&](const Value& layer) -> std::optional<Value> {
        if (model::layerKind(layer) != model::kPrecomp) return std::nullopt;
        return edit(layer);
      },
      options);
  return Outcome::ok(Value::object({{"ignored", !done}}));
}

}  // namespace

void registerPanelContentCommands(CommandRegistry& r) {
  action(r, "setTextField",
         "Edits the primary text layer's document at the current frame: its content, font size "
         "(0 < size <= 1000, the line height keeping its ratio), line spacing (0 < value <= "
         "2000), letter spacing in pixels (`ls` when the document has it, else `tr` in "
         "thousandths of the size), alignment (0 left, 1 right, 2 centre) or fill colour.",
         field::object(
             {{"field", field::enumeration("The control.", {"content", "size", "lineHeight",
                                                            "letterSpacing", "align", "color"})},
              {"text", field::optional(field::text(
                           "The content, or the colour as #rrggbb or #rrggbbaa.", 100000))},
              {"value", field::optional(field::number("The size or spacing.", -1e12, 1e12))}}),
         "{ ignored: boolean }", [](Instance& in, const Value& input) {
           std::string f(input["field"].as_string());
           if (f == "content") {
             if (!input.contains("text"))
               return Outcome::fail(kInvalidInput, "input.text is required for the content.",
                                    "input.text");
             Value text = input["text"];
             return editText(in, "text:", [&](const Value& doc) { return doc.set("t", text); });
           }
           if (f == "color") {
             if (!input.contains("text"))
               return Outcome::fail(kInvalidInput, "input.text is required for the colour.",
                                    "input.text");
             std::string hex(input["text"].as_string());
             // #rrggbbaa carries the alpha: a fourth component only below 1, so an opaque
             // colour stays a three-number one the renderer draws itself.
             std::optional<double> alpha;
             // Nine characters means #rrggbbaa. The alpha pair is moved to the red position so
             // that the same parser reads it: `#ff000080` gives `#800000`, whose red 128/255 is
             // rounded to 0.502.
             if (hex.size() == 9) {
               auto a = model::colorFromHex("#" + hex.substr(7, 2) + "0000", {});
               if (!a) return Outcome::ok(Value::object({{"ignored", true}}));
               alpha = std::round((*a)[0] * 1000) / 1000;
               // The alpha digits are cut off, leaving the seven-character form for the colour
               // itself.
               hex = hex.substr(0, 7);
             }
             return editText(in, "textcolor:", [&](const Value& doc) -> std::optional<Value> {
               std::vector<double> old;
               // The present colour is handed to the parser along with the new text.
               for (const Value& c : doc["fc"].items()) old.push_back(c.as_number());
               auto color = model::colorFromHex(hex, old);
               if (!color) return std::nullopt;
               if (alpha) {
                 // Drops any fourth component before the new alpha is added, so an old alpha
                 // cannot survive. `#ff0000ff` ends with three numbers, `#ff000080` with four. For
                 // plain #rrggbb this block is skipped and the parser's result is stored as it is.
                 color->resize(3);
                 if (*alpha < 1) color->push_back(*alpha);
               }
               json::ArrayBuilder b;
               for (double c : *color) b.push(Value(c));
               return doc.set("fc", b.build());
             });
           }
           // The controls from here on are numeric and share this one check.
           if (!input.contains("value"))
             return Outcome::fail(kInvalidInput, "input.value is required.", "input.value");
           double v = input["value"].as_number();
           if (f == "size") {
             // Written as a negated range so that NaN, for which every comparison is false, is
             // ignored too.
             if (!(v > 0 && v <= 1000)) return Outcome::ok(Value::object({{"ignored", true}}));
             return editText(in, "textsize:", [&](const Value& doc) {
               return model::resizedTextDocument(doc, v);
             });
           }
           if (f == "align") {
             // Only the three exact values pass; 1.5 is ignored and not rounded.
             if (v != 0 && v != 1 && v != 2) return Outcome::ok(Value::object({{"ignored", true}}));
             return editText(in, "textalign:", [&](const Value& doc) { return doc.set("j", v); });
           }
           if (f == "letterSpacing") {
             if (!std::isfinite(v)) return Outcome::ok(Value::object({{"ignored", true}}));
             return editText(in, "textls:", [&](const Value& doc) -> std::optional<Value> {
               // A document that has `ls` keeps using it, and its `tr` is left alone.
               if (doc.contains("ls")) return doc.set("ls", v);
               double size = model::numberOr(doc["s"], 0);
               // `tr` is relative to the font size, so a missing or zero size must stop here
               // before the division. With size 40, 2 pixels become 2 / 40 * 1000 = 50.
               if (!(size > 0)) return std::nullopt;
               return doc.set("tr", v / size * 1000);
             });
           }
           // Line spacing is what remains after the branches above. A control added to the
           // enumeration without its own branch would end up here and be written to `lh`.
           if (!(v > 0 && v <= 2000)) return Outcome::ok(Value::object({{"ignored", true}}));
           return editText(in, "textlh:", [&](const Value& doc) { return doc.set("lh", v); });
         });

  action(r, "setTimeRemap",
         "Enables time remapping on the primary precomposition layer (a static value showing "
         "what it shows now, its start offset included) or disables it.",
         field::object({{"enabled", field::boolean("Enabled.")}}), "{ ignored: boolean }",
         [](Instance& in, const Value& input) {
           bool enabled = input["enabled"].as_bool();
           double frame = in.frame();
           // A document without a numeric frame rate is taken as 30 frames per second.
           double fps = model::numberOr(in.view()["fr"], 30);
           return editRemap(
               in,
               [&](const Value& layer) -> std::optional<Value> {
                 if (!enabled) {
                   // Disabling removes the whole property, keys included; enabling again later
                   // starts from a new static value.
                   if (!layer.contains("tm")) return std::nullopt;
                   return layer.erase("tm");
                 }
                 if (layer.contains("tm")) return std::nullopt;
                 // The inner frame shown now is frame - st: the remap starts there, so
                 // the content does not jump when remapping is switched on.
                 double seconds = model::precompInnerFrame(layer, frame, fps) / fps;
                 // `k` is in seconds, not frames: an inner frame of 45 at 30 frames per second is
                 // stored as 1.5. `a` of 0 marks the value as static.
                 return layer.set("tm", Value::object({{"a", 0}, {"k", seconds}}));
               },
               std::nullopt);
         });

  action(
      r, "setTimeRemapSeconds",
      "Writes the primary precomposition layer's time remap (seconds, at least 0) at the "
      "current frame, creating a static one when missing.",
      field::object({{"value", field::number("Seconds.", -1e12, 1e12)}}), "{ ignored: boolean }",
      [](Instance& in, const Value& input) {
        double v = input["value"].as_number();
        // Ignores negative values and NaN. There is no upper limit against the precomposition's
        // length.
        if (!(v >= 0)) return Outcome::ok(Value::object({{"ignored", true}}));
        double frame = in.frame();
        // Used only to build the merge key; editRemap looks up the primary layer again and checks
        // its lock.
        auto id = in.primary();
        return editRemap(
            in,
            [&](const Value& layer) -> std::optional<Value> {
              // Without a remap the edit starts from a static one that already holds `v`, so this
              // command also enables remapping.
              Value tm = layer.contains("tm") ? layer["tm"] : Value::object({{"a", 0}, {"k", v}});
              Value next = model::setValueAtFrame(tm, frame, {v});
              // The comparison applies only to an existing remap. A newly created one is a change
              // even though the value written equals the one it started with.
              if (layer.contains("tm") && next == layer["tm"]) return std::nullopt;
              return layer.set("tm", next);
            },
            id ? std::optional<std::string>("precomp:" + idString(*id) + ":tm") : std::nullopt);
      });

  action(r, "toggleTimeRemapKey",
         "Adds or removes the primary precomposition layer's time remap key at the current "
         "frame.",
         field::object({}), "{ ignored: boolean }", [](Instance& in, const Value&) {
           double frame = in.frame();
           return editRemap(
               in,
               [&](const Value& layer) -> std::optional<Value> {
                 // Also stops a layer without an editable remap before `tm` is read below.
                 if (!model::hasEditableTimeRemap(layer)) return std::nullopt;
                 const Value& tm = layer["tm"];
                 bool keyed = false;
                 // A static remap has no keys to search, so it goes straight to adding one. A key
                 // counts as present only if its time equals the frame exactly.
                 if (model::isAnimated(tm))
                   for (const Value& k : model::keysOf(tm).items())
                     keyed = keyed || model::keyTime(k) == frame;
                 return layer.set("tm", keyed ? model::removeKeyframeAt(tm, frame)
                                              : model::addKeyframeAt(tm, frame));
               },
               std::nullopt);
         });
}

}  // namespace qm::core
