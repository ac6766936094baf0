// The property panel's font and stroke controls of a plain text layer: the family,
// weight and slant (registered in the document's font list, whose record name goes into
// the document's `f`), and the stroke colour and width, each written to the document at
// the current frame (a key there when the document is animated).
#include <cmath>

#include "engine/core/commands/define.h"
#include "engine/model/colors.h"
#include "engine/model/fonts.h"
#include "engine/model/layers.h"
#include "engine/model/text_keys.h"

namespace qm::core {

namespace {

// The answer for a request that is skipped without being an error, such as a locked layer or a
// weight out of range.
Value ignored() { return Value::object({{"ignored", true}}); }

// Gate of both commands: no id without a primary layer, or when it is locked or not a text layer.
// A missing `locked` counts as unlocked.
std::optional<LayerId> unlockedTextPrimary(const Instance& in) {
  const Value* layer = in.primaryLayer();
  if (!layer || (*layer)["locked"].as_bool(false) || model::layerKind(*layer) != model::kText)
    return std::nullopt;
  return in.primary();
}

// Turns a layer id into its position in the list, which setTextFont needs to replace the layer
// inside a whole project. Entries without a numeric `ind` are skipped and the first match wins.
std::optional<std::size_t> indexOf(const Value& layers, LayerId id) {
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (layers[i]["ind"].is_number() && layers[i]["ind"].as_number() == static_cast<double>(id))
      return i;
  return std::nullopt;
}

}  // namespace

// The font controls of a text document: its family, weight and slant, and the families
// the menu offers (the fixed list, the bundled ones, the document's own, the current one).
Value textFontControls(const Value& project, const Value& doc) {
  // The document's `f` is a font record's name and not a family, so it is resolved through the
  // project's font list first.
  model::FontRequest font = model::fontOfName(project, doc["f"].as_string());
  std::vector<std::string> extra{"DM Sans", "Manrope"};
  for (std::string& f : model::documentFontFamilies(project)) extra.push_back(std::move(f));
  extra.push_back(font.family);
  json::ArrayBuilder families;
  for (const std::string& f : model::fontMenuFamilies(extra)) families.push(Value(f));
  return Value::object({{"family", font.family},
                        {"weight", static_cast<double>(font.weight)},
                        {"italic", font.italic},
                        {"families", families.build()}});
}

void registerPanelTextCommands(CommandRegistry& r) {
  action(r, "setTextFont",
         "Sets the primary text layer's font at the current frame: any of family, weight "
         "(1..1000) and italic, the rest kept; the font is registered in the document.",
         field::object({{"family", field::optional(field::text("Font family.", 200))},
                        {"weight", field::optional(field::number("Weight.", -1e12, 1e12))},
                        {"italic", field::optional(field::boolean("Italic."))}}),
         "{ ignored: boolean }", [](Instance& in, const Value& input) {
           auto id = unlockedTextPrimary(in);
           if (!id) return Outcome::ok(ignored());
           // The field accepts a very wide range, so the real limits are applied here and a bad
           // weight is ignored instead of failing. The negated comparison also rejects NaN. The
           // test comes before rounding: 0.6 is refused although it would round to 1.
           if (input.contains("weight")) {
             double w = input["weight"].as_number();
             if (!(w >= 1 && w <= 1000)) return Outcome::ok(ignored());
           }
           // An absent family keeps the current one, whereas an empty one makes the whole request
           // ignored, along with any weight or italic sent with it.
           if (input.contains("family") && input["family"].as_string().empty())
             return Outcome::ok(ignored());
           double frame = in.frame();
           CommitOptions options;
           options.mergeKey = "textfont:" + idString(*id);
           // Works on the whole project and not on one layer, because the font list and the
           // layer's document have to change in the same commit.
           bool done = in.change(
               [&](const Value& view) -> std::optional<Value> {
                 auto at = indexOf(view["layers"], *id);
                 if (!at) return std::nullopt;
                 auto w = model::writableTextDoc(view["layers"][*at], frame);
                 if (!w) return std::nullopt;
                 // Starts from the font in use, so a request with only weight 700 keeps the family
                 // and the slant.
                 model::FontRequest font =
                     model::fontOfName(in.documentProject(), w->document["f"].as_string());
                 if (input.contains("family")) font.family = input["family"].as_string();
                 if (input.contains("weight"))
                   font.weight = static_cast<int>(std::lround(input["weight"].as_number()));
                 if (input.contains("italic")) font.italic = input["italic"].as_bool();
                 model::RegisteredFont reg = model::registerFont(view, font);
                 // The same record name means the text already uses this font. Returning nothing
                 // also discards the project that registerFont produced.
                 if (w->document["f"].as_string() == reg.fName) return std::nullopt;
                 Value layer =
                     model::storeTextDoc(w->layer, w->keyIndex, w->document.set("f", reg.fName));
                 // Built on reg.project, which carries the registered font; starting from `view`
                 // would lose that record and leave `f` naming a font missing from the list. `at`
                 // was found in `view`, so this relies on registration leaving the layer order
                 // alone.
                 return reg.project.set("layers", reg.project["layers"].set(*at, layer));
               },
               options);
           return Outcome::ok(Value::object({{"ignored", !done}}));
         });

  action(r, "setTextStroke",
         "Sets the primary text layer's stroke at the current frame: its colour (#rrggbb; "
         "adds a stroke of width 1 in front of the fill when there is none), its width (at "
         "least 0) or removes it.",
         field::object({{"field", field::enumeration("The control.", {"color", "width", "remove"})},
                        {"color", field::optional(field::string("#rrggbb.", 7))},
                        {"value", field::optional(field::number("The width.", -1e12, 1e12))}}),
         "{ ignored: boolean }", [](Instance& in, const Value& input) {
           auto id = unlockedTextPrimary(in);
           if (!id) return Outcome::ok(ignored());
           std::string f(input["field"].as_string());
           // The field list has to keep colour and value optional because each belongs to one
           // control, so the required one is checked here. "remove" needs neither.
           if (f == "color" && !input.contains("color"))
             return Outcome::fail(kInvalidInput, "input.color is required.", "input.color");
           if (f == "width" && !input.contains("value"))
             return Outcome::fail(kInvalidInput, "input.value is required.", "input.value");
           double frame = in.frame();
           CommitOptions options;
           // Width edits have their own merge key, while colour and removal share one, so a width
           // change never carries the same key as a colour change.
           options.mergeKey = (f == "width" ? "textsw:" : "textstroke:") + idString(*id);
           bool done = in.changeLayer(
               *id,
               [&](const Value& layer) -> std::optional<Value> {
                 auto w = model::writableTextDoc(layer, frame);
                 if (!w) return std::nullopt;
                 Value doc = w->document;
                 if (f == "remove") {
                   // The presence of `sc` is the test for having a stroke. Without one there is
                   // nothing to remove, and the request ends as ignored.
                   if (!doc.contains("sc")) return std::nullopt;
                   doc = doc.erase("sc").erase("sw").erase("of");
                 } else if (f == "color") {
                   // The previous components are handed to colorFromHex together with the new
                   // text; the loop further down then stores at most three components of its
                   // result.
                   std::vector<double> old;
                   for (const Value& c : doc["sc"].items()) old.push_back(c.as_number());
                   auto color = model::colorFromHex(input["color"].as_string(), old);
                   if (!color) return std::nullopt;
                   json::ArrayBuilder b;
                   for (std::size_t i = 0; i < 3 && i < color->size(); ++i)
                     b.push(Value((*color)[i]));
                   // Must be read before `sc` is set, since afterwards the key is there in either
                   // case. Only a new stroke gets the width 1 and `of`; recolouring a stroke of
                   // width 4 leaves it at 4.
                   bool added = !doc.contains("sc");
                   doc = doc.set("sc", b.build());
                   if (added) doc = doc.set("sw", 1).set("of", true);
                 } else {
                   // A width alone does not create a stroke; a colour has to be set first.
                   if (!doc.contains("sc")) return std::nullopt;
                   double v = input["value"].as_number();
                   if (!std::isfinite(v)) return std::nullopt;
                   // A negative width is stored as 0, which keeps the stroke and its colour in the
                   // document, unlike "remove".
                   doc = doc.set("sw", std::max(0.0, v));
                 }
                 // Setting the colour or width that is already there returns no layer, so nothing
                 // is written and the command reports ignored.
                 if (doc == w->document) return std::nullopt;
                 return model::storeTextDoc(w->layer, w->keyIndex, doc);
               },
               options);
           return Outcome::ok(Value::object({{"ignored", !done}}));
         });
}

}  // namespace qm::core
