// Anchor presets: moving a layer's anchor to a corner, edge midpoint or the
// centre of its bounds without moving the layer on the canvas.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/model/geometry.h"

namespace qm::model {

enum class AnchorPreset { NW, N, NE, W, C, E, SW, S, SE };
std::optional<AnchorPreset> anchorPresetFromName(std::string_view name);
std::string_view anchorPresetName(AnchorPreset p);
Point anchorPresetPoint(const Bounds& b, AnchorPreset p);
// The preset a point sits on (within 0.5 on both axes), if any.
std::optional<AnchorPreset> anchorPresetAt(const Bounds& b, Point p);

// The layer's bounds in its own space at the frame: its geometry box, else
// its sampled outlines, else the solid or precomposition frame.
std::optional<Bounds> anchorBounds(const Value& view, const Value& layer, double frame);

struct AnchorValues {
  std::vector<double> anchor;    // keeps a third component
  std::vector<double> position;  // moved so the layer stays in place
};
std::optional<AnchorValues> anchorPresetValues(const Value& view, const Value& layer, double frame,
                                               AnchorPreset preset);

// The layer with the preset's anchor and position written at the frame (keys
// there when they are animated); the layer itself when the anchor would move
// by less than 1e-6; none when the layer has no preset result.
std::optional<Value> applyAnchorPreset(const Value& view, const Value& layer, double frame,
                                       AnchorPreset preset);
inline constexpr const char* kAnchorPresetRefusal =
    "This layer does not support anchor presets yet";

}  // namespace qm::model
