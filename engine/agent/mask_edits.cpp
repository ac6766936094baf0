/*
 * Converts outlines given in composition pixels into closed paths in a layer's own space, and
 * writes paths and settings into a single mask record. outlineToLayerPath first builds the shape
 * in composition space, then maps it through the inverse of the layer's world matrix at the frame;
 * its path has the form that writeMaskOutline takes. The writers change only the mask value passed
 * to them, so putting that mask back into its layer is up to the caller. Frame and keyed travel
 * together through them: an animated property is refused unless keyed is set, and a static one
 * becomes animated when it is.
 */
#include "engine/agent/mask_edits.h"

#include "engine/core/instance.h"
#include "engine/model/geometry.h"
#include "engine/model/keyframes.h"
#include "engine/model/masks.h"
#include "engine/model/path_property.h"
#include "engine/model/property_path.h"
#include "engine/model/transform.h"

namespace qm::agent {

namespace {

Error invalid(std::string message) { return Error{core::kInvalidInput, std::move(message), ""}; }
Error unsupportedProperty(std::string message) {
  return Error{"UNSUPPORTED_PROPERTY", std::move(message), ""};
}

model::Point pointOf(const Value& pair) { return {pair[0].as_number(), pair[1].as_number()}; }

// The outline in composition pixels, its fields checked against its shape.
std::optional<Error> compositionPath(const Value& outline, model::PathShape& out) {
  std::string_view shape = outline["shape"].as_string();
  // A single box field is enough to make a path outline ambiguous, so presence is tested field by
  // field rather than for the whole set.
  bool box = outline.contains("x") || outline.contains("y") || outline.contains("width") ||
             outline.contains("height");
  if (shape == "path") {
    if (box || !outline.contains("points"))
      return invalid("A path outline takes only the points field.");
    for (const Value& p : outline["points"].items()) {
      out.v.push_back({p["x"].as_number(), p["y"].as_number()});
      // Vertices and handles are parallel lists, so a point without a tangent still adds a zero
      // offset, which leaves that side of the vertex without a curve handle.
      out.i.push_back(p.contains("inTangent") ? pointOf(p["inTangent"]) : model::Point{});
      out.o.push_back(p.contains("outTangent") ? pointOf(p["outTangent"]) : model::Point{});
    }
    // The outline is closed whatever the input holds, for paths as for boxes below.
    out.closed = true;
    return std::nullopt;
  }
  if (outline.contains("points") || !outline.contains("x") || !outline.contains("y") ||
      !outline.contains("width") || !outline.contains("height"))
    return invalid("A rectangle or ellipse outline takes x, y, width and height.");
  model::LayerGeometry g;
  // Every shape name other than "path" reaches this point, and all but "ellipse" are built as a
  // rectangle.
  g.type = shape == "ellipse" ? model::GeometryType::Ellipse : model::GeometryType::Rect;
  g.size = {outline["width"].as_number(), outline["height"].as_number()};
  // The input gives the top left corner while the geometry wants the centre: x 10 with width 100
  // gives 60, y 20 with height 40 gives 40.
  g.center = {outline["x"].as_number() + g.size.x / 2, outline["y"].as_number() + g.size.y / 2};
  auto path = model::boxToPath(g);
  if (!path) return invalid("A rectangle or ellipse outline takes x, y, width and height.");
  out = *path;
  out.closed = true;
  return std::nullopt;
}

// Opacity and expansion: the property, made when missing, written at the frame.
std::optional<Error> writeNumber(Value& mask, const char* key, const char* label, double initial,
                                 double value, double frame, bool keyed) {
  // A missing setting starts as a static property holding the initial value, so the steps below
  // need no separate case for it.
  Value prop = mask.contains(key) ? mask[key] : model::staticProp(Value(initial));
  if (!model::isAnimatableProperty(prop))
    return unsupportedProperty(std::string("This mask does not have editable ") + label + ".");
  if (model::isAnimated(prop) && !keyed)
    return Error{"FRAME_REQUIRED",
                 std::string("Supply an absolute frame to edit animated mask ") + label + ".", ""};
  // The key has to exist before the value is set, so that the value lands in the key at this
  // frame. The mask itself is assigned only after the checks have passed.
  if (keyed) prop = model::addKeyframeAt(prop, frame);
  mask = mask.set(key, model::setValueAtFrame(prop, frame, {value}));
  return std::nullopt;
}

}  // namespace

const char* maskModeLetter(std::string_view name) {
  static const std::pair<std::string_view, const char*> letters[] = {
      {"add", "a"},    {"subtract", "s"},   {"intersect", "i"}, {"lighten", "l"},
      {"darken", "d"}, {"difference", "f"}, {"none", "n"}};
  for (const auto& [n, letter] : letters)
    if (n == name) return letter;
  // A name outside the table falls back to the letter of "add".
  return "a";
}

OutlinePath outlineToLayerPath(const Instance& in, const Value& layer, const Value& outline,
                               double frame) {
  OutlinePath out;
  // Hidden parents still move the layer, so they count here.
  auto world = model::worldMatrix(layer, frame, in.layers(), true);
  // A missing world matrix and one without an inverse end in the same refusal. A layer scaled to
  // zero on one axis is such a case, since many layer points then share one composition point.
  auto inverse = world ? model::invertMatrix(*world) : std::nullopt;
  if (!inverse) {
    out.error =
        Error{"UNSUPPORTED_LAYER",
              "The layer transform cannot be mapped from the composition at this frame.", ""};
    return out;
  }
  model::PathShape comp;
  if (auto e = compositionPath(outline, comp)) {
    out.error = e;
    return out;
  }
  // Vertices through the whole inverse, handle offsets through its linear part.
  out.path = comp;
  // Handles are offsets from their vertex, so translation must not touch them. For an unscaled,
  // unrotated layer moved by (100,50), the vertex (120,80) becomes (20,30) while a handle of
  // (10,0) stays (10,0).
  for (std::size_t k = 0; k < comp.size(); ++k) {
    out.path.v[k] = model::applyMatrix(*inverse, comp.v[k]);
    out.path.i[k] = model::applyLinear(*inverse, comp.i[k]);
    out.path.o[k] = model::applyLinear(*inverse, comp.o[k]);
  }
  return out;
}

std::optional<Error> checkMask(const Value& layer, double index) {
  const Value& masks = layer["masksProperties"];
  // The bound is compared as a double before the index is cast; a layer with three masks rejects
  // 3. A layer without a mask list is refused the same way.
  if (!masks.is_array() || index >= static_cast<double>(masks.size()))
    return Error{"MASK_NOT_FOUND", "Read get_layer_detail for the latest maskIndex.", ""};
  const Value& mask = masks[static_cast<std::size_t>(index)];
  // The name is reserved only on image layers; a mask with the same name on another kind of layer
  // stays editable.
  if (model::layerKind(layer) == model::kImage && mask["nm"].as_string() == model::kCropMaskName)
    return Error{"UNSUPPORTED_MASK", "This mask is managed by the image crop controls.", ""};
  return std::nullopt;
}

std::optional<Error> writeMaskOutline(Value& mask, const model::PathShape& path, double frame,
                                      bool keyed) {
  // This refers into mask, so each branch below returns right after it assigns mask and does not
  // read pt again.
  const Value& pt = mask["pt"];
  if (!pt.is_object() || pt.contains("x") || model::truthy(pt["s"]))
    return unsupportedProperty("This mask path is linked to another property.");
  if (model::isAnimated(pt)) {
    if (!keyed)
      return Error{"FRAME_REQUIRED", "Supply an absolute frame to edit an animated mask outline.",
                   ""};
    auto slot = model::writablePathAt(pt, frame);
    if (!slot) return unsupportedProperty("This mask path has unsupported keyframes.");
    // Keys of an animated path are blended vertex by vertex, so they must agree in count and
    // closure: a four-vertex outline cannot take a path of five.
    if (slot->path.size() != path.size() || slot->path.closed != path.closed)
      return Error{"PATH_TOPOLOGY_MISMATCH",
                   "For an animated mask, keep the same number of vertices and path closure.", ""};
    // The path is stored into slot->property, the version of the property prepared for writing at
    // this frame, not into pt.
    mask = mask.set("pt", model::storePathAt(slot->property, frame, path));
    return std::nullopt;
  }
  if (keyed) {
    // Mask path keys hold their path wrapped in a one-element list.
    const Value& k = pt["k"];
    // A static path may be stored bare or already wrapped in a list of one; base is the path
    // object in both cases. Anything that is not an object is replaced by an empty value, so an
    // unreadable old path does not stop the keying.
    Value base = k.is_array() && k.size() == 1 ? k[0] : k;
    Value key = Value::object(
        {{"t", frame},
         {"s", Value::array({model::pathToValue(path, base.is_object() ? base : Value())})}});
    // The new key is the only one. The old static outline is not kept as a key, so the new outline
    // holds at every frame until another key is added.
    mask = mask.set("pt", pt.set("a", 1).set("k", Value::array({key})));
    return std::nullopt;
  }
  if (!model::pathFromValue(pt["k"])) {
    // Nothing usable stored: a fresh static path.
    mask = mask.set("pt", pt.set("a", 0).set("k", model::pathToValue(path)));
    return std::nullopt;
  }
  mask = mask.set("pt", model::storePathAt(pt, frame, path));
  return std::nullopt;
}

// These are the four fields applyMaskSettings reads; a setting added there has to be added here
// too, or an input with only that field counts as having none.
bool hasMaskSettings(const Value& input) {
  return input.contains("mode") || input.contains("inverted") || input.contains("opacity") ||
         input.contains("expansion");
}

// Mode and inversion are plain fields without keys, so frame and keyed matter only for the two
// numbers. When an error is returned, mask may already carry the fields handled before it, so the
// caller must discard that record.
std::optional<Error> applyMaskSettings(Value& mask, const Value& input, double frame, bool keyed) {
  if (const Value* mode = input.find("mode"))
    mask = mask.set("mode", maskModeLetter(mode->as_string()));
  if (const Value* inverted = input.find("inverted")) mask = mask.set("inv", inverted->as_bool());
  // A mask without an opacity starts from 100, and one without an expansion from 0.
  if (const Value* opacity = input.find("opacity"))
    if (auto e = writeNumber(mask, "o", "opacity", 100, opacity->as_number(), frame, keyed))
      return e;
  if (const Value* expansion = input.find("expansion"))
    if (auto e = writeNumber(mask, "x", "expansion", 0, expansion->as_number(), frame, keyed))
      return e;
  return std::nullopt;
}

}  // namespace qm::agent
