// Masks, track mattes and layer effects.
#include "engine/agent/family.h"

namespace qm::agent {

using namespace family;

namespace {

const std::vector<std::string> kMaskModes = {"add",    "subtract",   "intersect", "lighten",
                                             "darken", "difference", "none"};

FieldSpec outline() {
  FieldSpec vertex = field::object({{"x", kind::transformNumber()},
                                    {"y", kind::transformNumber()},
                                    {"inTangent", opt(handleOffset())},
                                    {"outTangent", opt(handleOffset())}});
  Fields fields{{"shape", oneOf("Rect and ellipse use x,y,width,height with x,y at the top left. "
                                "Path uses points and closes the outline.",
                                {"rect", "ellipse", "path"})}};
  add(fields, placement());
  add(fields, {{"width", opt(num("Outline size in composition pixels.", 1, 16384))},
               {"height", opt(num("Outline size in composition pixels.", 1, 16384))},
               {"points", opt(field::array("Vertices of a closed B\u00e9zier mask in composition "
                                           "coordinates.",
                                           vertex, 3, 2000))}});
  return field::object(std::move(fields));
}

Fields maskSettings() {
  return {{"mode", opt(oneOf("Layer mask blend mode. Defaults to add when created.", kMaskModes))},
          {"inverted", opt(flag("Invert the mask."))},
          {"opacity", opt(kind::opacity())},
          {"expansion", opt(num("Mask expansion in layer pixels. Use a negative value to contract "
                                "the mask.",
                                -16384, 16384))}};
}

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

FieldSpec effectIndex() {
  return whole("Zero-based effectIndex from the latest get_layer_detail result.", 0, kMaxSafe);
}

}  // namespace

void registerMaskTools(ToolSet& tools) {
  Fields add_{{"layerId", kind::layerId()}, {"outline", outline()}};
  add(add_, maskSettings());
  add(add_, {{"frame", opt(kind::frame())}});
  tools.push_back(notBuiltTool(
      "add_layer_mask",
      "Draw a rectangular, elliptical, or custom B\u00e9zier mask on a visual layer. Outline "
      "coordinates are in the current composition. Returns maskIndex for future edits.",
      scoped(add_)));

  Fields update{
      {"layerId", kind::layerId()}, {"maskIndex", maskIndex()}, {"outline", opt(outline())}};
  add(update, maskSettings());
  add(update, {{"frame", opt(kind::frame())}});
  tools.push_back(notBuiltTool(
      "update_layer_mask",
      "Edit a mask\u2019s outline, blend mode, inversion, opacity, or expansion. Read the latest "
      "maskIndex from get_layer_detail. Supply an absolute frame to key the outline, opacity, or "
      "expansion.",
      scoped(update)));

  tools.push_back(notBuiltTool(
      "remove_layer_mask",
      "Remove one layer mask. Read maskIndex from get_layer_detail again after a removal because "
      "remaining indices can shift.",
      scoped({{"layerId", kind::layerId()}, {"maskIndex", maskIndex()}})));

  tools.push_back(notBuiltTool(
      "set_track_matte",
      "Use one layer as another layer\u2019s alpha or luminance matte in the active composition. "
      "Supply sourceLayerId to set the matte. Use mode none to remove it.",
      scoped({{"layerId", kind::layerId()},
              {"sourceLayerId", opt(kind::layerId())},
              {"mode", oneOf("Track matte channel and inversion.",
                             {"none", "alpha", "alphaInverted", "luma", "lumaInverted"})}})));

  tools.push_back(notBuiltTool(
      "add_layer_effect",
      "Append a native drop shadow, Gaussian blur, fill or tint to one shape, image, solid or "
      "precomposition layer. Settings are optional. Returns effectIndex.",
      scoped(
          {{"layerId", kind::layerId()},
           {"kind", oneOf("Native effect type.", {"dropShadow", "gaussianBlur", "fill", "tint"})},
           {"settings", opt(effectSettings())}})));

  tools.push_back(notBuiltTool(
      "update_layer_effect",
      "Set parameters on one editable layer effect. Read effectIndex from get_layer_detail. Supply "
      "frame to write parameter keyframes. Gaussian blur direction is a static setting.",
      scoped({{"layerId", kind::layerId()},
              {"effectIndex", effectIndex()},
              {"settings", effectSettings()},
              {"frame", opt(kind::frame())}})));

  tools.push_back(notBuiltTool(
      "remove_layer_effect",
      "Remove one editable effect. Read effectIndex from get_layer_detail again after removal "
      "because remaining indices can shift.",
      scoped({{"layerId", kind::layerId()}, {"effectIndex", effectIndex()}})));
}

}  // namespace qm::agent
