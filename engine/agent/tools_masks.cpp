// Masks, track mattes and layer effects. Each edit is one changeLayer (or,
// for the matte, one change of the composition), so a call is one undo step;
// results are read from the layer as the commit left it.
#include "engine/agent/effect_settings.h"
#include "engine/agent/family.h"
#include "engine/agent/layer_detail.h"
#include "engine/agent/mask_edits.h"
#include "engine/agent/removal_selection.h"
#include "engine/core/instance.h"
#include "engine/model/effects.h"
#include "engine/model/masks.h"
#include "engine/model/mattes.h"
#include "engine/model/path_property.h"

namespace qm::agent {

using namespace family;

namespace {

// Both mask tools offer this list through maskSettings, so a name added or dropped here changes
// the two schemas together.
const std::vector<std::string> kMaskModes = {"add",    "subtract",   "intersect", "lighten",
                                             "darken", "difference", "none"};

// One flat object serves all three shapes. The fields that belong to a single shape are optional,
// and nothing in the spec ties them to the value of shape. A rect sent without width therefore
// gets as far as outlineToLayerPath, whose error the handlers pass back.
FieldSpec outline() {
  // Tangents are optional per vertex, so a plain {x, y} is a complete entry and handles can be
  // given for some vertices and left out for others.
  FieldSpec vertex = field::object({{"x", kind::transformNumber()},
                                    {"y", kind::transformNumber()},
                                    {"inTangent", opt(handleOffset())},
                                    {"outTangent", opt(handleOffset())}});
  Fields fields{{"shape", oneOf("Rect and ellipse use x,y,width,height with x,y at the top left. "
                                "Path uses points and closes the outline.",
                                {"rect", "ellipse", "path"})}};
  add(fields, placement());
  // The outline is closed, so it takes at least 3 points to enclose an area; an open pen path can
  // do with 2.
  add(fields, {{"width", opt(num("Outline size in composition pixels.", 1, 16384))},
               {"height", opt(num("Outline size in composition pixels.", 1, 16384))},
               {"points", opt(field::array("Vertices of a closed B\u00e9zier mask in composition "
                                           "coordinates.",
                                           vertex, 3, 2000))}});
  return field::object(std::move(fields));
}

// Everything is optional so that the same fields can describe a new mask and a partial edit. The
// demand that an edit names at least one change is made in updateLayerMask.
Fields maskSettings() {
  return {{"mode", opt(oneOf("Layer mask blend mode. Defaults to add when created.", kMaskModes))},
          {"inverted", opt(flag("Invert the mask."))},
          {"opacity", opt(kind::opacity())},
          {"expansion", opt(num("Mask expansion in layer pixels. Use a negative value to contract "
                                "the mask.",
                                -16384, 16384))}};
}

// This is the union of the parameters of the four effect kinds. The schema does not link a
// parameter to a kind: blurriness sent for a fill matches it, and writeEffectSettings, which
// receives the layer and the effect's index, has to deal with the combination.
FieldSpec effectSettings() {
  return field::object(
      {{"color", opt(kind::colour())},
       {"black", opt(kind::colour())},
       {"white", opt(kind::colour())},
       {"opacity", opt(kind::opacity())},
       {"angle", opt(num("Drop shadow direction in degrees.", 0, 360))},
       {"distance", opt(num("Drop shadow offset in pixels.", 0, 16384))},
       {"softness", opt(num("Drop shadow softness in pixels.", 0, 16384))},
       {"blurriness", opt(num("Gaussian blur amount in pixels.", 0, 16384))},
       {"direction", opt(oneOf("Gaussian blur axes.", {"both", "horizontal", "vertical"}))},
       {"intensity", opt(num("Tint amount from 0 to 100.", 0, 100))}});
}

using Members = std::vector<json::Member>;

// Helpers report an Error while handlers must return a ToolOutcome; code and message cross over
// unchanged.
ToolOutcome failed(const Error& e) { return toolError(e.code, e.message); }

// The common start: a ready, idle editor in the expected scope and an
// unlocked layer of the current composition.
struct Target {
  // Null until both checks in target have passed, so handlers test error before they dereference
  // it. It shows the layer as it was before the commit, which is why replies are built from a
  // fresh findLayer.
  const Value* layer = nullptr;
  model::LayerId id = 0;
  std::optional<Error> error;
};
// The editor check runs before the layer lookup, and the first error ends the function with layer
// and id still at their defaults. Each assignment inside an if both stores the error and tests it.
Target target(Instance& in, const Value& input) {
  Target t;
  if ((t.error = resolveEditor(in, &input, true))) return t;
  LayerLookup l = lookupLayer(in, input["layerId"].as_number(), true);
  if ((t.error = l.error)) return t;
  t.layer = l.layer;
  t.id = static_cast<model::LayerId>(input["layerId"].as_number());
  return t;
}

// {scope, layerId, ...entry's members}.
ToolOutcome withLayer(const Instance& in, model::LayerId id, const Value& entry) {
  // The entry's members are laid out beside layerId, not nested under it: for layer 7 and an entry
  // {a: 1, b: 2} the list is layerId 7, a 1, b 2, in that order.
  Members m{{Value("layerId"), Value(static_cast<double>(id))}};
  for (const json::Member& member : entry.members()) m.push_back(member);
  return ToolOutcome::ok(withScope(in, std::move(m)));
}

// Commits a layer computed beforehand; a result equal to the layer records nothing.
void commitLayer(Instance& in, model::LayerId id, const Value& next) {
  // The callback ignores the layer it is handed and returns next as computed. Next must therefore
  // come from the current layer, with no other commit between target() and this call, or that
  // other change would be overwritten.
  in.changeLayer(id, [&](const Value&) { return std::optional<Value>(next); });
}

// ---- masks

ToolOutcome addLayerMask(Instance& in, const Value& input) {
  Target t = target(in, input);
  if (t.error) return failed(*t.error);
  // Checked first so that an unsuitable layer is reported before the outline is converted. The
  // same error follows below if addMask yields nothing, because its result is dereferenced right
  // after.
  if (!model::layerKindAcceptsMasks(model::layerKind(*t.layer)))
    return toolError("UNSUPPORTED_LAYER", "Masks require a visual layer.");
  // The frame sets the moment at which composition coordinates are turned into layer coordinates.
  // It does not ask for a keyframe here: applyMaskSettings gets false where updateLayerMask passes
  // keyed.
  double frame = input.contains("frame") ? input["frame"].as_number() : in.frame();
  if (auto e = checkFrame(in, frame)) return failed(*e);
  OutlinePath outline = outlineToLayerPath(in, *t.layer, input["outline"], frame);
  if (outline.error) return failed(*outline.error);
  // Taken before the mask is added, the old count is the new mask's index: with two masks present
  // it is 2. This relies on addMask appending at the end.
  std::size_t index = (*t.layer)["masksProperties"].size();
  auto added = model::addMask(*t.layer, model::pathToValue(outline.path));
  if (!added) return toolError("UNSUPPORTED_LAYER", "Masks require a visual layer.");
  // Settings are applied to a separate mask value that goes back into the layer only once they are
  // accepted, so a rejected setting returns with nothing committed.
  Value mask = (*added)["masksProperties"][index];
  if (auto e = applyMaskSettings(mask, input, frame, false)) return failed(*e);
  commitLayer(in, t.id, added->set_in({"masksProperties", index}, mask));
  return withLayer(in, t.id, maskSummary(*in.findLayer(t.id), index, frame));
}

ToolOutcome updateLayerMask(Instance& in, const Value& input) {
  Target t = target(in, input);
  if (t.error) return failed(*t.error);
  // The index stays a double until checkMask has accepted it. Converting a negative or too large
  // double to size_t is undefined in C++, so the cast must come after the check.
  double index = input["maskIndex"].as_number();
  if (auto e = checkMask(*t.layer, index)) return failed(*e);
  // A call that names just the layer and the mask is refused, so an edit without content never
  // reaches the commit.
  if (!input.contains("outline") && !hasMaskSettings(input))
    return invalidInput("Provide a mask outline or a mask setting to update.");
  double frame = 0;
  if (auto e = frameOf(in, input, frame)) return failed(*e);
  // frameOf fills in frame whether or not the caller sent one, so this flag keeps the difference.
  // With frame 30 in the input the writes are keyed at 30; without it the resolved frame still
  // serves the coordinate conversion and the summary.
  bool keyed = input.contains("frame");
  std::size_t i = static_cast<std::size_t>(index);
  // Outline and settings build up on this one value. If the outline is fine but a later setting
  // fails, the layer keeps its old outline too.
  Value mask = (*t.layer)["masksProperties"][i];
  if (input.contains("outline")) {
    OutlinePath outline = outlineToLayerPath(in, *t.layer, input["outline"], frame);
    if (outline.error) return failed(*outline.error);
    if (auto e = writeMaskOutline(mask, outline.path, frame, keyed)) return failed(*e);
  }
  if (auto e = applyMaskSettings(mask, input, frame, keyed)) return failed(*e);
  commitLayer(in, t.id, t.layer->set_in({"masksProperties", i}, mask));
  return withLayer(in, t.id, maskSummary(*in.findLayer(t.id), i, frame));
}

ToolOutcome removeLayerMask(Instance& in, const Value& input) {
  Target t = target(in, input);
  if (t.error) return failed(*t.error);
  double index = input["maskIndex"].as_number();
  if (auto e = checkMask(*t.layer, index)) return failed(*e);
  std::size_t i = static_cast<std::size_t>(index);
  // The follow-up runs after the commit and only if changeLayer reports a change. By then later
  // masks have moved down: removing index 1 of 0, 1, 2 leaves the former 2 at index 1.
  if (in.changeLayer(t.id, [&](const Value& layer) { return model::removeMask(layer, i); }))
    followMaskRemoval(in, t.id, i);
  // This echoes the index the caller sent. After the removal the same number may belong to the
  // next mask.
  return ToolOutcome::ok(withScope(in, {{Value("layerId"), Value(static_cast<double>(t.id))},
                                        {Value("removedMaskIndex"), Value(index)}}));
}

// ---- track matte

int matteCode(std::string_view mode) {
  // The position in the table is the code given to setTrackMatte: none 0, alpha 1, alphaInverted
  // 2, luma 3, lumaInverted 4. These are the values of the Lottie tt field, so the order is fixed.
  static const std::string_view modes[] = {"none", "alpha", "alphaInverted", "luma",
                                           "lumaInverted"};
  // The bound must equal the table's length; a mode added to the table also needs this number
  // raised and the tool's schema extended.
  for (int code = 0; code < 5; ++code)
    if (modes[code] == mode) return code;
  return 0;
}

ToolOutcome setLayerTrackMatte(Instance& in, const Value& input) {
  Target t = target(in, input);
  if (t.error) return failed(*t.error);
  int mode = matteCode(input["mode"].as_string());
  // The layer kind and the source matter only when a matte is set. Mode none skips both checks, so
  // a matte can be taken off whatever the layer's kind.
  if (mode != 0) {
    if (!model::layerKindAcceptsMasks(model::layerKind(*t.layer)))
      return toolError("UNSUPPORTED_LAYER", "Track mattes require a visual target layer.");
    if (!input.contains("sourceLayerId"))
      return invalidInput("Setting a track matte requires sourceLayerId.");
  } else if (!t.layer->contains("tt") && !t.layer->contains("tp")) {
    // With neither tt nor tp there is nothing to remove, so the reply is given without a commit.
    return ToolOutcome::ok(withScope(in, {{Value("layerId"), Value(static_cast<double>(t.id))},
                                          {Value("trackMatte"), Value()}}));
  }
  // Stays empty for mode none, even if the caller sent a sourceLayerId along with it.
  std::optional<model::LayerId> source;
  if (mode != 0) source = static_cast<model::LayerId>(input["sourceLayerId"].as_number());
  // This returns a whole new composition built from in.view(), or nothing if the source cannot be
  // used. The commit below writes it as it stands, so nothing else may be committed in between.
  auto next = model::setTrackMatte(in.view(), t.id, mode, source);
  if (!next)
    return toolError("INVALID_MATTE_SOURCE",
                     "Choose a visible source in the current composition that does not create a "
                     "matte cycle.");
  core::CommitOptions options;
  options.imagesUntouched = true;
  in.change([&](const Value&) { return std::optional<Value>(*next); }, options);
  return ToolOutcome::ok(
      withScope(in, {{Value("layerId"), Value(static_cast<double>(t.id))},
                     {Value("trackMatte"), trackMatteSummary(in, *in.findLayer(t.id))}}));
}

// ---- layer effects

ToolOutcome addEffect(Instance& in, const Value& input) {
  Target t = target(in, input);
  if (t.error) return failed(*t.error);
  // An unknown kind gives a null definition. The conditional below turns that into an empty
  // result, so it shares one error path with a layer that does not take effects.
  const model::EffectDefinition* d = model::effectDefinitionByKind(input["kind"].as_string());
  std::size_t index = (*t.layer)["ef"].size();
  auto added = d ? model::addLayerEffect(*t.layer, d->ty) : std::nullopt;
  if (!added)
    return toolError("UNSUPPORTED_LAYER",
                     "Add a layer effect to a shape, image, solid or precomposition.");
  // The tool has no frame field, so the current frame is used and the settings are written with
  // keying off.
  double frame = in.frame();
  // Settings go into this copy by index. On an error the copy is dropped, and with it the effect
  // just added; without settings the effect stays as addLayerEffect made it.
  Value next = *added;
  if (const Value* settings = input.find("settings"))
    if (auto e = writeEffectSettings(next, index, *settings, frame, false)) return failed(*e);
  commitLayer(in, t.id, next);
  return withLayer(in, t.id, effectDetail(*in.findLayer(t.id), index, frame));
}

ToolOutcome updateEffect(Instance& in, const Value& input) {
  Target t = target(in, input);
  if (t.error) return failed(*t.error);
  double frame = 0;
  if (auto e = frameOf(in, input, frame)) return failed(*e);
  // The schema requires settings but accepts an empty object, since each parameter is optional, so
  // the empty case is caught here.
  if (input["settings"].empty()) return invalidInput("Provide an effect parameter to update.");
  double index = input["effectIndex"].as_number();
  if (auto e = checkEffect(*t.layer, index)) return failed(*e);
  std::size_t i = static_cast<std::size_t>(index);
  Value next = *t.layer;
  // Keying depends on whether the input itself holds a frame, because the resolved frame has a
  // value either way.
  if (auto e = writeEffectSettings(next, i, input["settings"], frame, input.contains("frame")))
    return failed(*e);
  commitLayer(in, t.id, next);
  return withLayer(in, t.id, effectDetail(*in.findLayer(t.id), i, frame));
}

ToolOutcome removeEffect(Instance& in, const Value& input) {
  Target t = target(in, input);
  if (t.error) return failed(*t.error);
  double index = input["effectIndex"].as_number();
  if (auto e = checkEffect(*t.layer, index)) return failed(*e);
  std::size_t i = static_cast<std::size_t>(index);
  // As with masks, the follow-up waits for a commit that really changed the layer. It is not given
  // the removed index.
  if (in.changeLayer(t.id,
                     [&](const Value& layer) { return model::removeLayerEffect(layer, i); })) {
    followEffectRemoval(in, t.id);
  }
  return ToolOutcome::ok(withScope(in, {{Value("layerId"), Value(static_cast<double>(t.id))},
                                        {Value("removedEffectIndex"), Value(index)}}));
}

// The upper bound only keeps the number exactly representable; whether the layer has such an
// effect is decided by checkEffect.
FieldSpec effectIndex() {
  return whole("Zero-based effectIndex from the latest get_layer_detail result.", 0, kMaxSafe);
}

}  // namespace

void registerMaskTools(ToolSet& tools) {
  // The trailing underscore keeps the variable from hiding the add() helper called on the next
  // line.
  Fields add_{{"layerId", kind::layerId()}, {"outline", outline()}};
  add(add_, maskSettings());
  add(add_, {{"frame", opt(kind::frame())}});
  tools.push_back(documentTool(
      "add_layer_mask",
      "Draw a rectangular, elliptical, or custom B\u00e9zier mask on a visual layer. Outline "
      "coordinates are in the current composition. Returns maskIndex for future edits.",
      scoped(add_), addLayerMask));

  // The outline is required when a mask is drawn but optional here, so that a setting can change
  // while the path stays.
  Fields update{
      {"layerId", kind::layerId()}, {"maskIndex", maskIndex()}, {"outline", opt(outline())}};
  add(update, maskSettings());
  add(update, {{"frame", opt(kind::frame())}});
  tools.push_back(documentTool(
      "update_layer_mask",
      "Edit a mask\u2019s outline, blend mode, inversion, opacity, or expansion. Read the latest "
      "maskIndex from get_layer_detail. Supply an absolute frame to key the outline, opacity, or "
      "expansion.",
      scoped(update), updateLayerMask));

  tools.push_back(documentTool(
      "remove_layer_mask",
      "Remove one layer mask. Read maskIndex from get_layer_detail again after a removal because "
      "remaining indices can shift.",
      scoped({{"layerId", kind::layerId()}, {"maskIndex", maskIndex()}}), removeLayerMask));

  // sourceLayerId is optional in the schema because mode none needs no source; setLayerTrackMatte
  // demands it for the other four modes.
  tools.push_back(documentTool(
      "set_track_matte",
      "Use one layer as another layer\u2019s alpha or luminance matte in the active composition. "
      "Supply sourceLayerId to set the matte. Use mode none to remove it.",
      scoped({{"layerId", kind::layerId()},
              {"sourceLayerId", opt(kind::layerId())},
              {"mode", oneOf("Track matte channel and inversion.",
                             {"none", "alpha", "alphaInverted", "luma", "lumaInverted"})}}),
      setLayerTrackMatte));

  tools.push_back(documentTool(
      "add_layer_effect",
      "Append a native drop shadow, Gaussian blur, fill or tint to one shape, image, solid or "
      "precomposition layer. Settings are optional. Returns effectIndex.",
      scoped(
          {{"layerId", kind::layerId()},
           {"kind", oneOf("Native effect type.", {"dropShadow", "gaussianBlur", "fill", "tint"})},
           {"settings", opt(effectSettings())}}),
      addEffect));

  tools.push_back(documentTool(
      "update_layer_effect",
      "Set parameters on one editable layer effect. Read effectIndex from get_layer_detail. Supply "
      "frame to write parameter keyframes. Gaussian blur direction is a static setting.",
      scoped({{"layerId", kind::layerId()},
              {"effectIndex", effectIndex()},
              {"settings", effectSettings()},
              {"frame", opt(kind::frame())}}),
      updateEffect));

  tools.push_back(documentTool(
      "remove_layer_effect",
      "Remove one editable effect. Read effectIndex from get_layer_detail again after removal "
      "because remaining indices can shift.",
      scoped({{"layerId", kind::layerId()}, {"effectIndex", effectIndex()}}), removeEffect));
}

}  // namespace qm::agent
