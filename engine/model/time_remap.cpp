/*
 * Converts a frame of a precomposition layer to one of its source, by an editable `tm` or by the
 * offset `st`.
 */
#include "engine/model/time_remap.h"

#include "engine/model/keyframes.h"
#include "engine/model/layers.h"
#include "engine/model/property_path.h"

namespace qm::model {

bool hasEditableTimeRemap(const Value& layer) {
  return layerKind(layer) == kPrecomp && layer.contains("tm") && isEditableProperty(layer["tm"]);
}

double precompInnerFrame(const Value& layer, double frame, double fps) {
  if (hasEditableTimeRemap(layer)) {
    auto v = valueAtFrame(layer["tm"], frame);
    // Seconds become frames: 1.5 at 30 fps is frame 45. No value counts as 0.
    return (v.empty() ? 0 : v[0]) * fps;
  }
  return frame - numberOr(layer["st"], 0);
}

}  // namespace qm::model
