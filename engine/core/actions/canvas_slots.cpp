#include "engine/core/actions/canvas_slots.h"

#include "engine/core/actions/canvas_shape_groups.h"
#include "engine/core/commands/define.h"
#include "engine/model/keyframes.h"
#include "engine/model/mattes.h"
#include "engine/model/property_path.h"
#include "engine/model/text_overlay.h"
#include "engine/model/transform.h"

namespace qm::core {

namespace {

constexpr const char* kKeys[] = {"p", "s", "r"};

std::string unusedSlotId(const Value& documentSlots, std::string sid) {
  while (documentSlots.contains(sid)) sid += "_";
  return sid;
}

std::string slotId(const Value& documentSlots, LayerId id, const char* key) {
  return unusedSlotId(documentSlots, "__quillmote_layer_" + idString(id) + "_" + key);
}

// The selected shape group's position while its layer is dragged: the property path of its
// transform's `p` in that layer, when the group has one the renderer can take as a slot.
struct GroupSlot {
  std::size_t index;
  std::string path;
  std::string sid;
};
std::optional<GroupSlot> groupSlot(const Instance& in, const std::vector<LayerId>& ids) {
  const Value& group = in.state.shapeGroup;
  if (!group.is_object() || ids.size() != 1 || model::idText(group["layerId"]) != idString(ids[0]))
    return std::nullopt;
  auto index = in.layerIndex(ids[0]);
  auto path = index ? shapeGroupPositionPath(in.layers()[*index], group["path"]) : std::nullopt;
  if (!path) return std::nullopt;
  return GroupSlot{*index, *path,
                   unusedSlotId(in.view()["slots"], "__quillmote_shape_group_position")};
}

Value pairSlot(const Value& property, double frame) {
  std::vector<double> v = model::valueAtFrame(property, frame);
  v.resize(2, 0);
  return Value::array({v[0], v[1]});
}

// The slot value of one transform property at the frame.
Value slotValue(const Value& ks, const char* key, double frame) {
  std::vector<double> v = model::valueAtFrame(ks[key], frame);
  if (key[0] == 'r') return Value(v.empty() ? 0.0 : v[0]);
  v.resize(2, key[0] == 's' ? 100 : 0);
  return Value::array({v[0], v[1]});
}

bool slottable(const Value& layer, double frame) {
  const Value& ks = layer["ks"];
  return ks.is_object() && ks["p"].is_object() && !ks["p"]["s"].as_bool(false) &&
         ks["s"].is_object() && ks["r"].is_object() && model::layerTransformAt(layer, frame);
}

template <typename Each>
void forSlots(const Instance& in, const std::vector<LayerId>& ids, Each each) {
  const Value& documentSlots = in.view()["slots"];
  double frame = in.frame();
  for (LayerId id : ids) {
    auto index = in.layerIndex(id);
    if (!index) continue;
    const Value& layer = in.layers()[*index];
    if (!slottable(layer, frame)) continue;
    for (const char* key : kKeys) each(*index, layer, key, slotId(documentSlots, id, key), frame);
  }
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

Value slotScene(const Instance& in, const std::vector<LayerId>& ids) {
  Value view = in.view();
  Value slots = view["slots"].is_object() ? view["slots"] : Value::object();
  Value list = view["layers"];
  forSlots(
      in, ids,
      [&](std::size_t index, const Value& layer, const char* key, const std::string& sid,
          double frame) {
        Value current = list[index];
        Value ks = current["ks"];
        ks = ks.set(key, ks[key].set("sid", sid));
        list = list.set(index, current.set("ks", ks));
        slots = slots.set(
            sid,
            Value::object(
                {{"p", Value::object({{"a", 0.0}, {"k", slotValue(layer["ks"], key, frame)}})}}));
      });
  if (auto g = groupSlot(in, ids)) {
    const Value* position = model::propertyAt(list[g->index], g->path);
    if (position) {
      slots = slots.set(
          g->sid,
          Value::object(
              {{"p", Value::object({{"a", 0.0}, {"k", pairSlot(*position, in.frame())}})}}));
      if (auto layer = model::setPropertyAt(list[g->index], g->path, position->set("sid", g->sid)))
        list = list.set(g->index, *layer);
    }
  }
  double ip = model::numberOr(view["ip"], 0);
  double op = model::numberOr(view["op"], ip);
  // The text the page draws itself stays hidden while layers are dragged, as in the scene;
  // decided before the dragged layers lose their mattes, as the page decides it.
  Value hidden = model::hideOverlayText(view.set("layers", list));
  Value out = hidden.set("layers", unclipDragged(hidden["layers"], in, ids)).set("slots", slots);
  if (op < ip + 2) out = out.set("op", ip + 2);
  return out;
}

Value slotValues(const Instance& in, const std::vector<LayerId>& ids) {
  Value out = Value::object();
  forSlots(in, ids,
           [&](std::size_t, const Value& layer, const char* key, const std::string& sid,
               double frame) { out = out.set(sid, slotValue(layer["ks"], key, frame)); });
  if (auto g = groupSlot(in, ids))
    if (const Value* position = model::propertyAt(in.layers()[g->index], g->path))
      out = out.set(g->sid, pairSlot(*position, in.frame()));
  return out;
}

}  // namespace qm::core
