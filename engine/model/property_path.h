// Addressing an animatable property inside a layer by a dotted path
// (`p`, `shapes.0.it.2.c`, `masksProperties.1.pt`, `ef.0.ef.3.v`, `t.d`), and the
// two tests that decide whether the editor may change a property.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/json/value.h"

namespace qm::model {

using json::Value;

// Not null, no `x` key, not split (s: true); static with a number or a
// non-empty number list, or animated with keys that each have a number list `s`
// and no spatial tangents.
bool isEditableProperty(const Value* prop);
// As isEditableProperty, but keys may carry spatial tangents (`to`/`ti`).
bool isAnimatableProperty(const Value* prop);
inline bool isEditableProperty(const Value& prop) { return isEditableProperty(&prop); }
inline bool isAnimatableProperty(const Value& prop) { return isAnimatableProperty(&prop); }

// The path of the property inside the layer, as steps for get_in/set_in; none
// unless it ends on an object with an `a` field.
std::optional<Value::Path> resolvePropertyPath(const Value& layer, std::string_view path);
// The property object, or nullptr.
const Value* propertyAt(const Value& layer, std::string_view path);
// The layer with the property at the path replaced; none when it does not resolve.
std::optional<Value> setPropertyAt(const Value& layer, std::string_view path, Value prop);

}  // namespace qm::model
