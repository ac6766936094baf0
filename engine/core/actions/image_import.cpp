/*
 * Turns images prepared by the page into document changes: a new layer on top, or a new picture in
 * an existing image layer. The page takes a token before its slow work, and both operations refuse
 * to go on unless that token still matches the document, composition path and content revision.
 * Each then works out ids, asset and layer from the current view and writes them in a single
 * commit, so a layer never appears without its asset. Selection and notices follow the commit.
 */
#include "engine/core/actions/image_import.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/core/actions/new_layers.h"
#include "engine/core/commands/define.h"
#include "engine/model/create.h"
#include "engine/model/document.h"
#include "engine/model/ids.h"
#include "engine/model/keyframes.h"
#include "engine/model/masks.h"
#include "engine/model/messages.h"

namespace qm::core {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The file name without its extension.
std::string fileStem(const std::string& name) {
  std::size_t slash = name.find_last_of("/\\");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  // A dot in first place is not an extension, so ".png" stays whole, while "a/b.tar.gz" gives
  // "b.tar".
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

std::string sizeText(double d) { return model::numberText(d); }

const Value* findAsset(const Value& assets, std::string_view id) {
  for (const Value& a : assets.items())
    if (model::idText(a["id"]) == id) return &a;
  return nullptr;
}

}  // namespace

Value importToken(const Instance& in) {
  json::ArrayBuilder path;
  for (const std::string& id : in.state.compPath) path.push(Value(id));
  return Value::object({{"documentId", in.activeProjectId},
                        {"compPath", path.build()},
                        {"contentRevision", static_cast<double>(in.contentRevision())}});
}

// A token without a revision reads as -1 rather than 0, so it cannot pass for revision 0.
bool importTokenCurrent(const Instance& in, const Value& token) {
  return in.activeDocument() && token["documentId"].as_string() == in.activeProjectId &&
         compPathOf(token["compPath"]) == in.state.compPath &&
         token["contentRevision"].as_number(-1) == static_cast<double>(in.contentRevision());
}

PreparedImage preparedImageOf(const Value& v) {
  PreparedImage p;
  p.dataUrl = std::string(v["dataUrl"].as_string());
  p.width = v["width"].as_number();
  p.height = v["height"].as_number();
  // The original size falls back to the prepared size, so `width` and `height` must be read first.
  p.originalWidth = v["originalWidth"].as_number(p.width);
  p.originalHeight = v["originalHeight"].as_number(p.height);
  p.originalSize = v["originalSize"].as_number(0);
  p.compressed = v["compressed"].as_bool(false);
  p.svg = v["svg"].as_bool(false);
  p.mime = std::string(v["mime"].as_string());
  p.name = std::string(v["name"].as_string());
  return p;
}

bool isSupportedImageType(const std::string& mime, const std::string& fileName) {
  static const char* const kTypes[] = {"image/png", "image/jpeg", "image/webp", "image/gif",
                                       "image/svg+xml"};
  // A given MIME type decides alone and the extension is not consulted: "image/bmp" is rejected
  // even for "a.png". The type is compared as written, whereas extensions are matched in any
  // letter case.
  if (!mime.empty())
    return std::find(std::begin(kTypes), std::end(kTypes), mime) != std::end(kTypes);
  std::string name = lower(fileName);
  for (const char* ext : {".png", ".jpg", ".jpeg", ".webp", ".gif", ".svg"}) {
    std::string e(ext);
    // The length check comes first because the subtraction is unsigned and would wrap for a name
    // shorter than the extension.
    if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
      return true;
  }
  return false;
}

Outcome importImage(Instance& in, const Value& token, const PreparedImage& image,
                    std::optional<model::Point> point) {
  if (!in.activeDocument()) return noDocument();
  if (!importTokenCurrent(in, token)) return refuse(in, "项目已切换，图片导入已取消");
  const Value& view = in.view();
  const Value& assets = view["assets"];
  // An asset counts as the same image when its data and size match; the layer then refers to it
  // and the asset list is left alone.
  const Value* reusable =
      model::findReusableImageAsset(assets, image.dataUrl, image.width, image.height);
  bool reused = reusable != nullptr;
  std::string assetId = reused ? model::idText((*reusable)["id"]) : model::nextImageAssetId(assets);
  LayerId id = model::nextLayerId(view["layers"]);
  std::string stem = fileStem(image.name);
  // Without a usable file name the layer is named after its own new id.
  std::string name = stem.empty() ? model::tr("图片 {0}", {idString(id)}) : stem;
  model::Point at = point ? *point : canvasCentre(in);
  double scale = model::imageFitScale(model::numberOr(view["w"], 0), model::numberOr(view["h"], 0),
                                      image.width, image.height);
  Value layer = model::createImageLayer(id, model::numberOr(view["op"], 0), assetId, name,
                                        image.width, image.height, at.x, at.y, scale);
  in.change([&](const Value& v) {
    Value next = withLayerOnTop(v, layer);
    if (reused) return next;
    // A document whose `assets` is missing or not a list starts a new one.
    Value list = v["assets"].is_array() ? v["assets"] : Value::array();
    Value asset =
        model::makeImageAsset(assetId, image.width, image.height, image.dataUrl, image.name);
    return next.set("assets", list.push_back(std::move(asset)));
  });
  linkNewLayerScale(in, id);
  in.state.tool = "select";
  in.state.playing = false;
  in.setSelection({id});
  std::string displayName = image.name.empty() ? name : image.name;
  // The kilobytes shown come from the length of the stored data URL, not from `originalSize`, so
  // they describe what the document now carries.
  in.setNotice("已导入 {0}（{1}×{2}{3}{4}{5}）",
               {displayName, sizeText(image.width), sizeText(image.height),
                model::tr("，约 {0} KB", {dataKilobytes(image.dataUrl.size())}),
                image.compressed ? model::tr("，已自动压缩") : std::string(),
                reused ? model::tr("，已复用现有资源") : std::string()});
  return Outcome::ok(Value::object(
      {{"layerId", static_cast<double>(id)}, {"assetId", assetId}, {"reused", reused}}));
}

// An animated, missing or malformed anchor leaves the layer as it is. Only the first two
// components are rescaled; further ones are kept.
Value scaleImageAnchor(const Value& layer, double oldW, double oldH, double newW, double newH) {
  const Value& anchor = layer["ks"]["a"];
  if (!anchor.is_object() || model::isAnimated(anchor) || !model::isNumberList(anchor["k"]) ||
      anchor["k"].size() < 2)
    return layer;
  std::vector<double> k = model::numbersOf(anchor["k"]);
  auto axis = [](double value, double before, double after) {
    // An anchor of 50 in a 200 wide image moves to 100 when the new width is 400. With an old
    // width of 0 it becomes 200, half the new width.
    if (std::isfinite(before) && before > 0) return value * after / before;
    return after / 2;
  };
  k[0] = axis(k[0], oldW, newW);
  k[1] = axis(k[1], oldH, newH);
  return layer.set_in({"ks", "a", "k"}, model::numberList(k));
}

Outcome replaceImage(Instance& in, const Value& token, std::optional<LayerId> id,
                     const PreparedImage& image, const std::optional<std::string>& mergeKey) {
  if (!in.activeDocument()) return noDocument();
  if (!importTokenCurrent(in, token)) return refuse(in, "项目已切换，图片替换已取消");
  std::optional<LayerId> target = id ? id : in.primary();
  const Value* layer = target ? in.findLayer(*target) : nullptr;
  // An id that was given but is gone is refused; the primary layer stands in only when no id was
  // given, so the wrong layer is never replaced.
  if (id && !layer) return refuse(in, "图片图层已不存在");
  if (!layer || model::layerKind(*layer) != model::kImage || !(*layer)["refId"].is_string())
    return refuse(in, "请选择一个图片图层再替换图片");
  if (!isSupportedImageType(image.mime, image.name))
    return refuse(in, "请选择 PNG、JPEG、WebP、GIF 或 SVG 图片");
  const std::string oldId((*layer)["refId"].as_string());
  const Value& assets = in.view()["assets"];
  const Value* oldAsset = findAsset(assets, oldId);
  if (!oldAsset) return refuse(in, "找不到原图片资源，无法替换");
  // A shared image gets a separate asset so the other layers keep theirs.
  bool separate = model::countImageUsers(in.documentProject(), oldId) > 1;
  std::string newId = separate ? model::nextImageAssetId(assets) : oldId;
  double oldW = model::numberOr((*oldAsset)["w"], 0), oldH = model::numberOr((*oldAsset)["h"], 0);
  Value fresh = model::makeImageAsset(newId, image.width, image.height, image.dataUrl, image.name);
  Value asset = fresh;
  if (!separate) {
    // Members that the fresh asset does not set survive from the old one. `_sig` is removed first,
    // as it would otherwise carry over from the old image.
    asset = oldAsset->erase("_sig");
    for (const auto& m : fresh.members()) asset = asset.set(m.name(), m.value);
  }
  Value next = layer->set("refId", newId);
  // The crop is read against the old size and then applied for the new one, so the old size has to
  // be known before the asset is swapped.
  if (auto crop = model::cropBounds(next, oldW, oldH))
    next = model::applyCrop(next, *crop, image.width, image.height);
  next = scaleImageAnchor(next, oldW, oldH, image.width, image.height);
  LayerId layerId = *target;
  in.change(
      [&](const Value& v) {
        Value list = v["assets"];
        if (separate) {
          list = list.push_back(asset);
        } else {
          // Swapped in place under the same id, so the asset keeps its position in the list and
          // the layer's `refId` stays valid.
          list = model::mapItems(list, [&](const Value& a, std::size_t) {
            return model::idText(a["id"]) == oldId ? asset : a;
          });
        }
        return v.set("assets", list).set("layers", model::replaceLayer(v["layers"], layerId, next));
      },
      {mergeKey});
  std::string displayName = image.name.empty() ? newId : image.name;
  in.setNotice("已替换 {0}（{1}×{2}，约 {3} KB{4}）",
               {displayName, sizeText(image.width), sizeText(image.height),
                dataKilobytes(image.dataUrl.size()),
                separate ? model::tr("，已创建独立资源") : std::string()});
  return Outcome::ok(Value::object({{"assetId", newId}, {"separate", separate}}));
}

}  // namespace qm::core
