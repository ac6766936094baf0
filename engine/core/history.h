// The undo history of one document: snapshots of the root document before
// each committed change, newest last, and the merge state that lets a stream
// of edits with one key stay a single step.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/image_store.h"
#include "engine/core/layer_index.h"

namespace qm::core {

// A root document as it was before a change, with embedded image data moved
// into the image store (`p` emptied, `e` 1, `_sig` the data's hash).
struct Snapshot {
  Value root;
  std::vector<ImageHandle> images;
  // The shown composition's layer index at the time, so stepping back through
  // the history does not rebuild it.
  std::optional<LayerIndexEntry> layerIndex;
};

struct MergeState {
  std::string key;
  double time = 0;  // milliseconds on the instance's clock
};

struct History {
  static constexpr std::size_t kLimit = 50;
  static constexpr double kMergeWindowMs = 1000;

  std::deque<Snapshot> past;    // oldest first
  std::deque<Snapshot> future;  // next redo first
  std::optional<MergeState> merge;
};

// Strips image data out of a root document for the history.
Snapshot takeSnapshot(const Value& root, ImageStore& images);
// The root document with its image data put back.
Value restoreSnapshot(const Snapshot& snapshot);

}  // namespace qm::core
