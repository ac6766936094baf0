/*
 * Writes numbers into one property: it is checked, sampled at the frame, merged with the given
 * components and handed to `writtenAt`. The layer form copies the property out by its path, runs
 * the same steps on the copy and puts it back, so a refusal leaves the layer as it was.
 */
#include "engine/agent/property_writes.h"

#include <string>

#include "engine/model/json_access.h"
#include "engine/model/keyframes.h"
#include "engine/model/property_path.h"

namespace qm::agent {

namespace {

Error unsupported(std::string message) { return Error{"UNSUPPORTED_PROPERTY", message, ""}; }

}  // namespace

std::optional<Error> writePropertyValue(Value& property, const std::vector<double>& given,
                                        const WriteAt& at, std::string_view label) {
  if (!model::isEditableProperty(property))
    return unsupported("This layer does not have an editable " + std::string(label) + ".");
  std::vector<double> value = model::valueAtFrame(property, at.frame);
  // Fewer numbers than the value holds are accepted, more are refused: {50} on a sampled {100, 80}
  // gives {50, 80}, while three numbers would not fit.
  if (value.size() < given.size())
    return unsupported("Unsupported " + std::string(label) + " dimensions.");
  if (model::isAnimated(property) && !at.explicitFrame)
    return Error{"FRAME_REQUIRED",
                 "Supply an absolute frame to edit animated " + std::string(label) + ".", ""};
  for (std::size_t i = 0; i < given.size(); ++i) value[i] = given[i];
  property = writtenAt(property, value, at);
  return std::nullopt;
}

std::optional<Error> writeLayerProperty(Value& layer, std::string_view path,
                                        const std::vector<double>& given, const WriteAt& at,
                                        std::string_view label) {
  const Value* found = model::propertyAt(layer, path);
  Value property = found ? *found : Value();
  if (auto e = writePropertyValue(property, given, at, label)) return e;
  if (auto next = model::setPropertyAt(layer, path, std::move(property))) {
    layer = std::move(*next);
    return std::nullopt;
  }
  return unsupported("This layer does not have an editable " + std::string(label) + ".");
}

std::vector<double> inputNumbers(const Value& v) { return model::numbersOf(v); }

}  // namespace qm::agent
