/*
 * Probes the layer's `ks` for five transform keys, then adds the size of a shape layer's geometry
 * item where there is one to edit.
 */
#include "engine/agent/properties.h"

#include "engine/model/property_path.h"
#include "engine/model/shape_items.h"

namespace qm::agent {

std::vector<TransformProperty> transformProperties(const Value& layer) {
  static const std::pair<const char*, const char*> transform[] = {
      {"position", "p"}, {"anchor", "a"}, {"scale", "s"}, {"rotation", "r"}, {"opacity", "o"}};
  std::vector<TransformProperty> out;
  const Value& ks = layer["ks"];
  for (const auto& [name, key] : transform) {
    const Value* prop = ks.find(key);
    if (!prop) continue;
    bool ok = std::string_view(key) == "p" ? model::isAnimatableProperty(prop)
                                           : model::isEditableProperty(prop);
    // The stored pointer leads into `layer`, so the list must not outlive it.
    if (ok) out.push_back({name, key, prop});
  }
  if (auto shape = model::editableShapeLayer(layer)) {
    const Value& item = model::editableItems(layer)[shape->geometry];
    std::string_view ty = item["ty"].as_string();
    const Value* size = item.find("s");
    // Other geometry, such as a star, gives no size entry; a rectangle at index 2 gets the path
    // shapes.0.it.2.s.
    if ((ty == "rc" || ty == "el") && size && model::isEditableProperty(size))
      out.push_back({"size", "shapes.0.it." + std::to_string(shape->geometry) + ".s", size});
  }
  return out;
}

}  // namespace qm::agent
