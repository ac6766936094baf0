/*
 * Writes an error as JSON, leaving out an empty `field`.
 */
#include "engine/core/error.h"

namespace qm::core {

Value Error::toJson() const {
  Value v = Value::object({{"code", code}, {"message", message}});
  return field.empty() ? v : v.set("field", field);
}

}  // namespace qm::core
