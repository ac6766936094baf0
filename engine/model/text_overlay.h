// Text the canvas renderer cannot draw faithfully, and what the editor draws in its place.
//
// The renderer draws text with one built-in Latin font only: characters beyond Latin-1, other
// font families, strokes and translucent fills come out wrong or not at all. Such layers are
// hidden in the renderer's scene and drawn by the page instead, from the items built here:
// everything the page needs is worked out in canvas units, so the page only draws.
#pragma once

#include <optional>
#include <string>

#include "engine/json/value.h"
#include "engine/model/bezier.h"
#include "engine/model/matrix.h"

namespace qm::model {

using json::Value;

// Whether a text document needs the overlay: a character outside U+0000..U+00FF, a font other
// than the default family (looked up in the composition's `fonts.list`), a stroke colour, or a
// fill colour with an alpha component.
bool textDocumentNeedsOverlay(const Value& doc, const Value& composition);

// A plain text layer (parents allowed; no matte either way, which the overlay cannot draw)
// any of whose documents needs the overlay. Decided per layer, not per frame, so that the
// renderer's scene does not change while the playhead moves and a layer does not switch
// between two ways of drawing in the middle of an animation.
bool drawnByTextOverlay(const Value& layer, const Value& composition);

// The composition (project-shaped) with every such layer of its `layers` hidden; the value
// itself when there is none.
Value hideOverlayText(const Value& composition);

// SVG path data of a path mapped by m, with absolute coordinates.
std::string svgPathData(const PathShape& path, const Matrix& m);

// What the overlay draws for one layer at a frame of the composition, or none when the layer
// is not drawn there (outside its time range, no usable transform). `text` replaces the
// document's text (the in-place editor's live text). Fields: id, matrix [a b c d e f] (layer
// to canvas, parents included), opacity 0..1, fontFamily (the display stack), fontWeight,
// italic, size, justify (0 left, 1 right, 2 centre), lineHeight, letterSpacing, fill [r g b a]
// or null, stroke { color [r g b a], width } or null, strokeOverFill, lines, masks
// [{ mode, inverted, opacity, d }] in canvas units.
std::optional<Value> textOverlayItem(const Value& layer, double frame, const Value& composition,
                                     const std::optional<std::string>& text = std::nullopt);

// The items of every layer drawn by the overlay at the frame, bottom layer first (the order
// they are painted in).
Value textOverlayItems(const Value& composition, double frame);

}  // namespace qm::model
