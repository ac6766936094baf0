/*
 * Runs the checks shared by layer edits and fills the target only once they have all passed, so an
 * error leaves it untouched.
 */
#include "engine/agent/edit_target.h"

#include "engine/agent/kinds.h"
#include "engine/core/instance.h"

namespace qm::agent {

std::optional<Error> startLayerEdit(const Instance& in, const Value& input, EditTarget& out) {
  if (auto e = resolveEditor(in, &input, true)) return e;
  double id = input["layerId"].as_number();
  LayerLookup l = lookupLayer(in, id, true);
  if (l.error) return l.error;
  out.id = static_cast<model::LayerId>(id);
  out.layer = l.layer;
  // The flag records the frame's source: true for the input, false for the playhead.
  if (const Value* f = input.find("frame")) {
    out.at = {f->as_number(), true};
  } else {
    out.at = {in.frame(), false};
  }
  return std::nullopt;
}

}  // namespace qm::agent
