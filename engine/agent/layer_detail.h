// The full reading of one layer for get_layer_detail: sampled properties and
// their keys, effects, timeline tracks, masks, matte, paints, text, image and
// appearance lists, each long list paged.
#pragma once

#include "engine/agent/tool.h"

namespace qm::agent {

struct DetailOffsets {
  double keyframe = 0, mask = 0, effect = 0, track = 0, appearance = 0;
};

// The detail members after the scope (summary first, then `frame`, ...).
Value layerDetail(const Instance& in, const Value& layer, double frame,
                  const DetailOffsets& offsets);

// Whether the layer's timeline row shows the track (expanded, and all tracks
// or a matching filter).
bool trackVisible(const Instance& in, const Value& layer, std::string_view track);

// A key as results show it: {frame, value, easing}, the easing "hold" or the
// first handle components {x1, y1, x2, y2}.
Value keySummary(const Value& key);

// Up to `limit` characters (code points) of a string.
std::string firstCharacters(std::string_view s, std::size_t limit);

}  // namespace qm::agent
