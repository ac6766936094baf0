/*
 * Helpers for actions that add a layer: one returns a new view with the layer at index 0, one
 * edits the document's scale links, and two compute a centre point and a size text.
 */
#include "engine/core/actions/new_layers.h"

#include <algorithm>
#include <cmath>

#include "engine/model/json_access.h"

namespace qm::core {

Value withLayerOnTop(const Value& view, Value layer) {
  layer = layer.set("ip", Value(model::numberOr(view["ip"], 0)))
              .set("op", Value(model::numberOr(view["op"], 0)));
  return view.set("layers", view["layers"].insert(0, std::move(layer)));
}

void linkNewLayerScale(Instance& in, LayerId id) {
  Document* d = in.activeDocument();
  if (!d) return;
  Value links = d->scaleLinks.is_object() ? d->scaleLinks : Value::object();
  // A link that is already on returns before the revision goes up, so repeating the call changes
  // nothing.
  if (links[idString(id)].as_bool(false)) return;
  d->scaleLinks = links.set(idString(id), true);
  ++d->revision;
  in.touch();
}

model::Point canvasCentre(const Instance& in) {
  const Value& v = in.view();
  return {model::numberOr(v["w"], 0) / 2, model::numberOr(v["h"], 0) / 2};
}

std::string dataKilobytes(std::size_t dataUrlLength) {
  // Four base64 characters carry three bytes: 4096 characters give 4096 * 0.75 / 1024 = 3.
  double kb = std::round(static_cast<double>(dataUrlLength) * 0.75 / 1024);
  return model::numberText(std::max(1.0, kb));
}

}  // namespace qm::core
