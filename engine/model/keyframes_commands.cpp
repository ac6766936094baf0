// Engine commands for keyframes, paths and geometry: JSON text in, JSON text
// out, the same natively and in WebAssembly.
#include <cmath>
#include <string>

#include "engine/commands/table.h"
#include "engine/model/anchor.h"
#include "engine/model/geometry.h"
#include "engine/model/geometry_json.h"
#include "engine/model/geometry_selection.h"
#include "engine/model/hit_test.h"
#include "engine/model/keyframes.h"
#include "engine/model/keyframes_timeline.h"
#include "engine/model/path_edit.h"
#include "engine/model/path_property.h"
#include "engine/model/snapping.h"
#include "engine/model/text_keys.h"
#include "engine/model/transform.h"
#include "engine/model/transform_handles.h"

namespace qm::model {

namespace {

using engine::CommandResult;
using engine::CommandTable;

// A refusal of the input itself becomes the command's failure message. The
// WebAssembly build has no exceptions, so readers note the first problem and
// return a neutral value; the command's result is then replaced by the message.
thread_local std::string inputError;

// Converts to an empty value of whatever type is expected, so `return bad(...)` works in readers
// with different return types: a double becomes 0, a string or vector empty.
struct Failed {
  template <typename T>
  operator T() const {
    return T{};
  }
};

// Keeps the first message only. Later ones are often consequences of the neutral value: without a
// \"view\", object reports the missing field, and layerIn's complaint about an unknown layer is
// then dropped.
Failed bad(std::string message) {
  if (inputError.empty()) inputError = std::move(message);
  return {};
}

// On failure the neutral value is returned with the message noted; add checks the message before
// it runs a handler.
Value parseInput(std::string_view text) {
  auto r = json::parse(text);
  if (!r) return bad("The input is not valid JSON: " + r.error->message + ".");
  if (!r.value.is_object()) return bad("The input must be a JSON object.");
  return r.value;
}

// A missing field fails like one of the wrong type, and 0 is returned so that the handler can run
// on to its end.
double number(const Value& in, const char* field) {
  const Value& v = in[field];
  if (!isFinite(v)) return bad(std::string("\"") + field + "\" must be a finite number.");
  return v.as_number();
}

// The fallback is for an absent field. One that is present but not a finite number, null included,
// is an input error.
double numberOr(const Value& in, const char* field, double fallback) {
  return in.contains(field) ? number(in, field) : fallback;
}

// Rejects -1 and 2.5. When the field is not a number at all, number has already noted the problem
// and its 0 passes the check.
std::size_t index(const Value& in, const char* field) {
  double d = number(in, field);
  if (d < 0 || d != std::floor(d))
    return bad(std::string("\"") + field + "\" must be a non-negative integer.");
  return static_cast<std::size_t>(d);
}

std::string text(const Value& in, const char* field) {
  if (!in[field].is_string()) return bad(std::string("\"") + field + "\" must be a string.");
  return std::string(in[field].as_string());
}

// Returns a reference into the input, which must stay alive while it is used. Failure refers to a
// shared null value, because a temporary made from bad would dangle.
const Value& object(const Value& in, const char* field) {
  if (!in[field].is_object()) {
    bad(std::string("\"") + field + "\" must be an object.");
    return Value::null_value();
  }
  return in[field];
}

// Both coordinates must be finite; there is no default for a missing one.
Point point(const Value& in, const char* field) {
  const Value& p = in[field];
  if (!p.is_object() || !isFinite(p["x"]) || !isFinite(p["y"])) {
    return bad(std::string("\"") + field + "\" must be a point {x, y}.");
  }
  return {p["x"].as_number(), p["y"].as_number()};
}

// An empty list is accepted, but a bare number is not: a one-dimensional value has to be written
// as [50].
std::vector<double> numbers(const Value& in, const char* field) {
  if (!isNumberList(in[field]))
    return bad(std::string("\"") + field + "\" must be a list of numbers.");
  return numbersOf(in[field]);
}

// Negative whole numbers are accepted, unlike in index.
LayerId layerId(const Value& in, const char* field = "layerId") {
  double d = number(in, field);
  if (d != std::floor(d)) return bad(std::string("\"") + field + "\" must be an integer layer id.");
  return static_cast<LayerId>(d);
}

// One entry that is not an integer rejects the whole list, so a command does not run on part of a
// selection. An empty list is passed on.
std::vector<LayerId> ids(const Value& in, const char* field = "ids") {
  const Value& list = in[field];
  if (!list.is_array()) return bad(std::string("\"") + field + "\" must be a list of layer ids.");
  std::vector<LayerId> out;
  for (const Value& v : list.items()) {
    if (!v.is_integer()) return bad(std::string("\"") + field + "\" must be a list of layer ids.");
    out.push_back(static_cast<LayerId>(v.as_number()));
  }
  return out;
}

// The shape is returned by value, so the edit commands can change it in place without touching the
// input.
PathShape path(const Value& in, const char* field = "path") {
  auto p = pathFromValue(in[field]);
  if (!p) return bad(std::string("\"") + field + "\" must be a path {v, i, o, c} of number pairs.");
  return *p;
}

// The returned layer lives inside the view. An unknown id is an input error, not a null result.
const Value& layerIn(const Value& view, LayerId id) {
  const Value* layer = findLayer(layersOf(view), id);
  if (!layer) {
    bad("No layer with id " + std::to_string(id) + " in the composition.");
    return Value::null_value();
  }
  return *layer;
}

// Length in frames for the key commands. An explicit \"duration\" is used with its fraction cut
// off; otherwise it is taken from the view, so `ip` 10 and `op` 70 give 60. The derived length is
// at least 1, also when the view has neither field.
int duration(const Value& in, const Value& view) {
  if (in.contains("duration")) return static_cast<int>(number(in, "duration"));
  // The qualified name is needed because the three-argument numberOr above hides the model's
  // two-argument one. This one quietly falls back on a value of the wrong type instead of noting
  // an error.
  double ip = qm::model::numberOr(view["ip"], 0), op = qm::model::numberOr(view["op"], ip + 1);
  return std::max(1, static_cast<int>(std::round(op - ip)));
}

Value pt(Point p) { return pointJson(p); }
Value bounds(const Bounds& b) { return boundsJson(b); }
Value matrix(const Matrix& m) { return matrixJson(m); }
Value transform(const LayerTransform& t) { return transformJson(t); }

// Reads a transform passed in as JSON. The position is required, while the anchor defaults to the
// origin, the scale to 1 on both axes and the rotation to 0.
LayerTransform transformFrom(const Value& v) {
  if (!v.is_object()) return bad("\"transform\" must be an object.");
  LayerTransform t;
  t.position = point(v, "position");
  t.anchor = v.contains("anchor") ? point(v, "anchor") : Point{};
  t.scale = v.contains("scale") ? point(v, "scale") : Point{1, 1};
  t.rotation = numberOr(v, "rotation", 0);
  // The matrix is optional, but once given as an object it needs its six numbers.
  if (v["matrix"].is_object()) {
    const Value& m = v["matrix"];
    t.matrix = Matrix{number(m, "a"), number(m, "b"), number(m, "c"),
                      number(m, "d"), number(m, "e"), number(m, "f")};
  }
  return t;
}

Value geometry(const LayerGeometry& g) { return geometryJson(g); }

// Computes the geometry of a layer from \"view\", \"layerId\" and \"frame\". An empty result means
// the layer has no geometry to give and is separate from an input error, which is noted on the
// side.
std::optional<LayerGeometry> geometryOf(const Value& in) {
  const Value& view = object(in, "view");
  const Value& layer = layerIn(view, layerId(in));
  return canvasGeometry(layer, number(in, "frame"), layersOf(view), std::nullopt, sceneOf(view));
}

// Lets a caller pass a geometry it already has, so that a hit test or resize needs no view. The
// size is required; the centre defaults to the origin and both radii to 0.
LayerGeometry geometryFrom(const Value& v) {
  if (!v.is_object()) return bad("\"geometry\" must be an object.");
  LayerGeometry g;
  g.transform = transformFrom(v["transform"]);
  std::string_view type = v["type"].as_string("rect");
  for (GeometryType t : {GeometryType::Rect, GeometryType::Ellipse, GeometryType::Path,
                         GeometryType::Star, GeometryType::Text, GeometryType::Image}) {
    // The type is matched by name. A missing type reads as \"rect\", and a name that matches none
    // of these leaves the default of LayerGeometry in place without an error.
    if (type == geometryTypeName(t)) g.type = t;
  }
  g.center = v.contains("center") ? point(v, "center") : Point{};
  g.size = point(v, "size");
  if (v.contains("path")) {
    g.path = path(v, "path");
    // The bounds are computed from the path instead of being read from the input, so the two
    // cannot disagree.
    g.pathBounds = pathBounds(*g.path);
  }
  g.radius = numberOr(v, "radius", 0);
  g.strokeRadius = numberOr(v, "strokeRadius", 0);
  return g;
}

// Reads references to keys or whole tracks. The layer id and property are required, and one
// malformed entry refuses the list.
std::vector<KeyRef> refs(const Value& in) {
  const Value& list = in["refs"];
  if (!list.is_array()) return bad("\"refs\" must be a list of {layerId, prop, time}.");
  std::vector<KeyRef> out;
  for (const Value& r : list.items()) {
    if (!r.is_object() || !r["layerId"].is_integer() || !r["prop"].is_string()) {
      return bad("\"refs\" must be a list of {layerId, prop, time}.");
    }
    KeyRef k{static_cast<LayerId>(r["layerId"].as_number()), std::string(r["prop"].as_string()),
             std::nullopt};
    // A missing or non-finite time is not an error; the reference is then left without a time, and
    // refsValue writes it back as null.
    if (isFinite(r["time"])) k.time = r["time"].as_number();
    out.push_back(std::move(k));
  }
  return out;
}

// The reverse of refs, so the references a command returns can be passed to the next one
// unchanged.
Value refsValue(const std::vector<KeyRef>& rs) {
  json::ArrayBuilder b;
  for (const KeyRef& r : rs) {
    b.push(Value::object({{"layerId", static_cast<double>(r.layerId)},
                          {"prop", r.prop},
                          {"time", r.time ? Value(*r.time) : Value()}}));
  }
  return b.build();
}

Value opt(const std::optional<Value>& v) { return v ? *v : Value(); }

using Handler = std::function<Value(const Value&)>;

// Wraps a handler with what the commands share: parsing, error collection and writing. A handler
// returns its value even after a reader has failed, and the wrapper then puts the message in its
// place, so handlers need no check after each read.
void add(CommandTable& table, const char* name, Handler fn) {
  table.add(name, [fn = std::move(fn)](std::string_view input) {
    // The message is shared by the commands run on this thread, so it must be empty before
    // parsing; bad would otherwise keep an old one.
    inputError.clear();
    Value in = parseInput(input);
    // After a parse failure the handler is skipped, since there are no fields to read.
    Value out = inputError.empty() ? fn(in) : Value();
    // Checked again after the handler, because fields are read inside it. The output computed from
    // neutral values is discarded here.
    if (!inputError.empty()) {
      std::string message = std::move(inputError);
      // A moved-from string has unspecified contents, so it is cleared explicitly.
      inputError.clear();
      return CommandResult::failure(message);
    }
    return CommandResult::success(json::write(out));
  });
}

void addKeyframeCommands(CommandTable& t) {
  add(t, "keyframes.valueAtFrame", [](const Value& in) -> Value {
    // The property is passed on without a check: a missing one evaluates to [0], whereas the
    // editing commands below insist on an object.
    return numberList(valueAtFrame(in["property"], number(in, "frame")));
  });
  // Many frames in one call: curve previews and timeline drawing.
  add(t, "keyframes.valueAtFrames", [](const Value& in) -> Value {
    const Value& property = in["property"];
    json::ArrayBuilder b;
    // The result has one list per frame, in the order the frames were given.
    for (double frame : numbers(in, "frames")) b.push(numberList(valueAtFrame(property, frame)));
    return b.build();
  });
  add(t, "keyframes.easedProgress", [](const Value& in) -> Value {
    // Here the dimension is required, while keyProgress below takes 0 when it is absent.
    return Value(easedProgress(number(in, "p"), object(in, "key"), index(in, "dim")));
  });
  add(t, "keyframes.keyProgress", [](const Value& in) -> Value {
    std::size_t dim = in.contains("dim") ? index(in, "dim") : 0;
    return Value(keyProgress(object(in, "key"), object(in, "next"), number(in, "frame"), dim));
  });
  add(t, "keyframes.setValueAtFrame", [](const Value& in) -> Value {
    return setValueAtFrame(object(in, "property"), number(in, "frame"), numbers(in, "value"));
  });
  add(t, "keyframes.addKeyframeAt", [](const Value& in) -> Value {
    return addKeyframeAt(object(in, "property"), number(in, "frame"));
  });
  add(t, "keyframes.removeKeyframeAt", [](const Value& in) -> Value {
    return removeKeyframeAt(object(in, "property"), number(in, "frame"));
  });
  add(t, "keyframes.normalizeKeyframes", [](const Value& in) -> Value {
    if (!in["keys"].is_array()) return bad("\"keys\" must be a list of keyframes.");
    return normalizeKeyframes(in["keys"]);
  });
  add(t, "keyframes.applyPresetToKey", [](const Value& in) -> Value {
    auto preset = easingPresetFromId(text(in, "preset"));
    // If \"preset\" is not a string, text has already noted that, and this message is dropped in
    // its favour.
    if (!preset) return bad("Unknown easing preset \"" + text(in, "preset") + "\".");
    const Value& key = object(in, "key");
    // Without \"dimensions\" the handles get as many entries as the key's own value has, so a key
    // with s = [10, 20] gets two per axis.
    std::size_t n = in.contains("dimensions") ? index(in, "dimensions") : keyDimensions(key);
    return applyPresetToKey(key, n, *preset);
  });
  add(t, "keyframes.easeKeySide", [](const Value& in) -> Value {
    if (!in["keys"].is_array()) return bad("\"keys\" must be a list of keyframes.");
    // An absent side means both, but a name that is not known is refused instead of falling back.
    auto side = in.contains("side") ? keySideFromName(text(in, "side"))
                                    : std::optional<KeySide>(KeySide::Both);
    if (!side) return bad("\"side\" must be \"in\", \"out\" or \"both\".");
    auto r = easeKeySide(in["keys"], index(in, "index"), *side);
    // The flag tells the caller whether the edit had any effect without comparing the lists.
    return Value::object({{"keys", r.keys}, {"changed", r.changed}});
  });
  add(t, "keyframes.readEasing", [](const Value& in) -> Value {
    EasingCurve c = readEasing(object(in, "key"));
    return Value::object({{"x1", c.x1}, {"y1", c.y1}, {"x2", c.x2}, {"y2", c.y2}});
  });
  add(t, "keyframes.writeEasing", [](const Value& in) -> Value {
    const Value& c = object(in, "curve");
    // The four numbers are required. The defaults of readEasing do not apply to a curve that is to
    // be written.
    EasingCurve curve{number(c, "x1"), number(c, "y1"), number(c, "x2"), number(c, "y2")};
    const Value& key = object(in, "key");
    return writeEasing(key, curve,
                       in.contains("dimensions") ? index(in, "dimensions") : keyDimensions(key));
  });
  add(t, "keyframes.classifyEasing", [](const Value& in) -> Value {
    return Value(std::string(easingClassName(classifyEasing(object(in, "key")))));
  });
  add(t, "keyframes.keyMoveRange", [](const Value& in) -> Value {
    const Value& view = object(in, "view");
    auto r = keyMoveRange(view, refs(in), duration(in, view));
    // Null means there is no range for these references, which differs from a range where min
    // equals max.
    return r ? Value::object({{"min", r->min}, {"max", r->max}}) : Value();
  });
  add(t, "keyframes.moveKeys", [](const Value& in) -> Value {
    const Value& view = object(in, "view");
    auto m = moveKeys(view, refs(in), number(in, "delta"), duration(in, view));
    // The references come back along with the view because moving changes key times; a selection
    // held by the caller would otherwise point at the old ones.
    return Value::object({{"view", m.view}, {"refs", refsValue(m.refs)}, {"moved", m.moved}});
  });
  add(t, "keyframes.copyKeyEntries", [](const Value& in) -> Value {
    json::ArrayBuilder b;
    // Copied entries have the form pasteKeyEntries reads, so the output can be kept as a clipboard
    // and sent back as \"entries\".
    for (const auto& e : copyKeyEntries(object(in, "view"), refs(in))) {
      b.push(Value::object({{"layerId", static_cast<double>(e.layerId)},
                            {"prop", e.prop},
                            {"offset", e.offset},
                            {"key", e.key}}));
    }
    return b.build();
  });
  add(t, "keyframes.pasteKeyEntries", [](const Value& in) -> Value {
    const Value& view = object(in, "view");
    std::vector<KeyClipboardEntry> entries;
    if (!in["entries"].is_array())
      return bad("\"entries\" must be a list of {layerId, prop, offset, key}.");
    // The list is read in full before anything is pasted. A bad entry leaves the command with a
    // message and no changed view.
    for (const Value& e : in["entries"].items()) {
      if (!e.is_object() || !e["key"].is_object())
        return bad("\"entries\" must be a list of {layerId, prop, offset, key}.");
      // These readers look in the entry, not in the command's input, so a message about \"prop\"
      // or \"offset\" can refer to any entry of the list.
      entries.push_back({layerId(e), text(e, "prop"), number(e, "offset"), e["key"]});
    }
    auto p = pasteKeyEntries(view, entries, number(in, "frame"), duration(in, view));
    return Value::object({{"view", p.view}, {"refs", refsValue(p.refs)}});
  });
  add(t, "keyframes.stepToKey", [](const Value& in) -> Value {
    const Value& view = object(in, "view");
    std::vector<StepLayer> layers;
    if (!in["layers"].is_array()) return bad("\"layers\" must be a list of {layerId, filters}.");
    // Builds the layers to search, in the order given, each with its own list of property filters.
    for (const Value& l : in["layers"].items()) {
      StepLayer s{layerId(l), {}};
      for (const Value& f : l["filters"].items()) s.filters.emplace_back(f.as_string());
      layers.push_back(std::move(s));
    }
    // The direction is forward unless the input says otherwise.
    return Value(stepToKey(view, layers, number(in, "frame"), in["forward"].as_bool(true),
                           duration(in, view)));
  });
  add(t, "keyframes.removeKeys",
      [](const Value& in) -> Value { return removeKeys(object(in, "view"), refs(in)); });
  add(t, "keyframes.moveKey", [](const Value& in) -> Value {
    const Value& view = object(in, "view");
    auto m = moveKey(view, layerId(in), text(in, "prop"), number(in, "from"), number(in, "to"),
                     duration(in, view));
    // Returns the time the key ended up at, which the caller should use from then on instead of
    // the \"to\" it sent.
    return Value::object({{"view", m.view}, {"time", m.time}, {"moved", m.moved}});
  });
  add(t, "keyframes.textDocAtFrame", [](const Value& in) -> Value {
    // Null stands for a layer that yields no text document at this frame.
    return opt(textDocAtFrame(object(in, "layer"), number(in, "frame")));
  });
  add(t, "keyframes.writableTextDoc", [](const Value& in) -> Value {
    auto w = writableTextDoc(object(in, "layer"), number(in, "frame"));
    if (!w) return Value();
    // The index and the document belong to the returned layer, so the three have to be used
    // together rather than with the layer that was sent.
    return Value::object({{"layer", w->layer},
                          {"keyIndex", static_cast<double>(w->keyIndex)},
                          {"document", w->document}});
  });
  add(t, "keyframes.removeTextKey", [](const Value& in) -> Value {
    return opt(removeTextKey(object(in, "layer"), number(in, "frame")));
  });
  add(t, "keyframes.toggleTextKeyAt", [](const Value& in) -> Value {
    return opt(toggleTextKeyAt(object(in, "layer"), number(in, "frame")));
  });
}

void addPathCommands(CommandTable& t) {
  // Handlers are stored in the table and run after this function has returned, so they capture
  // this helper by value; a reference would dangle.
  auto pathOrNull = [](const std::optional<PathShape>& p) { return p ? pathToValue(*p) : Value(); };
  add(t, "paths.pathAtFrame", [pathOrNull](const Value& in) -> Value {
    return pathOrNull(pathAtFrame(object(in, "property"), number(in, "frame")));
  });
  add(t, "paths.pathAtFrames", [pathOrNull](const Value& in) -> Value {
    const Value& property = object(in, "property");
    json::ArrayBuilder b;
    // A frame without a path gives null in its place, so results still line up with the frames.
    for (double frame : numbers(in, "frames")) b.push(pathOrNull(pathAtFrame(property, frame)));
    return b.build();
  });
  add(t, "paths.writablePathAt", [](const Value& in) -> Value {
    auto w = writablePathAt(object(in, "property"), number(in, "frame"));
    if (!w) return Value();
    // The property is returned with the path because making a path writable at a frame can change
    // the property too.
    return Value::object({{"property", w->property}, {"path", pathToValue(w->path)}});
  });
  add(t, "paths.starToPath", [pathOrNull](const Value& in) -> Value {
    return pathOrNull(starToPath(object(in, "item"), number(in, "frame")));
  });
  add(t, "paths.convertToPathItem", [](const Value& in) -> Value {
    auto c = convertToPathItem(object(in, "layer"));
    // The notice is returned whether or not there is a converted layer, so a refusal can be
    // explained to the user.
    return Value::object({{"layer", opt(c.layer)}, {"notice", c.notice}});
  });
  add(t, "paths.togglePathKey", [](const Value& in) -> Value {
    return opt(
        togglePathKey(object(in, "property"), number(in, "frame"), in["wrap"].as_bool(false)));
  });
  add(t, "paths.insertVertex", [](const Value& in) -> Value {
    PathShape p = path(in);
    // The edit functions change the local copy and report whether they could. A refused edit gives
    // null, so the caller can tell it from a path that came back the same. Without \"t\" the
    // segment is split at parameter 0.5.
    auto idx = insertVertex(p, index(in, "segment"), numberOr(in, "t", 0.5));
    if (!idx) return Value();
    return Value::object({{"path", pathToValue(p)}, {"index", static_cast<double>(*idx)}});
  });
  add(t, "paths.deleteVertex", [](const Value& in) -> Value {
    PathShape p = path(in);
    // The test runs before either result is built, so pathToValue sees the path with the vertex
    // already removed.
    return deleteVertex(p, index(in, "index")) ? pathToValue(p) : Value();
  });
  add(t, "paths.bendSegment", [](const Value& in) -> Value {
    PathShape p = path(in);
    // The displacement is a vector {x, y}, read with the same reader as a point.
    return bendSegment(p, index(in, "segment"), number(in, "t"), point(in, "displacement"))
               ? pathToValue(p)
               : Value();
  });
  add(t, "paths.setHandle", [](const Value& in) -> Value {
    PathShape p = path(in);
    std::string side = text(in, "side");
    // The side uses the field names of the path format: \"i\" for the incoming tangent and \"o\"
    // for the outgoing one. Anything else is refused, since the choice below would take it for
    // \"o\".
    if (side != "i" && side != "o") return bad("\"side\" must be \"i\" or \"o\".");
    TangentMode mode = tangentModeFromName(in["mode"].as_string("independent"));
    bool ok = setHandle(p, index(in, "index"), side == "i" ? HandleSide::In : HandleSide::Out,
                        point(in, "value"), mode);
    return ok ? pathToValue(p) : Value();
  });
  add(t, "paths.smoothVertex", [](const Value& in) -> Value {
    PathShape p = path(in);
    return smoothVertex(p, index(in, "index")) ? pathToValue(p) : Value();
  });
  add(t, "paths.nearestOnPath", [](const Value& in) -> Value {
    Matrix m;
    if (in["matrix"].is_object()) {
      const Value& v = in["matrix"];
      // The translation is set to 0 whatever the input holds, so just the scaling, rotation and
      // skew of the matrix take part. The fields e and f are not required here.
      m = Matrix{number(v, "a"), number(v, "b"), number(v, "c"), number(v, "d"), 0, 0};
    }
    // The tolerance defaults to 8. When nothing on the path is near enough, the result is null.
    auto hit = nearestOnPath(path(in), point(in, "point"), m, numberOr(in, "tolerance", 8));
    if (!hit) return Value();
    return Value::object({{"index", static_cast<double>(hit->index)}, {"at", hit->at}});
  });
  add(t, "paths.flattenPath", [](const Value& in) -> Value {
    json::ArrayBuilder b;
    // A fractional step count is cut off, so 16.9 counts as 16.
    for (Point p : flattenPath(path(in), static_cast<int>(numberOr(in, "steps", 16))))
      b.push(pt(p));
    return b.build();
  });
  add(t, "paths.pathBounds", [](const Value& in) -> Value {
    auto b = pathBounds(path(in));
    // Null means the path has no bounds, which a caller must not confuse with a box of zero size.
    return b ? bounds(*b) : Value();
  });
  add(t, "paths.pathToSvgData",
      [](const Value& in) -> Value { return Value(pathToSvgData(path(in))); });
  add(t, "paths.samplePath", [](const Value& in) -> Value {
    Matrix m;
    if (in["matrix"].is_object()) {
      const Value& v = in["matrix"];
      // Unlike in nearestOnPath, the translation is part of the matrix, so e and f are required as
      // well.
      m = Matrix{number(v, "a"), number(v, "b"), number(v, "c"),
                 number(v, "d"), number(v, "e"), number(v, "f")};
    }
    auto s = samplePath(path(in), m);
    // The samples are returned as one flat list of numbers, not as points.
    return s ? numberList(*s) : Value();
  });
}

void addGeometryCommands(CommandTable& t) {
  add(t, "geometry.layerTransformAt", [](const Value& in) -> Value {
    auto tr = layerTransformAt(object(in, "layer"), number(in, "frame"));
    return tr ? transform(*tr) : Value();
  });
  add(t, "geometry.worldTransform", [](const Value& in) -> Value {
    const Value& view = object(in, "view");
    std::optional<LayerId> stop;
    // A null stop counts as absent, so callers can pass an optional id straight through. A stop
    // that is given must be an integer id.
    if (in.contains("stopAncestor") && !in["stopAncestor"].is_null())
      stop = layerId(in, "stopAncestor");
    auto tr = worldTransform(layerIn(view, layerId(in)), number(in, "frame"), layersOf(view), stop);
    return tr ? transform(*tr) : Value();
  });
  add(t, "geometry.worldMatrix", [](const Value& in) -> Value {
    const Value& view = object(in, "view");
    auto m = worldMatrix(layerIn(view, layerId(in)), number(in, "frame"), layersOf(view),
                         in["allowHiddenParents"].as_bool(false));
    return m ? matrix(*m) : Value();
  });
  add(t, "geometry.layerGeometry", [](const Value& in) -> Value {
    auto g = geometryOf(in);
    return g ? geometry(*g) : Value();
  });
  add(t, "geometry.hitTest", [](const Value& in) -> Value {
    double tolerance = numberOr(in, "tolerance", kDefaultHitTolerance);
    // A geometry in the input takes precedence, and \"view\", \"layerId\" and \"frame\" are then
    // not read.
    if (in.contains("geometry"))
      return Value(hitTest(geometryFrom(in["geometry"]), point(in, "point"), tolerance));
    auto g = geometryOf(in);
    // A layer without geometry is simply not hit; this is an answer of false, not an error.
    return Value(g && hitTest(*g, point(in, "point"), tolerance));
  });
  // Many points against one layer: hover and marquee tests.
  add(t, "geometry.hitTestPoints", [](const Value& in) -> Value {
    double tolerance = numberOr(in, "tolerance", kDefaultHitTolerance);
    // The geometry is worked out once, before the loop, which is the gain over calling hitTest for
    // each point.
    auto g = in.contains("geometry") ? std::optional<LayerGeometry>(geometryFrom(in["geometry"]))
                                     : geometryOf(in);
    if (!in["points"].is_array()) return bad("\"points\" must be a list of points {x, y}.");
    json::ArrayBuilder b;
    for (const Value& p : in["points"].items()) {
      // One malformed point refuses the whole call, so a returned list has an answer for each
      // point in the order given.
      if (!p.is_object() || !isFinite(p["x"]) || !isFinite(p["y"]))
        return bad("\"points\" must be a list of points {x, y}.");
      b.push(Value(g && hitTest(*g, {p["x"].as_number(), p["y"].as_number()}, tolerance)));
    }
    return b.build();
  });
  add(t, "geometry.bounds", [](const Value& in) -> Value {
    auto g = in.contains("geometry") ? std::optional<LayerGeometry>(geometryFrom(in["geometry"]))
                                     : geometryOf(in);
    if (!g) return Value();
    json::ArrayBuilder corners;
    for (Point p : geometryCorners(*g)) corners.push(pt(p));
    auto ab = alignmentBounds(*g);
    // The alignment bounds may be missing while the plain bounds exist, so they are null on their
    // own without voiding the rest.
    return Value::object({{"corners", corners.build()},
                          {"bounds", bounds(geometryBounds(*g))},
                          {"alignmentBounds", ab ? bounds(*ab) : Value()}});
  });
  add(t, "geometry.selectionGeometry", [](const Value& in) -> Value {
    auto s = selectionGeometry(object(in, "view"), ids(in), number(in, "frame"));
    // Null means the given layers yield no selection geometry at this frame.
    return s ? selectionGeometryJson(*s) : Value();
  });
  // Null and an empty list are kept apart: null when no deltas could be worked out, a list when
  // they could, even if it has no entries. Captured by value for the same reason as pathOrNull.
  auto deltas = [](const std::optional<std::vector<LayerDelta>>& d) {
    if (!d) return Value();
    json::ArrayBuilder b;
    for (const auto& x : *d)
      b.push(Value::object({{"id", static_cast<double>(x.id)}, {"dx", x.dx}, {"dy", x.dy}}));
    return b.build();
  };
  add(t, "geometry.alignDeltas", [deltas](const Value& in) -> Value {
    auto mode = alignModeFromName(text(in, "mode"));
    // As with the presets, a missing \"mode\" is reported by text first and this message is then
    // ignored.
    if (!mode) return bad("Unknown alignment \"" + text(in, "mode") + "\".");
    return deltas(alignDeltas(object(in, "view"), ids(in), number(in, "frame"), *mode));
  });
  add(t, "geometry.distributeDeltas", [deltas](const Value& in) -> Value {
    std::string axis = text(in, "mode");
    // The two names are checked before they are reduced to a flag; otherwise a misspelt one would
    // count as vertical.
    if (axis != "horizontal" && axis != "vertical")
      return bad("\"mode\" must be \"horizontal\" or \"vertical\".");
    return deltas(
        distributeDeltas(object(in, "view"), ids(in), number(in, "frame"), axis == "horizontal"));
  });
  add(t, "geometry.snapMove", [](const Value& in) -> Value {
    const Value& b = object(in, "box");
    // The box is given by its four edges, not by a corner and a size.
    Bounds box{number(b, "left"), number(b, "top"), number(b, "right"), number(b, "bottom")};
    std::string axis(in["axis"].as_string(""));
    // Names other than \"x\" and \"y\", as well as a missing one, mean no axis constraint.
    Axis a = axis == "x" ? Axis::X : axis == "y" ? Axis::Y : Axis::None;
    auto r = snapMove(object(in, "view"), ids(in), box, point(in, "delta"), number(in, "frame"),
                      numberOr(in, "zoom", 100), a);
    json::ObjectBuilder guides;
    // A guide is written just for an axis that has one, so no snapping gives an empty object
    // instead of null entries.
    if (r.guideX) guides.set("x", *r.guideX);
    if (r.guideY) guides.set("y", *r.guideY);
    return Value::object({{"delta", pt(r.delta)}, {"guides", guides.build()}});
  });
  add(t, "geometry.resizeFromHandle", [](const Value& in) -> Value {
    auto h = handleFromName(text(in, "handle"));
    if (!h) return bad("Unknown handle \"" + text(in, "handle") + "\".");
    // The handle, geometry and drag are enough to compute the result; no view is read. The two
    // modifiers are off by default.
    auto r = resizeFromHandle(geometryFrom(in["geometry"]), *h, point(in, "drag"),
                              in["uniform"].as_bool(false), in["fromCentre"].as_bool(false));
    // Position and scale are returned together because dragging one side while the opposite one
    // stays put changes both.
    return Value::object({{"position", pt(r.position)}, {"scale", pt(r.scale)}});
  });
  add(t, "geometry.rotationFromDrag", [](const Value& in) -> Value {
    // The start rotation defaults to 0, so without it the result is the turn made by the drag
    // alone.
    return Value(rotationFromDrag(point(in, "centre"), point(in, "start"), point(in, "current"),
                                  numberOr(in, "startRotation", 0), in["snap"].as_bool(false)));
  });
  add(t, "geometry.anchorPresetValues", [](const Value& in) -> Value {
    const Value& view = object(in, "view");
    auto preset = anchorPresetFromName(text(in, "preset"));
    if (!preset) return bad("Unknown anchor preset \"" + text(in, "preset") + "\".");
    auto v = anchorPresetValues(view, layerIn(view, layerId(in)), number(in, "frame"), *preset);
    // An unknown preset or layer is an error, while null says that this layer has no values for
    // the preset at this frame.
    if (!v) return Value();
    return Value::object(
        {{"anchor", numberList(v->anchor)}, {"position", numberList(v->position)}});
  });
}

}  // namespace

// Adds the three groups to the caller's table. The handlers capture no state of their own beyond
// small helpers, so the table may outlive this call.
void register_anim_commands(CommandTable& table) {
  addKeyframeCommands(table);
  addPathCommands(table);
  addGeometryCommands(table);
}

}  // namespace qm::model
