// The Lottie root object as the editor creates and reads it: defaults, assets,
// compositions addressed by precomposition asset ids.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/model/layers.h"

namespace qm::model {

// The precomposition asset ids from the root to the composition being edited.
using CompositionPath = std::vector<std::string>;

// A new animation: 512 x 512 at 60 fps, frames 0..119, no layers.
Value createProject();

// max(1, round(op - ip)) of a composition.
int compositionDuration(const Value& comp);

bool isImageAsset(const Value& asset);
bool isPrecompAsset(const Value& asset);
// Where the image's data lives: the data/blob/web URL itself, or `u` + `p`.
std::optional<std::string> imageAssetSource(const Value& asset);
// The asset with this id (compared as strings), or nullptr.
const Value* findAsset(const Value& project, std::string_view id);

// Image layers in the root and in every precomposition asset referring to the id.
int countImageUsers(const Value& project, std::string_view assetId);
// The project without image assets that no layer references (by `refId`, of
// any layer kind); the input itself (identical) when there are none.
Value pruneUnusedImages(const Value& project);

struct ResolvedComposition {
  Value layers;
  std::optional<Value> asset;  // none for the root composition
};
// The layers of the composition a path names; none unless every id names an
// asset with a layers list.
std::optional<ResolvedComposition> resolveCompositionPath(const Value& project,
                                                          const CompositionPath& path);
// A project-shaped view of the composition: the root for an empty or unresolvable path.
Value compositionView(const Value& project, const CompositionPath& path);

}  // namespace qm::model
