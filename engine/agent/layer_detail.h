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

// The entries get_layer_detail lists, one at a time, for the tools that edit
// them: a mask's summary, a recognised effect's detail (its first page of
// keys), the track matte (null without one). Null for an index that names none.
Value maskSummary(const Value& layer, std::size_t index, double frame);
Value effectDetail(const Value& layer, std::size_t index, double frame);
Value trackMatteSummary(const Instance& in, const Value& layer);

// The summaries the appearance tools answer with, read as get_layer_detail
// reads them: the single primitive's geometry (null when there is none), a
// gradient paint item, a text document's style, and the Trim Paths or
// Repeater at an effect path (null when the path names none).
Value geometrySummary(const Value& layer, double frame);
Value gradientSummaryOf(const Value& paintItem);
Value textStyleSummary(const Instance& in, const Value& textDocument);
Value shapeEffectSummary(const Value& layer, std::string_view effectPath, double frame);

// A key as results show it: {frame, value, easing}, the easing "hold" or the
// first handle components {x1, y1, x2, y2}.
Value keySummary(const Value& key);

// An image layer's image as results show it: {assetId, width, height, crop},
// the sizes and crop null when the asset has no size.
Value imageSummary(const Instance& in, const Value& layer);

// Up to `limit` characters (code points) of a string.
std::string firstCharacters(std::string_view s, std::size_t limit);

}  // namespace qm::agent
