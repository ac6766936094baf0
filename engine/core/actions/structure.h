// The structure actions of the editor store: grouping, null layers, splitting,
// precomposing and dissolving precompositions, entering them, track mattes.
// Each checks what the user asked against the current composition, shows the
// notice the outcome calls for and commits through the instance.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance.h"

namespace qm::core::actions {

// A null layer becomes the parent of the layers, its anchor at their centre.
Outcome groupSelection(Instance& in, const std::vector<LayerId>& ids, double frame,
                       const std::optional<std::string>& name);
// Dissolves the null layers among the ids, all or none.
Outcome ungroupSelection(Instance& in, const std::vector<LayerId>& ids);
Outcome addNullLayer(Instance& in);
// Splits the layer at the absolute frame; the later part is selected.
Outcome splitLayer(Instance& in, std::optional<LayerId> id, double frame);
Outcome precomposeSelection(Instance& in, const std::vector<LayerId>& ids,
                            const std::optional<std::string>& name);
Outcome expandPrecompLayer(Instance& in, LayerId id);
Outcome enterPrecomp(Instance& in, LayerId id);
// The primary layer's track matte: mode 0 clears it, 1..4 need a usable source.
Outcome setLayerMatte(Instance& in, int mode, std::optional<LayerId> source);

}  // namespace qm::core::actions
