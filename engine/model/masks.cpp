/*
 * Edits the masks of a layer, and the image crop that is built on top of them. Layers are not
 * changed in place: an edit builds a new layer value and returns it, and the mask edits return
 * none when refused. The crop lives in two places at once, a specially named mask in pixels and a
 * `crop` field in fractions of the image, so applyCrop and removeCrop handle both together.
 * cropBounds reads it back, preferring the field and falling back to the mask's vertices.
 */
#include "engine/model/masks.h"

#include <algorithm>

#include "engine/model/messages.h"

namespace qm::model {

const std::vector<MaskMode>& maskModes() {
  static const std::vector<MaskMode> modes{{"a", "相加"}, {"s", "相减"}, {"i", "相交"},
                                           {"l", "变亮"}, {"d", "变暗"}, {"f", "差值"},
                                           {"n", "无"}};
  return modes;
}

bool isMaskMode(std::string_view mode) {
  for (const MaskMode& m : maskModes())
    if (m.mode == mode) return true;
  return false;
}

bool layerKindAcceptsMasks(int ty) {
  return ty == kPrecomp || ty == kSolid || ty == kImage || ty == kShape || ty == kText;
}

namespace {
Value maskRecord(std::string_view name, Value pathShape, std::string_view mode) {
  return Value::object({{"cl", false},
                        {"inv", false},
                        {"nm", name},
                        {"pt", staticProp(std::move(pathShape))},
                        {"o", staticProp(Value(100))},
                        {"x", staticProp(Value(0))},
                        {"mode", mode}});
}

// The list and `hasMask` are written or dropped as a pair, so a layer whose list became empty does
// not keep a flag that claims masks.
Value withMasks(const Value& layer, Value masks) {
  if (masks.empty()) return layer.erase("masksProperties").erase("hasMask");
  return layer.set("masksProperties", std::move(masks)).set("hasMask", true);
}

// Recognises the crop by its mask name alone and takes the first match, so a mask renamed to or
// from that name changes what counts as the crop.
std::optional<std::size_t> cropMaskIndex(const Value& layer) {
  const Value& masks = layer["masksProperties"];
  for (std::size_t i = 0; i < masks.size(); ++i)
    if (masks[i]["nm"].as_string() == kCropMaskName) return i;
  return std::nullopt;
}
}  // namespace

std::optional<Value> addMask(const Value& layer, Value pathShape, std::string_view mode) {
  if (!layerKindAcceptsMasks(layerKind(layer)) || !isMaskMode(mode)) return std::nullopt;
  Value masks = layer["masksProperties"].is_array() ? layer["masksProperties"] : Value::array();
  // The number is the list length plus one and counts the crop mask too: on a layer that holds
  // only a crop, the first added mask gets 2.
  std::string name = tr("蒙版 {0}", {std::to_string(masks.size() + 1)});
  return withMasks(layer, masks.push_back(maskRecord(name, std::move(pathShape), mode)));
}

std::optional<Value> removeMask(const Value& layer, std::size_t index) {
  const Value& masks = layer["masksProperties"];
  if (!masks.is_array() || index >= masks.size()) return std::nullopt;
  return withMasks(layer, masks.erase(index));
}

std::optional<Value> setMaskMode(const Value& layer, std::size_t index, std::string_view mode) {
  const Value& masks = layer["masksProperties"];
  if (!masks.is_array() || index >= masks.size() || !isMaskMode(mode)) return std::nullopt;
  return layer.set("masksProperties", masks.set(index, masks[index].set("mode", mode)));
}

CropRect clampCrop(CropRect r) {
  auto clamp = [](double v, double lo, double hi) {
    return std::isfinite(v) ? std::min(hi, std::max(lo, v)) : lo;
  };
  // The corner is settled first because the size limits depend on it. Stopping at 0.98 leaves at
  // least 0.02 up to the far edge, so the lower size limit does not pass the upper one. With x 0.9
  // and w 0.5, w is cut to 0.1; a non-finite w counts as 1 and is cut the same way.
  r.x = clamp(r.x, 0, 0.98);
  r.y = clamp(r.y, 0, 0.98);
  r.w = clamp(std::isfinite(r.w) ? r.w : 1, 0.02, 1 - r.x);
  r.h = clamp(std::isfinite(r.h) ? r.h : 1, 0.02, 1 - r.y);
  return r;
}

bool isFullCrop(const CropRect& r) {
  return r.x <= 0.001 && r.y <= 0.001 && r.w >= 0.999 && r.h >= 0.999;
}

Value rectanglePath(double left, double top, double right, double bottom) {
  auto pair = [](double x, double y) { return numberList({x, y}); };
  Value zeros = Value::array({pair(0, 0), pair(0, 0), pair(0, 0), pair(0, 0)});
  return Value::object({{"v", Value::array({pair(left, top), pair(right, top), pair(right, bottom),
                                            pair(left, bottom)})},
                        {"i", zeros},
                        {"o", zeros},
                        {"c", true}});
}

std::optional<CropRect> cropBounds(const Value& layer, double imageW, double imageH) {
  const Value& crop = layer["crop"];
  auto mask = cropMaskIndex(layer);
  // A usable field is returned as stored, without clamping and without needing the image size.
  if (crop.is_object() && isFinite(crop["x"]) && isFinite(crop["y"]) && isFinite(crop["w"]) &&
      isFinite(crop["h"]) && crop["w"].as_number() > 0 && crop["h"].as_number() > 0)
    return CropRect{crop["x"].as_number(), crop["y"].as_number(), crop["w"].as_number(),
                    crop["h"].as_number()};
  if (!mask || !(imageW > 0) || !(imageH > 0)) return std::nullopt;
  const Value& pt = layer["masksProperties"][*mask]["pt"]["k"];
  // A static path is `k` itself. When `k` is an array, only its first entry counts: the first path
  // in its `s` list, or the entry itself when it has no such list.
  const Value& path =
      pt.is_array() ? pt.at(0)["s"].is_array() ? pt.at(0)["s"].at(0) : pt.at(0) : pt;
  const Value& vertices = path["v"];
  if (!vertices.is_array() || vertices.empty()) return std::nullopt;
  double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
  for (const Value& v : vertices.items()) {
    if (!isFinite(v.at(0)) || !isFinite(v.at(1))) return std::nullopt;
    left = std::min(left, v.at(0).as_number());
    right = std::max(right, v.at(0).as_number());
    top = std::min(top, v.at(1).as_number());
    bottom = std::max(bottom, v.at(1).as_number());
  }
  // On a 200 by 100 image, vertices spanning x 50 to 150 and y 0 to 100 give x 0.25, y 0, w 0.5, h
  // 1.
  return clampCrop({left / imageW, top / imageH, (right - left) / imageW, (bottom - top) / imageH});
}

Value removeCrop(const Value& layer) {
  Value out = layer.erase("crop");
  if (auto mask = cropMaskIndex(out)) out = withMasks(out, out["masksProperties"].erase(*mask));
  return out;
}

Value applyCrop(const Value& layer, CropRect rect, double imageW, double imageH) {
  rect = clampCrop(rect);
  if (isFullCrop(rect)) return removeCrop(layer);
  // The mask needs pixels: x 0.1, y 0.2, w 0.5, h 0.5 on a 200 by 100 image runs from (20, 20) to
  // (120, 70).
  Value path = rectanglePath(rect.x * imageW, rect.y * imageH, (rect.x + rect.w) * imageW,
                             (rect.y + rect.h) * imageH);
  Value mask = maskRecord(kCropMaskName, std::move(path), "a");
  Value masks = layer["masksProperties"].is_array() ? layer["masksProperties"] : Value::array();
  auto existing = cropMaskIndex(layer);
  // An existing crop mask is replaced at its own index, so the order of the other masks stays and
  // repeated crops do not pile up.
  masks = existing ? masks.set(*existing, std::move(mask)) : masks.push_back(std::move(mask));
  Value crop = Value::object({{"x", rect.x}, {"y", rect.y}, {"w", rect.w}, {"h", rect.h}});
  return withMasks(layer, std::move(masks)).set("crop", std::move(crop));
}

}  // namespace qm::model
