/*
 * Keeps one base scene per instance and later tells what has changed since it was recorded.
 * draftBaseText must run first: it stores the current view under its content revision, and
 * draftChange compares the live view with that stored one. A null answer means a layer-by-layer
 * update is not possible, while an empty array means nothing differs.
 */
#include "engine/core/actions/canvas_draft.h"

#include "engine/model/text_overlay.h"

namespace qm::core {

std::string draftBaseText(Instance& in) {
  const Value& view = in.view();
  in.draftBase = {in.contentRevision(), view};
  return in.sceneText.write(view);
}

Value draftChange(const Instance& in, std::uint64_t baseRevision) {
  const Value& base = in.draftBase.view;
  if (baseRevision == 0 || in.draftBase.contentRevision != baseRevision || !base.is_object())
    return Value();
  const Value& view = in.view();
  if (!view.is_object() || view.members().size() != base.members().size()) return Value();
  // Unchanged subtrees are the same values: every comparison here is one of identity.
  for (std::size_t i = 0; i < view.members().size(); ++i) {
    const json::Member& now = view.member(i);
    const json::Member& was = base.member(i);
    // Members are matched by position, so the same members in another order also give null.
    if (now.name() != was.name()) return Value();
    if (now.name() != "layers" && !now.value.identical(was.value)) return Value();
  }
  const Value& layers = view["layers"];
  const Value& baseLayers = base["layers"];
  if (!layers.is_array() || !baseLayers.is_array() || layers.size() != baseLayers.size())
    return Value();
  json::ArrayBuilder changed;
  std::size_t count = 0;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (layers[i].identical(baseLayers[i])) continue;
    // The count is raised before the test: eight differing layers pass and the ninth gives null.
    if (++count > kDraftChangedLayers) return Value();
    // As in the base scene, text the page draws itself stays hidden from the renderer.
    const Value& layer = layers[i];
    changed.push(Value::object(
        {{"index", static_cast<double>(i)},
         {"layer", model::drawnByTextOverlay(layer, view) ? layer.set("hd", true) : layer}}));
  }
  return changed.build();
}

}  // namespace qm::core
