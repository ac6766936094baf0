// edit_image_layer: fitting, actual size, centring and cropping one image
// layer, and the image part of the image tools' results.
#pragma once

#include "engine/agent/tool.h"

namespace qm::agent {

ToolOutcome editImageLayer(Instance& in, const Value& input);

// {projectId, compPath, layerId, ...members, assetId, width, height, crop}:
// what the image tools answer for a layer of the current composition.
Value imageLayerResult(const Instance& in, double layerId, std::vector<json::Member> members = {});

}  // namespace qm::agent
