// The property panel's gradient controls of an editable shape layer's fill or stroke:
// each stop's position (percent, one decimal), colour and alpha, and the start and end
// points. The gradient is read whole, changed and written back whole, so the stops stay
// sorted and the alpha stops follow the colour stops.
#include <cmath>

#include "engine/core/commands/define.h"
#include "engine/model/colors.h"
#include "engine/model/gradients.h"
#include "engine/model/number_field.h"
#include "engine/model/shape_items.h"

namespace qm::core {

namespace {

// Reads a gradient paint into a form the panel can show, and applies single edits to it.
// gradientControls and setShapeGradient both go through readGradient, so a paint it cannot read
// has no controls and accepts no edits. The command first picks the fill or stroke item, then
// checks that the inputs its field needs are there, and only then enters changeLayer. Inside, it
// changes the decoded gradient and lets writeGradient produce the new item. The helpers serve the
// ignored answer, the one-decimal rounding shared by display and editing, and the point arrays.
Value ignored() { return Value::object({{"ignored", true}}); }

double oneDecimal(double v) { return std::round(v * 10) / 10; }

Value pointJson(const std::array<double, 2>& p) { return Value::array({Value(p[0]), Value(p[1])}); }

}  // namespace

// The gradient controls of a gradient paint item, or null when it is not editable here
// (animated, split, expressions...).
Value gradientControls(const Value& item) {
  auto g = model::readGradient(item);
  if (!g) return Value();
  json::ArrayBuilder stops;
  for (const model::GradientStop& s : g->stops) {
    // Positions are held as fractions and shown as percent: 0.3333 becomes 33.33 and then 33.3.
    double pos = oneDecimal(s.pos * 100);
    // The colour is copied into a vector for colorToHex. Alpha is reported in its own field, not
    // as part of the hex text.
    std::vector<double> rgb(s.color.begin(), s.color.end());
    stops.push(Value::object(
        {{"position", Value::object({{"value", pos}, {"text", model::fieldText(pos)}})},
         {"color", model::colorToHex(rgb)},
         {"alpha", s.alpha}}));
  }
  return Value::object({{"type", g->t == 2 ? "radial" : "linear"},
                        {"stops", stops.build()},
                        {"start", pointJson(g->s)},
                        {"end", pointJson(g->e)}});
}

void registerPanelGradientCommands(CommandRegistry& r) {
  action(
      r, "setShapeGradient",
      "Edits the gradient of the primary shape layer's fill or stroke: a stop's position "
      "(percent, 0..100, one decimal; the stops are kept in order), colour (#rrggbb or "
      "#rrggbbaa) or alpha (0..1), or the start or end point in layer units.",
      field::object({{"paint", field::enumeration("Which paint.", {"fill", "stroke"})},
                     {"field", field::enumeration("The control.", {"stopPosition", "stopColor",
                                                                   "stopAlpha", "start", "end"})},
                     {"stop", field::optional(
                                  field::integer("Stop index.", 0, model::kMaxGradientStops - 1))},
                     {"value", field::optional(field::number("Position or alpha.", -1e12, 1e12))},
                     {"color", field::optional(field::string("#rrggbb or #rrggbbaa.", 9))},
                     {"point", field::optional(field::array(
                                   "x, y.", field::number("Coordinate.", -1e9, 1e9), 2, 2))}}),
      "{ ignored: boolean }", [](Instance& in, const Value& input) {
        const Value* primary = in.primaryLayer();
        if (!primary || (*primary)["locked"].as_bool(false)) return Outcome::ok(ignored());
        auto shape = model::editableShapeLayer(*primary);
        bool stroke = input["paint"].as_string() == "stroke";
        // Stays empty both when the layer is not an editable shape and when it lacks the chosen
        // paint; the next line treats the two alike.
        auto index = !shape ? std::nullopt : stroke ? shape->stroke : shape->fill;
        if (!index) return Outcome::ok(ignored());
        std::string f(input["field"].as_string());
        // A prefix test: it holds for the three stop controls and not for "start", which differs
        // at its third letter.
        bool stopField = f.rfind("stop", 0) == 0;
        // Names the first input that the field needs but did not get, or null. The stop index is
        // checked first, so a stopColor edit lacking both index and colour reports "input.stop".
        const char* need = stopField && !input.contains("stop")           ? "input.stop"
                           : f == "stopColor" && !input.contains("color") ? "input.color"
                           : (f == "stopPosition" || f == "stopAlpha") && !input.contains("value")
                               ? "input.value"
                           : !stopField && !input.contains("point") ? "input.point"
                                                                    : nullptr;
        if (need) return Outcome::fail(kInvalidInput, std::string(need) + " is required.", need);
        // The default of 0 can only apply to "start" and "end", which do not use the index; a stop
        // field without one has failed above.
        std::size_t stop = static_cast<std::size_t>(input["stop"].as_number(0));
        LayerId id = *in.primary();
        CommitOptions options;
        // Keeps edits of different stops and controls apart: for stop 2 the position gives
        // "stop2", the colour "stopc2" and the alpha "stopa2".
        std::string suffix = f == "stopPosition" ? "stop" + std::to_string(stop)
                             : f == "stopColor"  ? "stopc" + std::to_string(stop)
                             : f == "stopAlpha"  ? "stopa" + std::to_string(stop)
                             : f == "start"      ? "s"
                                                 : "e";
        // The item index is included so that fill and stroke edits on one layer get different
        // keys.
        options.mergeKey = "app:" + idString(id) + ":" + std::to_string(*index) + ":" + suffix;
        bool done = in.changeLayer(
            id,
            [&](const Value& layer) -> std::optional<Value> {
              Value items = model::editableItems(layer);
              const Value& item = items[*index];
              auto g = model::readGradient(item);
              // The input schema bounds the index only by the largest permitted stop count, so it
              // must be checked here against the stops this gradient really has.
              if (!g || (stopField && stop >= g->stops.size())) return std::nullopt;
              if (f == "stopPosition") {
                double v = input["value"].as_number();
                if (!std::isfinite(v)) return std::nullopt;
                // Rounds in percent before going back to a fraction: 33.37 becomes 33.4 and is
                // stored as 0.334, while 120 is held at 1.
                g->stops[stop].pos = std::clamp(oneDecimal(v), 0.0, 100.0) / 100;
                // Restores the order after a move; stops at equal positions keep their relative
                // order. With stops at 0, 50 and 100 percent, moving the first to 70 puts it at
                // index 1, so the index must not be used to reach the edited stop after this.
                std::stable_sort(g->stops.begin(), g->stops.end(),
                                 [](const auto& a, const auto& b) { return a.pos < b.pos; });
              } else if (f == "stopColor") {
                std::string hex(input["color"].as_string());
                // The first seven characters are "#" and the six colour digits; an alpha pair, if
                // there is one, is handled separately below.
                auto rgb = model::colorFromHex(hex.substr(0, 7), {});
                if (!rgb) return std::nullopt;
                for (std::size_t k = 0; k < 3; ++k) g->stops[stop].color[k] = (*rgb)[k];
                // A seven-character colour leaves the stop's alpha as it was.
                if (hex.size() == 9) {
                  // Borrows the colour parser for the alpha by placing its two digits in the red
                  // position. For an alpha of "80" it parses "#800000" and takes the red channel,
                  // 128/255 or about 0.502.
                  auto a = model::colorFromHex("#" + hex.substr(7, 2) + "0000", {});
                  // The colour has already been changed at this point, but only in the local
                  // gradient, so returning nothing drops the whole edit.
                  if (!a) return std::nullopt;
                  g->stops[stop].alpha = (*a)[0];
                }
              } else if (f == "stopAlpha") {
                double v = input["value"].as_number();
                if (!std::isfinite(v)) return std::nullopt;
                g->stops[stop].alpha = std::clamp(v, 0.0, 1.0);
              } else {
                std::array<double, 2> p{input["point"][0].as_number(),
                                        input["point"][1].as_number()};
                (f == "start" ? g->s : g->e) = p;
              }
              Value next = model::writeGradient(item, *g);
              // An edit that leaves the written item equal to the old one produces no new layer.
              if (next == item) return std::nullopt;
              Value shapes = layer["shapes"];
              return layer.set("shapes",
                               shapes.set(0, shapes[0].set("it", items.set(*index, next))));
            },
            options);
        return Outcome::ok(Value::object({{"ignored", !done}}));
      });
}

}  // namespace qm::core
