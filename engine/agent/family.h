// Shorthands the tool family files share when they declare their inputs.
#pragma once

#include "engine/agent/catalogue.h"
#include "engine/agent/kinds.h"
#include "engine/core/fields.h"

namespace qm::agent::family {

namespace field = core::field;

// These wrappers take their strings and specs by value and move them on, so a temporary passed by
// a caller is not copied. They are inline because several source files may include this header.
// Both bounds are doubles, even for whole numbers.
inline FieldSpec num(std::string description, double minimum, double maximum) {
  return field::number(std::move(description), minimum, maximum);
}
inline FieldSpec whole(std::string description, double minimum, double maximum) {
  return field::integer(std::move(description), minimum, maximum);
}
inline FieldSpec oneOf(std::string description, std::vector<std::string> values) {
  return field::enumeration(std::move(description), std::move(values));
}
// Without a pattern argument an empty pattern is passed on; the length limit has no default and
// must be chosen for each field.
inline FieldSpec str(std::string description, std::size_t maxLength, std::string pattern = {}) {
  return field::string(std::move(description), maxLength, std::move(pattern));
}
inline FieldSpec flag(std::string description) { return field::boolean(std::move(description)); }
inline FieldSpec opt(FieldSpec spec) { return field::optional(std::move(spec)); }

// Appends fields to a field list.
inline void add(Fields& to, Fields more) {
  // Fields go on the end in their given order, and names are not compared with those already in
  // the list, so a caller must not add the same group twice. `more` is the function's own copy,
  // which is why its elements can be moved out.
  for (auto& f : more) to.push_back(std::move(f));
}

// Placement, timing, fill and stroke: the field groups the layer-making tools share.
inline Fields placement() {
  return {{"x", opt(num("Horizontal position in canvas pixels. The origin is at the top left.",
                        -1000000, 1000000))},
          {"y", opt(num("Vertical position in canvas pixels, increasing downwards.", -1000000,
                        1000000))}};
}
// The end frame is exclusive: inFrame 10 with outFrame 20 shows frames 10 to 19. The defaults
// named in the descriptions are not filled in here, so the tool has to handle either field being
// absent.
inline Fields timing() {
  return {{"inFrame",
           opt(kind::frame("First visible absolute frame. Defaults to the composition start."))},
          {"outFrame",
           opt(kind::frame("Exclusive absolute end frame. Defaults to the composition end."))}};
}
inline Fields fill() {
  return {{"color", opt(kind::colour())}, {"fillOpacity", opt(kind::opacity())}};
}
// The width starts at 0.1, so a width of 0 lies outside the declared range and cannot stand for
// "no stroke".
inline Fields stroke() {
  return {{"strokeColor", opt(kind::colour())},
          {"strokeWidth", opt(num("Stroke width in composition pixels.", 0.1, 1024))}};
}

}  // namespace qm::agent::family

namespace qm::agent::family {

// The fields that name a path: a shape item's index path or a mask, and the
// space its coordinates are in.
inline FieldSpec shapePath() {
  return field::array(
      "Zero-based shape item indices from get_path_nodes, starting at the layer and descending "
      "into groups.",
      whole("Shape item index.", 0, kMaxSafe), 1, 64);
}
inline FieldSpec maskIndex() {
  return whole("Zero-based maskIndex from the latest get_layer_detail result.", 0, kMaxSafe);
}
inline FieldSpec coordinateSpace() {
  return oneOf(
      "Use composition pixels to match the canvas and add_pen_path, or coordinates relative to "
      "the shape group with local (default).",
      {"composition", "local"});
}
inline FieldSpec handleOffset() {
  return kind::transformPair(
      "B\u00e9zier handle offset [dx,dy] relative to the vertex, never an absolute handle "
      "position.");
}

}  // namespace qm::agent::family
