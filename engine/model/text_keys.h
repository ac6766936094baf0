// Text documents keyed whole (`t.d`): sampling at a frame, the key to edit at
// a frame, removing and toggling keys.
#pragma once

#include <cstddef>
#include <optional>

#include "engine/model/json_access.h"

namespace qm::model {

// `t` a string and `s` a finite size above 0.
bool isValidTextDocument(const Value& doc);
// A text layer without 3D, auto-orient, effects, stretch or hidden flag (and,
// unless ignored, without parent or matte) whose documents are all valid.
bool isPlainTextLayer(const Value& layer, bool ignoreParentAndMatte = false);
// `t.d.a` is 1.
bool isTextAnimated(const Value& layer);

// The document shown at a frame: a key's document, or between keys the start
// document with its sizes, spacing and colour interpolated.
std::optional<Value> textDocAtFrame(const Value& layer, double frame);
std::optional<Value> textDocAtFrame(const Value& layer, double frame, bool ignoreParentAndMatte);

// The key whose document an edit at the frame changes; animated documents
// gain a key at the rounded frame when none is there.
struct WritableTextDoc {
  Value layer;
  std::size_t keyIndex = 0;
  Value document;
};
std::optional<WritableTextDoc> writableTextDoc(const Value& layer, double frame);
// The layer with the document of that key replaced.
Value storeTextDoc(const Value& layer, std::size_t keyIndex, Value document);

// Removes the key at exactly that frame; none when there is none.
std::optional<Value> removeTextKey(const Value& layer, double frame);
std::optional<Value> toggleTextKeyAt(const Value& layer, double frame);

}  // namespace qm::model
