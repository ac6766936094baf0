#include "engine/core/actions/canvas_slots.h"

#include <algorithm>

#include "engine/core/actions/canvas_shape_groups.h"
#include "engine/core/commands/define.h"
#include "engine/model/keyframes.h"
#include "engine/model/mattes.h"
#include "engine/model/property_path.h"
#include "engine/model/shape_items.h"
#include "engine/model/text_overlay.h"
#include "engine/model/transform.h"

namespace qm::core {

namespace {

// How a property's value goes into its slot.
enum class SlotShape {
  Pair,    // the first two components (positions, scales)
  Scalar,  // the first component (rotations, opacities)
  List,    // every component (colours)
};

// One property of one layer bound to a slot.
struct SlotBinding {
  std::size_t index;  // in the composition's layers
  std::string path;   // inside the layer (property_path.h)
  std::string sid;
  SlotShape shape;
};

std::string unusedSlotId(const Value& documentSlots, std::string sid) {
  while (documentSlots.contains(sid)) sid += "_";
  return sid;
}

// A property the renderer can take as a slot: a plain (unsplit, expression-free) value
// the preview does not take from the document's own slots.
bool bindable(const Value* property) {
  return property && property->is_object() && !(*property)["s"].as_bool(false) &&
         !property->contains("x") && !property->contains("sid");
}

bool transformSlottable(const Value& layer, double frame) {
  const Value& ks = layer["ks"];
  return ks.is_object() && ks["p"].is_object() && !ks["p"]["s"].as_bool(false) &&
         ks["s"].is_object() && ks["r"].is_object() && model::layerTransformAt(layer, frame);
}

class Bindings {
 public:
  explicit Bindings(const Instance& in) : in_(in), documentSlots_(in.view()["slots"]) {}

  void add(std::size_t index, std::string path, const std::string& sidBase, SlotShape shape) {
    out.push_back({index, std::move(path), unusedSlotId(documentSlots_, sidBase), shape});
  }

  void transform(const std::vector<LayerId>& ids) {
    for (LayerId id : ids) {
      auto index = in_.layerIndex(id);
      if (index && !transformSlottable(in_.layers()[*index], in_.frame())) return;
    }
    for (LayerId id : ids) {
      auto index = in_.layerIndex(id);
      if (!index) continue;
      std::string base = "__quillmote_layer_" + idString(id) + "_";
      add(*index, "p", base + "p", SlotShape::Pair);
      add(*index, "s", base + "s", SlotShape::Pair);
      add(*index, "r", base + "r", SlotShape::Scalar);
    }
    groupPosition(ids);
  }

  void opacity(const std::vector<LayerId>& ids) {
    const Value& layers = in_.layers();
    auto opacitySlottable = [&](const Value& layer) {
      double ty = layer["ty"].as_number(-1);
      return (ty == 2 || ty == 4) && !layer["hd"].as_bool(false) &&
             bindable(model::propertyAt(layer, "o"));
    };
    for (LayerId id : ids) {
      auto index = in_.layerIndex(id);
      if (index && !opacitySlottable(layers[*index])) return;
    }
    // Locked layers keep their opacity editable in the panel: the edited ones are bound too.
    for (std::size_t i = 0; i < layers.size(); ++i) {
      const Value& layer = layers[i];
      auto id = model::layerIdOf(layer);
      bool edited = id && std::find(ids.begin(), ids.end(), *id) != ids.end();
      if (!opacitySlottable(layer) || (layer["locked"].as_bool(false) && !edited)) continue;
      add(i, "o", "__quillmote_drag_" + model::idText(layer["ind"]) + "_o", SlotShape::Scalar);
    }
  }

  void paint(const std::vector<LayerId>& ids, bool stroke) {
    auto index = ids.empty() ? std::nullopt : in_.layerIndex(ids[0]);
    if (!index) return;
    auto shape = model::editableShapeLayer(in_.layers()[*index]);
    auto item = shape ? (stroke ? shape->stroke : shape->fill) : std::nullopt;
    if (!item) return;
    std::string itemPath = "shapes.0.it." + std::to_string(*item) + ".";
    std::vector<std::pair<std::string, SlotShape>> bound;
    for (const char* key : {"c", "o"}) {
      std::string path = itemPath + key;
      const Value* property = model::propertyAt(in_.layers()[*index], path);
      if (!property) continue;  // a gradient has no colour
      if (!bindable(property)) return;
      bound.emplace_back(path, key[0] == 'c' ? SlotShape::List : SlotShape::Scalar);
    }
    for (auto& [path, shape] : bound)
      add(*index, path, "__quillmote_paint_" + idString(ids[0]) + "_" + path, shape);
  }

