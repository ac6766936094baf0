// Track mattes: which layer masks which, the rules a matte source must pass,
// matte groups for the canvas, and keeping mattes valid when layers move.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/model/layers.h"

namespace qm::model {

struct MatteMode {
  int tt;
  std::string_view label;  // catalogue key
};
// None, alpha matte, alpha invert, luminosity matte, luminosity invert.
const std::vector<MatteMode>& matteModes();

// The `tt` of a layer (0 when absent or not a positive integer).
int matteModeOf(const Value& layer);

// Index in the list of the source of the matted layer at `index`: the layer
// whose `ind` is `tp`, else the layer directly above; none for tt 0.
std::optional<std::size_t> matteSourceIndex(const Value& layers, std::size_t index);
// The source layer of a matted layer of the composition, or nullptr.
const Value* matteSourceOf(const Value& comp, LayerId id);

// Whether the layer at sourceIndex may mask the layer at mattedIndex: a
// different, visible layer of a kind that can be a matte, from which following
// matte sources never returns to the matted layer or loops.
bool canBeMatteSource(const Value& layers, std::size_t mattedIndex, std::size_t sourceIndex);

// Whether some matted layer of the list uses the layer at `index` as its source.
bool isMatteSource(const Value& layers, std::size_t index);

struct MatteGroup {
  LayerId id;                    // the smallest member id
  std::vector<LayerId> members;  // in list order
  std::vector<LayerId> sources;  // the members that are sources
};
std::vector<MatteGroup> matteGroups(const Value& layers);

// The composition with the layer's matte set: mode 0 clears it; 1..4 need a
// valid source (the given one, else the implicit one). None on failure.
std::optional<Value> setTrackMatte(const Value& comp, LayerId id, int mode,
                                   std::optional<LayerId> source = {});

// The layers after a change, with mattes fixed: an implicit source that is no
// longer the layer above gets pinned by `tp`, a vanished source removes the
// matte, and sources nobody uses lose `td`.
Value repairMattes(const Value& before, const Value& after);

}  // namespace qm::model
