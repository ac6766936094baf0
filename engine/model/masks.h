// Layer masks, and the image crop the editor keeps as a mask plus its own
// `crop` rectangle.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/model/layers.h"

namespace qm::model {

struct MaskMode {
  std::string_view mode;   // a, s, i, l, d, f, n
  std::string_view label;  // catalogue key
};
const std::vector<MaskMode>& maskModes();
bool isMaskMode(std::string_view mode);

// Layer kinds that take masks: precomposition, solid, image, shape, text.
bool layerKindAcceptsMasks(int ty);

// The layer with a new mask "Mask {n}" of the given path appended; none for a
// layer kind without masks.
std::optional<Value> addMask(const Value& layer, Value pathShape, std::string_view mode = "a");
// The layer without the mask; removing the last one deletes the mask fields.
std::optional<Value> removeMask(const Value& layer, std::size_t index);
// The layer with the mode of one mask changed.
std::optional<Value> setMaskMode(const Value& layer, std::size_t index, std::string_view mode);

// The mask name the crop is stored under (kept untranslated).
constexpr std::string_view kCropMaskName = "裁切";

struct CropRect {
  double x = 0, y = 0, w = 1, h = 1;  // fractions of the image size
};
// x, y in 0..0.98, w, h at least 0.02, never past the far edges.
CropRect clampCrop(CropRect rect);
// Whether a rectangle covers the whole image (and so removes the crop).
bool isFullCrop(const CropRect& rect);
// The crop of an image layer: the `crop` field, else the crop mask's extent
// relative to the image size; none when uncropped.
std::optional<CropRect> cropBounds(const Value& layer, double imageW, double imageH);
// The layer with the crop set (mask and field), or removed for a full rectangle.
Value applyCrop(const Value& layer, CropRect rect, double imageW, double imageH);
// The layer without crop mask and field.
Value removeCrop(const Value& layer);

// A closed rectangle path with zero tangents, clockwise from the top left.
Value rectanglePath(double left, double top, double right, double bottom);

}  // namespace qm::model
