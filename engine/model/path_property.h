// Path-valued properties: shape paths (`sh` items' `ks`), mask paths (`pt`)
// and single-path layers. Reading at a frame, writing back at a frame (adding
// a key when the path is animated), rectangles, ellipses and stars as paths,
// and the path key toggle.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/bezier.h"
#include "engine/model/json_access.h"

namespace qm::model {

// A path object { v, i, o, c } (or a one-element list holding one) as a
// PathShape; a missing `c` reads as closed. None unless the lists are equal
// in length and hold pairs of finite numbers.
std::optional<PathShape> pathFromValue(const Value& value);
// The path written into `base` (a stored path object, kept for its other
// fields), or a new object.
Value pathToValue(const PathShape& path, const Value& base = Value());

// A fresh path at the frame, or none (keys of different vertex counts, or a
// value that is not a usable path).
std::optional<PathShape> pathAtFrame(const Value& property, double frame);
// The same, shared rather than copied: a static path is the one read once
// from its stored object.
std::shared_ptr<const PathShape> pathRefAtFrame(const Value& property, double frame);

// Where an edit at a frame lands: the property with the key that holds the
// edited path (inserted at the rounded frame when the path is animated and
// has no key there) and that path.
struct WritablePath {
  Value property;
  PathShape path;
};
std::optional<WritablePath> writablePathAt(const Value& property, double frame);
// Stores the path where writablePathAt found it, keeping the stored form
// (wrapped or bare) and `c` as a boolean.
Value storePathAt(const Value& property, double frame, const PathShape& path);
// storePathAt on a static path for an edit that changed at most the vertices
// in `touched`: `path` is the stored path with those changed, and only they
// are compared and written (an edit of a few vertices of a long path costs
// what those cost).
Value storeStaticPathNodes(const Value& property, PathShape path, std::vector<std::size_t> touched);
// writablePathAt, the edit, storePathAt; none when there is no path or the
// edit refuses (returns false).
std::optional<Value> editPathAt(const Value& property, double frame,
                                const std::function<bool(PathShape&)>& edit);

// A star or polygon item's outline at a frame.
std::optional<PathShape> starToPath(const Value& item, double frame);

// The rectangle or ellipse of an editable shape layer replaced by a path item
// of the same outline.
struct PathConversion {
  std::optional<Value> layer;  // none when refused
  std::string notice;          // catalogue source string
};
PathConversion convertToPathItem(const Value& layer);
// Catalogue keys (the source language), translated where the notice is shown.
inline constexpr const char* kConvertRefused = "此图形包含动画或其他不支持的属性，无法转换为路径";
inline constexpr const char* kConverted = "已转换为路径，可拖动节点；撤销可恢复原图形";

// The key toggle on a path property at the rounded frame: a static path gets
// its first key, an existing key is removed, otherwise a key with the current
// path is added. `wrapKeys` wraps a new first key's path in a one-element
// list (mask paths always are).
std::optional<Value> togglePathKey(const Value& property, double frame, bool wrapKeys = false);

// Adding or removing a node on the path edited at a frame. Every key of an
// animated path must keep the same number of nodes, so those refuse.
struct PathTopologyEdit {
  std::optional<Value> property;      // none when refused
  std::optional<std::size_t> vertex;  // the new vertex, or the one selected after a deletion
  std::string refusal;                // catalogue source string, empty when nothing is shown
};
inline constexpr const char* kAnimatedTopologyRefusal =
    "Animated paths must keep the same number of nodes";
inline constexpr const char* kClosedPathMinimum = "A closed path needs at least 3 nodes";
inline constexpr const char* kOpenPathMinimum = "An open path needs at least 2 nodes";
PathTopologyEdit insertPathVertex(const Value& property, double frame, std::size_t segment,
                                  double t = 0.5);
PathTopologyEdit deletePathVertex(const Value& property, double frame, std::size_t index);

// The path property of a single-path layer (one group holding one `sh`):
// its `PropertyPath` (shapes.0.it.<n>.ks), or none.
std::optional<std::string> singlePathPropertyPath(const Value& layer);

}  // namespace qm::model
