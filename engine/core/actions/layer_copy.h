// Copies of layers: duplicating in place, and the layer clipboard that carries
// layers with the assets they need from one composition or document to another.
#pragma once

#include <optional>
#include <vector>

#include "engine/core/instance.h"

namespace qm::core {

struct Duplicated {
  LayerId id = 0;            // the new top copy
  std::size_t children = 0;  // descendants copied with it
};
// Copies the layer and its descendants; none when nothing was committed.
std::optional<Duplicated> duplicateLayer(Instance& in, LayerId id);

struct Copied {
  std::vector<LayerId> ids;  // with descendants, in list order
  std::size_t children = 0;  // how many descendants were added to the given ids
};
// Fills the layer clipboard (and empties the key clipboard); ids missing from
// the composition are ignored.
Copied copyLayersToClipboard(Instance& in, const std::vector<LayerId>& ids);

// Pastes the layer clipboard on top of the composition; the new ids, or none
// when nothing can be pasted here.
std::vector<LayerId> pasteLayers(Instance& in, bool sameDocumentOnly);

}  // namespace qm::core