  std::vector<SlotBinding> out;

 private:
  // The selected shape group's position while its layer alone is dragged.
  void groupPosition(const std::vector<LayerId>& ids) {
    const Value& group = in_.state.shapeGroup;
    if (!group.is_object() || ids.size() != 1 ||
        model::idText(group["layerId"]) != idString(ids[0]))
      return;
    auto index = in_.layerIndex(ids[0]);
    auto path = index ? shapeGroupPositionPath(in_.layers()[*index], group["path"]) : std::nullopt;
    if (path) add(*index, *path, "__quillmote_shape_group_position", SlotShape::Pair);
  }

  const Instance& in_;
  const Value& documentSlots_;
};

std::vector<SlotBinding> bindingsFor(const Instance& in, const std::vector<LayerId>& ids,
                                     SlotKind kind) {
  Bindings b(in);
  switch (kind) {
    case SlotKind::Transform:
      b.transform(ids);
      break;
    case SlotKind::Opacity:
      b.opacity(ids);
      break;
    case SlotKind::FillPaint:
      b.paint(ids, false);
      break;
    case SlotKind::StrokePaint:
      b.paint(ids, true);
      break;
  }
  return std::move(b.out);
}

// The slot value of a property at the frame. Scales default to 100 %, as the renderer does.
Value slotValue(const Value& property, const SlotBinding& binding, double frame) {
  std::vector<double> v = model::valueAtFrame(property, frame);
  switch (binding.shape) {
    case SlotShape::Scalar:
      return Value(v.empty() ? 0.0 : v[0]);
    case SlotShape::Pair: {
      v.resize(2, binding.path == "s" ? 100 : 0);
      return Value::array({v[0], v[1]});
    }
    case SlotShape::List:
      break;
  }
  std::vector<Value> list(v.begin(), v.end());
  return Value::array(std::move(list));
}

// Matted layers being dragged are drawn without their matte while the drag lasts, so the
// whole layer shows where it goes; a source no other layer uses any more is hidden, as it
// would otherwise be drawn as an ordinary layer.
Value unclipDragged(Value list, const Instance& in, const std::vector<LayerId>& ids) {
  std::vector<std::size_t> sources;
  for (LayerId id : ids) {
    auto index = in.layerIndex(id);
    if (!index || model::matteModeOf(list[*index]) == 0) continue;
    if (auto source = model::matteSourceIndex(list, *index)) sources.push_back(*source);
    list = list.set(*index, list[*index].erase("tt").erase("tp"));
  }
  for (std::size_t source : sources)
    if (!model::isMatteSource(list, source)) list = list.set(source, list[source].set("hd", true));
  return list;
}

}  // namespace

std::optional<SlotKind> slotKindFromName(std::string_view name) {
  if (name == "transform") return SlotKind::Transform;
  if (name == "opacity") return SlotKind::Opacity;
  if (name == "fill") return SlotKind::FillPaint;
  if (name == "stroke") return SlotKind::StrokePaint;
  return std::nullopt;
}

Value slotScene(const Instance& in, const std::vector<LayerId>& ids, SlotKind kind) {
  Value view = in.view();
  Value slots = view["slots"].is_object() ? view["slots"] : Value::object();
  Value list = view["layers"];
  double frame = in.frame();
  for (const SlotBinding& b : bindingsFor(in, ids, kind)) {
    const Value* property = model::propertyAt(list[b.index], b.path);
    auto layer = property ? model::setPropertyAt(list[b.index], b.path, property->set("sid", b.sid))
                          : std::nullopt;
    if (!layer) continue;
    slots = slots.set(
        b.sid,
        Value::object({{"p", Value::object({{"a", 0.0}, {"k", slotValue(*property, b, frame)}})}}));
    list = list.set(b.index, *layer);
  }
  double ip = model::numberOr(view["ip"], 0);
  double op = model::numberOr(view["op"], ip);
  // The text the page draws itself stays hidden, as in the scene; decided before dragged
  // layers lose their mattes, as the page decides it.
  Value out = model::hideOverlayText(view.set("layers", list));
  if (kind == SlotKind::Transform) out = out.set("layers", unclipDragged(out["layers"], in, ids));
  out = out.set("slots", slots);
  if (op < ip + 2) out = out.set("op", ip + 2);
  return out;
}

Value slotValues(const Instance& in, const std::vector<LayerId>& ids, SlotKind kind) {
  Value out = Value::object();
  double frame = in.frame();
  for (const SlotBinding& b : bindingsFor(in, ids, kind))
    if (const Value* property = model::propertyAt(in.layers()[b.index], b.path))
      out = out.set(b.sid, slotValue(*property, b, frame));
  return out;
}

}  // namespace qm::core
