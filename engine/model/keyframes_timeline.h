// Timeline key operations across layers and tracks: moving selected keys as
// blocks, copying and pasting keys, and stepping the playhead to keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/model/layers.h"

namespace qm::model {

// One timeline key: layer id, PropertyPath and absolute frame.
struct KeyRef {
  LayerId layerId = 0;
  std::string prop;
  std::optional<double> time;  // refs without a numeric time are ignored
  // layer id, path and time joined by ":".
  std::string id() const;
  bool operator==(const KeyRef& o) const {
    return layerId == o.layerId && prop == o.prop && time == o.time;
  }
};

struct DeltaRange {
  double min = 0;
  double max = 0;
};
// Deltas that keep every selected block between its unselected neighbours
// and inside the composition's frames; none when empty or nothing was found.
std::optional<DeltaRange> keyMoveRange(const Value& view, const std::vector<KeyRef>& refs,
                                       int duration);

struct KeyMove {
  Value view;
  std::vector<KeyRef> refs;  // with their new times
  bool moved = false;
};
KeyMove moveKeys(const Value& view, const std::vector<KeyRef>& refs, double delta, int duration);

// Moving one key to a frame between its neighbours (rounded and clamped).
struct SingleKeyMove {
  Value view;
  double time = 0;
  bool moved = false;
};
SingleKeyMove moveKey(const Value& view, LayerId layerId, const std::string& prop, double from,
                      double to, int duration);

struct KeyClipboardEntry {
  LayerId layerId = 0;
  std::string prop;
  double offset = 0;
  Value key;
};
std::vector<KeyClipboardEntry> copyKeyEntries(const Value& view, const std::vector<KeyRef>& refs);
struct KeyPaste {
  Value view;
  std::vector<KeyRef> refs;
};
KeyPaste pasteKeyEntries(const Value& view, const std::vector<KeyClipboardEntry>& entries,
                         double frame, int duration);

// Tracks considered when stepping: none means all of the layer's tracks;
// "animated", "effects" (paths starting "ef."), "mask" (mask paths) or an
// exact PropertyPath.
struct StepLayer {
  LayerId layerId = 0;
  std::vector<std::string> filters;
};
double stepToKey(const Value& view, const std::vector<StepLayer>& layers, double frame,
                 bool forward, int duration);

// Removing keys (text document keys included); returns the new view.
Value removeKeys(const Value& view, const std::vector<KeyRef>& refs);

}  // namespace qm::model
