// The document model's engine commands: JSON in, JSON out, the same natively
// and in WebAssembly. An operation that refuses answers `null` (as the model's
// functions return none); malformed input is an error sentence.
#include <cmath>
#include <functional>

#include "engine/commands/table.h"
#include "engine/model/acceptance.h"
#include "engine/model/colors.h"
#include "engine/model/create.h"
#include "engine/model/document.h"
#include "engine/model/effects.h"
#include "engine/model/fonts.h"
#include "engine/model/gradients.h"
#include "engine/model/ids.h"
#include "engine/model/layer_ops.h"
#include "engine/model/lottie_writer.h"
#include "engine/model/masks.h"
#include "engine/model/mattes.h"
#include "engine/model/messages.h"
#include "engine/model/property_path.h"
#include "engine/model/repair.h"
#include "engine/model/shape_style.h"
#include "engine/model/tracks.h"
#include "engine/model/unsupported.h"

namespace qm::model {

namespace {

using engine::CommandResult;
using engine::CommandTable;

CommandResult ok(const Value& v) { return CommandResult::success(json::write(v)); }
// A refusal is a successful command whose answer is null, which lets callers tell it from
// malformed input.
CommandResult none() { return CommandResult::success("null"); }
CommandResult maybe(const std::optional<Value>& v) { return v ? ok(*v) : none(); }

// The input object of a command; commands that take one document accept it
// bare. A field of the wrong kind records the first complaint (the WebAssembly
// build has no exceptions), and the command answers with it.
struct Input {
  Value v;
  // Mutable because handlers receive a const Input, yet reading a field may have to record a
  // complaint.
  mutable std::string error;
  void complain(std::string message) const {
    // Later complaints are ignored, so the answer names the first field that failed.
    if (error.empty()) error = std::move(message);
  }
  const Value& operator[](std::string_view key) const { return v[key]; }
  // The read carries on after a complaint and still returns a value. The handler therefore runs to
  // its end, and add() replaces its result with the complaint.
  double number(std::string_view key) const {
    if (!isFinite(v[key])) complain("\"" + std::string(key) + "\" must be a number.");
    return v[key].as_number();
  }
  // The fallback covers only an absent key; a field that is present but of the wrong kind still
  // complains.
  double number(std::string_view key, double fallback) const {
    return v.contains(key) ? number(key) : fallback;
  }
  // There is no default: a missing id complains just like a fractional one such as 2.5.
  LayerId id(std::string_view key) const {
    if (!v[key].is_integer())
      complain("\"" + std::string(key) + "\" must be a layer id (an integer).");
    return static_cast<LayerId>(v[key].as_number());
  }
  // An absent string yields the fallback without a complaint, so a handler that gives none sees an
  // empty string.
  std::string text(std::string_view key, std::string_view fallback = {}) const {
    if (!v.contains(key)) return std::string(fallback);
    if (!v[key].is_string()) complain("\"" + std::string(key) + "\" must be a string.");
    return std::string(v[key].as_string());
  }
  // An absent list comes back empty without a complaint, which several handlers take as a request
  // for their default.
  std::vector<double> numbers(std::string_view key) const {
    if (!v.contains(key)) return {};
    if (!isNumberList(v[key])) complain("\"" + std::string(key) + "\" must be a list of numbers.");
    return numbersOf(v[key]);
  }
  // Unlike numbers(), an absent list is a complaint. Order and duplicates are passed on as given.
  std::vector<LayerId> ids(std::string_view key) const {
    std::vector<LayerId> out;
    if (!v[key].is_array()) complain("\"" + std::string(key) + "\" must be a list of layer ids.");
    for (const Value& item : v[key].items()) {
      if (!item.is_integer()) complain("\"" + std::string(key) + "\" must be a list of layer ids.");
      out.push_back(static_cast<LayerId>(item.as_number()));
    }
    return out;
  }
  // An absent path gives an empty one, which means the root composition. Ids are turned into text
  // because assets are compared that way.
  CompositionPath compPath() const {
    CompositionPath out;
    for (const Value& id : v["compPath"].items()) out.push_back(idText(id));
    return out;
  }
};

using Handler = std::function<CommandResult(const Input&)>;

// Wraps a handler with parsing and error reporting. The name and the handler are captured by
// value, because the table calls the wrapper long after this function has returned.
void add(CommandTable& table, const std::string& name, Handler handler) {
  table.add("model." + name, [name, handler](std::string_view text) {
    json::ParseResult parsed = json::parse(text);
    if (!parsed)
      return CommandResult::failure("model." + name +
                                    ": the input is not JSON: " + parsed.error->message);
    // Each call gets its own Input, so a complaint cannot leak into the next command.
    Input input{parsed.value, {}};
    CommandResult result = handler(input);
    // Checked only after the handler has run, since complaints arise while it reads its fields. A
    // complaint outranks whatever the handler returned.
    if (!input.error.empty()) return CommandResult::failure("model." + name + ": " + input.error);
    return result;
  });
}

Value trackListJson(const Value& layer) {
  ArrayBuilder out;
  for (const Track& t : trackList(layer))
    out.push(Value::object({{"key", t.key}, {"label", t.label}}));
  return out.build();
}

// Each stop's colour is written as exactly three numbers, with alpha as a field of its own;
// gradientFrom reads the same layout back.
Value gradientJson(const Gradient& g) {
  ArrayBuilder stops;
  for (const GradientStop& s : g.stops)
    stops.push(Value::object({{"pos", s.pos},
                              {"color", numberList({s.color[0], s.color[1], s.color[2]})},
                              {"alpha", s.alpha}}));
  return Value::object({{"t", g.t},
                        {"stops", stops.build()},
                        {"s", numberList({g.s[0], g.s[1]})},
                        {"e", numberList({g.e[0], g.e[1]})}});
}

// Lenient about single fields, strict about the number of stops. Missing positions, colour
// components and end points become 0, and a missing alpha becomes 1, so a stop is opaque unless it
// says otherwise.
Gradient gradientFrom(const Input& in, const Value& v) {
  Gradient g;
  // Only 2 is kept; every other value, or none, becomes 1.
  g.t = v["t"].as_number(1) == 2 ? 2 : 1;
  for (const Value& s : v["stops"].items()) {
    GradientStop stop;
    stop.pos = numberOr(s["pos"], 0);
    for (std::size_t c = 0; c < 3; ++c) stop.color[c] = numberOr(s["color"][c], 0);
    stop.alpha = numberOr(s["alpha"], 1);
    g.stops.push_back(stop);
  }
  // The gradient is still returned after this complaint, but the command answers with the error.
  if (g.stops.size() < kMinGradientStops || g.stops.size() > kMaxGradientStops)
    in.complain("a gradient has 2 to 16 stops.");
  for (int i = 0; i < 2; ++i) {
    g.s[i] = numberOr(v["s"][i], 0);
    g.e[i] = numberOr(v["e"][i], 0);
  }
  return g;
}

// An unknown name gives none, which the creation commands answer with null; family() below records
// a complaint instead.
std::optional<ShapeKind> shapeKind(std::string_view name) {
  if (name == "rect") return ShapeKind::Rect;
  if (name == "ellipse") return ShapeKind::Ellipse;
  if (name == "star") return ShapeKind::Star;
  if (name == "polygon") return ShapeKind::Polygon;
  return std::nullopt;
}

// The field is required: an absent one reads as an empty string and is refused.
PaintFamily family(const Input& in) {
  std::string f = in.text("family");
  if (f == "fill") return PaintFamily::Fill;
  if (f == "stroke") return PaintFamily::Stroke;
  in.complain("\"family\" must be \"fill\" or \"stroke\".");
  // Only fills the return value; the recorded complaint replaces the command's result.
  return PaintFamily::Fill;
}

// An absent result becomes an empty Value, so callers can pass the outcome straight to ok().
Value insertedJson(const std::optional<InsertedItem>& r) {
  if (!r) return Value();
  return Value::object({{"layer", r->layer}, {"prefix", r->prefix}});
}

}  // namespace

// Adds each command to the table under the "model." prefix. The handlers capture nothing and keep
// no document between calls: whatever a command works on arrives in its input, and an edited layer
// or project goes back in the answer for the caller to store.
void register_document_commands(CommandTable& table) {
  // Documents.
  add(table, "createProject", [](const Input&) { return ok(createProject()); });
  // Commands that use in.v take the document itself as input, not an object with a "project"
  // field.
  add(table, "isLottieProject", [](const Input& in) { return ok(Value(isLottieProject(in.v))); });
  add(table, "normalizeProject", [](const Input& in) { return ok(normalizeProject(in.v)); });
  add(table, "pruneUnusedImages", [](const Input& in) { return ok(pruneUnusedImages(in.v)); });
  // Import of a parsed document: the repaired project, the notice and the labels.
  add(table, "importLottie", [](const Input& in) {
    // A failed import is still a successful command: the outcome is in "ok", "project" is left
    // empty, and the notice and labels are sent either way.
    LottieImport r = importLottieValue(in.v);
    ArrayBuilder labels;
    for (const std::string& l : r.labels) labels.push(Value(l));
    return ok(Value::object({{"ok", r.ok()},
                             {"project", r.project ? *r.project : Value()},
                             {"notice", r.notice},
                             {"labels", labels.build()}}));
  });
  add(table, "unsupportedContent", [](const Input& in) {
    // The features, the labels and the notice come from one report, so they describe the same
    // scan.
    UnsupportedReport report = unsupportedContent(in.v);
    ArrayBuilder features, labels;
    for (const UnsupportedFeature& f : report.features)
      features.push(Value::object({{"composition", f.composition},
                                   {"layerId", static_cast<double>(f.layerId)},
                                   {"layerName", f.layerName},
                                   {"label", f.label},
                                   {"detail", f.detail}}));
    for (const std::string& l : report.labels) labels.push(Value(l));
    return ok(Value::object({{"features", features.build()},
                             {"labels", labels.build()},
                             {"notice", importNotice(report)}}));
  });
  add(table, "countImageUsers", [](const Input& in) {
    return ok(Value(countImageUsers(in["project"], in.text("assetId"))));
  });
  add(table, "imageAssetSource", [](const Input& in) {
    auto source = imageAssetSource(in.v);
    return source ? ok(Value(*source)) : none();
  });
  add(table, "resolveCompositionPath", [](const Input& in) {
    auto r = resolveCompositionPath(in["project"], in.compPath());
    if (!r) return none();
    // For the root the layers come with an empty asset, which sets it apart from a path that does
    // not resolve and answers null.
    return ok(Value::object({{"layers", r->layers}, {"asset", r->asset ? *r->asset : Value()}}));
  });
  add(table, "compositionView",
      [](const Input& in) { return ok(compositionView(in["project"], in.compPath())); });
  add(table, "layerWithDescendants", [](const Input& in) {
    ArrayBuilder out;
    for (LayerId id : layerWithDescendants(in["project"], in.id("id")))
      out.push(Value(static_cast<double>(id)));
    return ok(out.build());
  });
  add(table, "nextIds", [](const Input& in) {
    // The layer id is derived from this composition's layers alone, while both asset ids come from
    // its asset list. A result of compositionView works here too, as it carries the project's
    // assets.
    const Value& comp = in["project"];
    return ok(Value::object({{"layer", static_cast<double>(nextLayerId(comp["layers"]))},
                             {"image", nextImageAssetId(comp["assets"])},
                             {"precomp", nextPrecompAssetId(comp["assets"])}}));
  });
  add(table, "registerFont", [](const Input& in) {
    // Weight defaults to 400 and loses any fraction in the cast; italic is false when absent.
    FontRequest request{in.text("family"), static_cast<int>(in.number("weight", 400)),
                        in["italic"].as_bool(false)};
    RegisteredFont r = registerFont(in["project"], request);
    return ok(Value::object({{"project", r.project}, {"fName", r.fName}}));
  });
  add(table, "stripEditorFields", [](const Input& in) { return ok(stripEditorFields(in.v)); });
  add(table, "writeLottie", [](const Input& in) { return ok(Value(writeLottie(in.v))); });
  add(table, "exportFileName", [](const Input& in) {
    return ok(Value(exportFileName(in["project"], in.text("extension", "json"))));
  });

  // Properties and tracks.
  add(table, "resolvePropertyPath", [](const Input& in) {
    // The pointer refers into the input's layer, so it is written out as JSON before the input
    // goes away.
    const Value* prop = propertyAt(in["layer"], in.text("path"));
    return prop ? ok(*prop) : none();
  });
  add(table, "isEditableProperty", [](const Input& in) {
    return ok(Value::object(
        {{"editable", isEditableProperty(in.v)}, {"animatable", isAnimatableProperty(in.v)}}));
  });
  add(table, "trackList", [](const Input& in) { return ok(trackListJson(in.v)); });

  // Mattes.
  add(table, "matteSourceOf", [](const Input& in) {
    // The answer is the whole source layer, not just its id.
    const Value* source = matteSourceOf(in["project"], in.id("id"));
    return source ? ok(*source) : none();
  });
  add(table, "matteGroups", [](const Input& in) {
    ArrayBuilder out;
    for (const MatteGroup& g : matteGroups(in["layers"])) {
      ArrayBuilder members, sources;
      for (LayerId id : g.members) members.push(Value(static_cast<double>(id)));
      for (LayerId id : g.sources) sources.push(Value(static_cast<double>(id)));
      out.push(Value::object({{"id", static_cast<double>(g.id)},
                              {"members", members.build()},
                              {"sources", sources.build()}}));
    }
    return ok(out.build());
  });
  add(table, "setTrackMatte", [](const Input& in) {
    std::optional<LayerId> source;
    // An absent or null source means that none is named. Anything else must be an integer id, or
    // the command fails.
    if (in.v.contains("source") && !in["source"].is_null()) source = in.id("source");
    return maybe(
        setTrackMatte(in["project"], in.id("id"), static_cast<int>(in.number("mode", 0)), source));
  });
  add(table, "repairMattes",
      [](const Input& in) { return ok(repairMattes(in["before"], in["after"])); });

  // Effects, gradients, masks and crop.
  add(table, "addLayerEffect", [](const Input& in) {
    return maybe(addLayerEffect(in["layer"], static_cast<int>(in.number("ty"))));
  });
  add(table, "removeLayerEffect", [](const Input& in) {
    // The index is raised to at least 0 before the cast, because converting a negative double to
    // an unsigned type is undefined. The other index parameters here are treated the same way.
    return maybe(removeLayerEffect(in["layer"],
                                   static_cast<std::size_t>(std::max(0.0, in.number("index")))));
  });
  // Describes the effects as data from which a panel can build its controls. It reads no input.
  add(table, "effectDefinitions", [](const Input&) {
    ArrayBuilder out;
    for (const EffectDefinition& d : effectDefinitions()) {
      ArrayBuilder params;
      for (const EffectParameter& p : d.parameters) {
        ObjectBuilder b;
        b.set("name", p.name).set("type", p.type);
        // A single initial value is written as a bare number, several as a list, so readers must
        // accept both forms.
        b.set("initial", p.initial.size() == 1 ? Value(p.initial[0]) : numberList(p.initial));
        // A parameter without a key gets only its name, type and initial value. The key is what
        // effectParameterValue and setEffectParameter address, so the label, unit and limits are
        // sent only alongside one.
        if (!p.key.empty()) {
          b.set("key", p.key).set("label", tr(p.label)).set("unit", p.unit);
          // Limits are left out when the definition has none; an absent min or max means
          // unbounded, not 0.
          if (p.min) b.set("min", *p.min);
          if (p.max) b.set("max", *p.max);
          // Options appear only for parameters that offer a choice. Their labels pass through tr
          // on each call instead of being stored translated.
          if (!p.options.empty()) {
            ArrayBuilder options;
            for (const EffectOption& o : p.options)
              options.push(Value::object({{"label", tr(o.label)}, {"value", o.value}}));
            b.set("options", options.build());
          }
        }
        params.push(b.build());
      }
      out.push(Value::object({{"kind", d.kind},
                              {"ty", d.ty},
                              {"label", tr(d.label)},
                              {"matchName", d.matchName},
                              {"parameters", params.build()}}));
    }
    return ok(out.build());
  });
  add(table, "listLayerEffects", [](const Input& in) {
    ArrayBuilder out;
    // The index is sent explicitly, and it is this number, not the position in the answer, that
    // belongs in the other effect commands.
    for (const LayerEffect& e : listLayerEffects(in.v))
      out.push(
          Value::object({{"index", static_cast<double>(e.index)}, {"kind", e.definition->kind}}));
    return ok(out.build());
  });
  add(table, "effectParameterValue", [](const Input& in) {
    auto v = effectParameterValue(
        in["layer"], static_cast<std::size_t>(std::max(0.0, in.number("index"))), in.text("key"));
    // Always a list, even for one number, which matches the list setEffectParameter expects in
    // "value".
    return v ? ok(numberList(*v)) : none();
  });
  add(table, "setEffectParameter", [](const Input& in) {
    return maybe(setEffectParameter(in["layer"],
                                    static_cast<std::size_t>(std::max(0.0, in.number("index"))),
                                    in.text("key"), in.numbers("value")));
  });
  add(table, "readGradient", [](const Input& in) {
    auto g = readGradient(in.v);
    return g ? ok(gradientJson(*g)) : none();
  });
  add(table, "writeGradient", [](const Input& in) {
    // A gradient with too few or too many stops is still passed on, but its result is dropped in
    // favour of the complaint.
    return ok(writeGradient(in["item"], gradientFrom(in, in["gradient"])));
  });
  add(table, "addMask", [](const Input& in) {
    // Mode "a" is used when none is given.
    return maybe(addMask(in["layer"], in["path"], in.text("mode", "a")));
  });
  add(table, "removeMask", [](const Input& in) {
    return maybe(
        removeMask(in["layer"], static_cast<std::size_t>(std::max(0.0, in.number("index")))));
  });
  add(table, "applyCrop", [](const Input& in) {
    const Value& c = in["crop"];
    // Absent offsets become 0 and absent sizes become 1, so an incomplete crop never gets an empty
    // rectangle from its defaults. The image size has no default and must be given.
    CropRect rect{numberOr(c["x"], 0), numberOr(c["y"], 0), numberOr(c["w"], 1),
                  numberOr(c["h"], 1)};
    return ok(applyCrop(in["layer"], rect, in.number("imageW"), in.number("imageH")));
  });
  add(table, "cropBounds", [](const Input& in) {
    auto r = cropBounds(in["layer"], in.number("imageW"), in.number("imageH"));
    // No crop bounds answers null instead of a zero-sized rectangle.
    if (!r) return none();
    return ok(Value::object({{"x", r->x}, {"y", r->y}, {"w", r->w}, {"h", r->h}}));
  });

  // Creation.
  add(table, "createShapeLayer", [](const Input& in) {
    auto kind = shapeKind(in.text("kind", "rect"));
    // A missing kind means a rectangle, but an unknown one answers null without an error.
    if (!kind) return none();
    return ok(createShapeLayer(*kind, in.id("id"), in.number("w"), in.number("h"), in.number("op"),
                               in.numbers("color")));
  });
  add(table, "createImageLayer", [](const Input& in) {
    // Only the scale has a default number, 100 percent. Missing texts come through as empty
    // strings.
    return ok(createImageLayer(in.id("id"), in.number("op"), in.text("assetId"), in.text("name"),
                               in.number("imageW"), in.number("imageH"), in.number("x"),
                               in.number("y"), in.number("scale", 100)));
  });
  add(table, "createNullLayer", [](const Input& in) {
    std::vector<double> position = in.numbers("position");
    // An absent position puts the null layer at the origin.
    return ok(createNullLayer(in.id("id"), in.number("op"),
                              position.empty() ? std::vector<double>{0, 0, 0} : position));
  });
  add(table, "createTextLayer", [](const Input& in) {
    std::optional<Value> doc;
    // A document that is not an object is ignored, and createTextLayer then uses its default one.
    if (in["document"].is_object()) doc = in["document"];
    return ok(createTextLayer(in.id("id"), in.number("op"), in.number("x"), in.number("y"), doc));
  });
  add(table, "createPathLayer", [](const Input& in) {
    return ok(
        createPathLayer(in.id("id"), in.number("w"), in.number("h"), in.number("op"), in["path"]));
  });

  add(table, "createShapeFromBox", [](const Input& in) {
    auto kind = shapeKind(in.text("kind", "rect"));
    if (!kind) return none();
    DragBox box =
        dragBoxFromPoints(in.number("x0"), in.number("y0"), in.number("x1"), in.number("y1"));
    // The canvas size is optional here because the box alone places and sizes the shape.
    return ok(createShapeFromBox(*kind, in.id("id"), box, in.number("w", 0), in.number("h", 0),
                                 in.number("op"), in.numbers("color")));
  });
  add(table, "pencilPath", [](const Input& in) {
    std::vector<std::pair<double, double>> samples;
    for (const Value& p : in["points"].items())
      samples.emplace_back(numberOr(p[0], NAN), numberOr(p[1], NAN));
    return maybe(pencilPath(samples));
  });
  add(table, "imageFitScale", [](const Input& in) {
    return ok(Value(
        imageFitScale(in.number("w"), in.number("h"), in.number("imageW"), in.number("imageH"))));
  });
  add(table, "findReusableImageAsset", [](const Input& in) {
    const Value* asset =
        findReusableImageAsset(in["assets"], in.text("dataUrl"), in.number("w"), in.number("h"));
    // Answers with the whole asset, whose id a new image layer can refer to instead of embedding
    // the data again.
    return asset ? ok(*asset) : none();
  });
  add(table, "labels", [](const Input&) {
    // Lists the mask and matte modes with display labels. The "mode" and "tt" values identify
    // them; the labels are for showing only.
    ArrayBuilder masks, mattes;
    for (const MaskMode& m : maskModes())
      masks.push(Value::object({{"mode", m.mode}, {"label", tr(m.label)}}));
    for (const MatteMode& m : matteModes())
      mattes.push(Value::object({{"tt", m.tt}, {"label", tr(m.label)}}));
    return ok(Value::object({{"maskModes", masks.build()}, {"matteModes", mattes.build()}}));
  });
  add(table, "setMaskMode", [](const Input& in) {
    return maybe(setMaskMode(
        in["layer"], static_cast<std::size_t>(std::max(0.0, in.number("index"))), in.text("mode")));
  });
  add(table, "removeCrop", [](const Input& in) { return ok(removeCrop(in.v)); });
  add(table, "colorToHex",
      [](const Input& in) { return ok(Value(colorToHex(in.numbers("color")))); });
  add(table, "colorFromHex", [](const Input& in) {
    // Without a previous colour the result has just three components. A previous [1, 0, 0, 0.5]
    // passes its 0.5 on as the fourth.
    auto c = colorFromHex(in.text("hex"), in.numbers("previous"));
    return c ? ok(numberList(*c)) : none();
  });
  add(table, "fontMenu", [](const Input& in) {
    std::vector<std::string> local;
    // Entries that are not strings are skipped without a complaint.
    for (const Value& f : in["local"].items())
      if (f.is_string()) local.emplace_back(f.as_string());
    ArrayBuilder out;
    for (const std::string& f : fontMenuFamilies(local)) out.push(Value(f));
    return ok(Value::object({{"families", out.build()}, {"default", defaultFontFamily()}}));
  });
  add(table, "fontDisplayStack",
      [](const Input& in) { return ok(Value(fontDisplayStack(in.text("family")))); });

  // Structure.
  add(table, "duplicateLayerRecord",
      [](const Input& in) { return ok(duplicateLayerRecord(in["layer"], in.id("id"))); });
  add(table, "splitLayerAt", [](const Input& in) {
    auto r = splitLayerAt(in["project"], in.id("id"), in.number("frame"));
    // Null when the layer cannot be split at the frame. Otherwise the changed project comes with
    // the layer id the split reports.
    if (!r) return none();
    return ok(Value::object({{"project", r->comp}, {"layerId", static_cast<double>(r->layerId)}}));
  });
  add(table, "precomposeLayers", [](const Input& in) {
    PrecomposeResult r = precomposeLayers(in["project"], in.ids("ids"));
    // A refusal here answers with an object holding a reason, not null, so callers must look for
    // "error" before they read "project".
    if (!r.comp) return ok(Value::object({{"error", r.error}}));
    return ok(Value::object({{"project", *r.comp},
                             {"layerId", static_cast<double>(r.layerId)},
                             {"assetId", r.assetId}}));
  });
  add(table, "expandPrecomp",
      [](const Input& in) { return maybe(expandPrecomp(in["project"], in.id("id"))); });
  add(table, "groupLayers", [](const Input& in) {
    std::vector<double> anchor = in.numbers("anchor");
    auto r = groupLayers(in["project"], in.ids("ids"),
                         anchor.empty() ? std::vector<double>{0, 0, 0} : anchor);
    // When the layers cannot be grouped, the answer is null and the caller's project stands. An
    // absent anchor has been replaced by the origin.
    if (!r) return none();
    return ok(Value::object({{"project", r->comp}, {"groupId", static_cast<double>(r->groupId)}}));
  });
  add(table, "ungroupLayer",
      [](const Input& in) { return maybe(ungroupLayer(in["project"], in.id("id"))); });
  add(table, "shiftLayerTime", [](const Input& in) {
    ShiftedLayer r = shiftLayerTime(in["layer"], in.number("frames"));
    // The moved keys are reported beside the layer, so the caller need not compare the two
    // versions to find out.
    return ok(Value::object({{"layer", r.layer}, {"moved", r.movedKeys}}));
  });
  add(table, "offsetPosition", [](const Input& in) {
    return ok(offsetPosition(in["position"], in.number("dx"), in.number("dy")));
  });

  // Shape styles.
  add(table, "setPaintKind", [](const Input& in) {
    auto kind = paintKindFromName(in.text("kind"));
    // An unknown kind is an error here, not a refusal. The null returned below never reaches the
    // caller, because the complaint takes its place.
    if (!kind) {
      in.complain("\"kind\" must be \"solid\", \"linear\" or \"radial\".");
      return none();
    }
    return maybe(setPaintKind(in["layer"], family(in), *kind));
  });
  // A wrong family is read as a fill only for the length of this call; the answer is the
  // complaint, so no fill is added by mistake.
  add(table, "addPaint", [](const Input& in) { return maybe(addPaint(in["layer"], family(in))); });
  add(table, "removePaint",
      [](const Input& in) { return maybe(removePaint(in["layer"], family(in))); });
  add(table, "listPaints", [](const Input& in) {
    ArrayBuilder out;
    // The entries describe the paints without their colours; the key is what identifies each one.
    for (const PaintEntry& p : listPaints(in.v))
      out.push(
          Value::object({{"key", p.key}, {"label", p.label}, {"group", p.group}, {"ty", p.ty}}));
    return ok(out.build());
  });
  add(table, "insertTrimPaths",
      [](const Input& in) { return ok(insertedJson(insertTrimPaths(in.v))); });
  add(table, "insertRepeater",
      [](const Input& in) { return ok(insertedJson(insertRepeater(in.v))); });
  add(table, "readGroupTransform", [](const Input& in) {
    GroupPath path;
    // The path is a list of item indexes. Negative or non-numeric entries become 0, and an absent
    // list gives an empty path.
    for (const Value& i : in["path"].items())
      path.push_back(static_cast<std::size_t>(std::max(0.0, numberOr(i, 0))));
    auto t = readGroupTransform(in["layer"], path);
    // Null when the path leads to no readable group transform.
    if (!t) return none();
    return ok(Value::object(
        {{"p", numberList(t->p)}, {"s", numberList(t->s)}, {"r", t->r}, {"o", t->o}}));
  });
  add(table, "writeGroupTransform", [](const Input& in) {
    GroupPath path;
    for (const Value& i : in["path"].items())
      path.push_back(static_cast<std::size_t>(std::max(0.0, numberOr(i, 0))));
    const Value& t = in["transform"];
    GroupTransform transform;
    // A list with fewer than two numbers is ignored, and the default of a new GroupTransform stays
    // in place.
    if (isNumberList(t["p"]) && t["p"].size() >= 2) transform.p = numbersOf(t["p"]);
    if (isNumberList(t["s"]) && t["s"].size() >= 2) transform.s = numbersOf(t["s"]);
    transform.r = numberOr(t["r"], 0);
    // Absent numbers take defaults, 0 for `r` and 100 for `o`, not the group's present values. To
    // change one field, read the transform with readGroupTransform, edit it and send all of it
    // back.
    transform.o = numberOr(t["o"], 100);
    return maybe(writeGroupTransform(in["layer"], path, transform));
  });
}

}  // namespace qm::model
