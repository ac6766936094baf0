/*
 * Lists what can have a track on a layer, each entry pairing a dotted path from the layer's root
 * with a translated label. trackList adds in a fixed order: transform, text or time remap, the
 * editable shape, nested shape items, effects and masks. Numbers in a path are list positions, so
 * a list must be built again after items are added, removed or reordered. Most entries depend on
 * isEditableProperty; text documents and paths have their own tests on `a` and `k`.
 */
#include "engine/model/tracks.h"

#include "engine/model/effects.h"
#include "engine/model/layers.h"
#include "engine/model/messages.h"
#include "engine/model/property_path.h"
#include "engine/model/shape_items.h"

namespace qm::model {

namespace {

// Walks groups depth first and extends the path on the way: field `s` of item 2 in the first group
// becomes "shapes.0.it.2.s".
void shapeTreeTracks(const Value& items, const std::string& prefix, std::vector<Track>& out,
                     int depth) {
  // Bounds the recursion, so extremely deep nesting cannot exhaust the stack; deeper items get no
  // tracks.
  if (depth > 64) return;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Value& item = items[i];
    std::string at = prefix + "." + std::to_string(i);
    std::string_view ty = item["ty"].as_string();
    auto add = [&](const char* field, const char* label) {
      if (isEditableProperty(item.find(field))) out.push_back({at + "." + field, tr(label)});
    };
    // Here `tm` is an item type, unlike the layer field `tm` that trackList uses for time
    // remapping.
    if (ty == "tm") {
      add("s", "修剪起点");
      add("e", "修剪终点");
      add("o", "修剪偏移");
    } else if (ty == "rp") {
      add("c", "中继副本");
      add("o", "中继偏移");
      // These fields sit one level deeper, so their paths need the extra "tr" part.
      const Value& transform = item["tr"];
      auto addTr = [&](const char* field, const char* label) {
        if (isEditableProperty(transform.find(field)))
          out.push_back({at + ".tr." + field, tr(label)});
      };
      addTr("p", "中继位置");
      addTr("s", "中继缩放");
      addTr("r", "中继旋转");
      addTr("so", "中继起始透明");
      addTr("eo", "中继结束透明");
    } else if (ty == "gr" && item["it"].is_array()) {
      shapeTreeTracks(item["it"], at + ".it", out, depth + 1);
    }
  }
}

}  // namespace

std::vector<Track> trackList(const Value& layer) {
  std::vector<Track> out;
  if (!layer.is_object()) return out;
  const Value& ks = layer["ks"];
  const std::pair<const char*, const char*> transform[] = {
      {"p", "位置"}, {"a", "锚点"}, {"s", "缩放"}, {"r", "旋转"}, {"o", "不透明度"}};
  for (const auto& [key, label] : transform) {
    const Value* prop = ks.find(key);
    bool ok = std::string_view(key) == "p" ? isAnimatableProperty(prop) : isEditableProperty(prop);
    if (ok) out.push_back({key, tr(label)});
  }
  const int kind = layerKind(layer);
  if (kind == kText) {
    const Value& d = layer["t"]["d"];
    // The document is keyed whole, so there is one track for all of `t.d`, and only once it is
    // animated.
    if (d["a"].is_number() && d["a"].as_number() == 1) out.push_back({"t.d", tr("文字")});
  }
  if (kind == kPrecomp && isEditableProperty(layer.find("tm")))
    out.push_back({"tm", tr("时间重映射")});

  if (auto shape = editableShapeLayer(layer)) {
    // The indexes in `shape` count within this list, and the prefix below has to name the same
    // list for the paths to resolve.
    const Value& items = editableItems(layer);
    const std::string prefix = "shapes.0.it.";
    auto add = [&](std::size_t index, const char* field, const std::string& label) {
      if (isEditableProperty(items[index].find(field)))
        out.push_back({prefix + std::to_string(index) + "." + field, label});
    };
    const Value& geometry = items[shape->geometry];
    std::string_view ty = geometry["ty"].as_string();
    if (ty == "sh") {
      const Value& ks = geometry["ks"];
      // A path gets a track only when animated with at least one key; a static one is left out
      // here, unlike a mask's path further down.
      if (ks["a"].is_number() && ks["a"].as_number() == 1 && ks["k"].is_array() && !ks["k"].empty())
        out.push_back({prefix + std::to_string(shape->geometry) + ".ks", tr("路径")});
    } else if (ty == "sr") {
      add(shape->geometry, "pt", tr("点数"));
      add(shape->geometry, "or", tr("外半径"));
      // The inner radius is offered only for this value of `sy`.
      if (geometry["sy"].is_number() && geometry["sy"].as_number() == 1)
        add(shape->geometry, "ir", tr("内半径"));
    } else {
      add(shape->geometry, "s", tr("尺寸"));
      if (ty == "rc") add(shape->geometry, "r", tr("圆角半径"));
    }
    for (auto [index, name] : {std::pair{shape->fill, "填充"}, std::pair{shape->stroke, "描边"}}) {
      // Fill and stroke are both optional, and a missing one adds no tracks.
      if (!index) continue;
      std::string paint = tr(name);
      add(*index, "c", tr("{0}颜色", {paint}));
      add(*index, "o", tr("{0}透明", {paint}));
      // Compares the untranslated name, so the width track appears whatever language `paint` is
      // in.
      if (std::string_view(name) == "描边") add(*index, "w", tr("{0}宽度", {paint}));
    }
  }
  // Also runs for layers handled above. It adds just `tm` and `rp` fields, while the block above
  // covers geometry, fill and stroke.
  if (kind == kShape) shapeTreeTracks(layer["shapes"], "shapes", out, 0);

  for (const LayerEffect& effect : listLayerEffects(layer)) {
    const Value& params = layer["ef"][effect.index]["ef"];
    // Parameters are matched by position: entry m of the definition describes entry m of the
    // layer's `ef` list.
    for (std::size_t m = 0; m < effect.definition->parameters.size(); ++m) {
      const EffectParameter& p = effect.definition->parameters[m];
      // Parameters without a key and those with a list of options get no track.
      if (p.key.empty() || !p.options.empty() || !isEditableProperty(params[m].find("v"))) continue;
      out.push_back({"ef." + std::to_string(effect.index) + ".ef." + std::to_string(m) + ".v",
                     tr("{0} · {1}", {tr(effect.definition->label), tr(p.label)})});
    }
  }

  const Value& masks = layer["masksProperties"];
  for (std::size_t n = 0; n < masks.size(); ++n) {
    const Value& mask = masks[n];
    // Labels count from 1 but paths from 0, so the first mask's label has 1 and its path starts
    // with "masksProperties.0".
    std::string name = tr("蒙版 {0}", {std::to_string(n + 1)});
    std::string at = "masksProperties." + std::to_string(n);
    if (isEditableProperty(mask.find("o"))) out.push_back({at + ".o", tr("{0} 透明度", {name})});
    if (isEditableProperty(mask.find("x"))) out.push_back({at + ".x", tr("{0} 扩展", {name})});
    const Value& pt = mask["pt"];
    bool animated = pt["a"].is_number() && pt["a"].as_number() == 1;
    // A static path is listed as it is; an animated one needs at least one key.
    if (pt.is_object() && (!animated || (pt["k"].is_array() && !pt["k"].empty())))
      out.push_back({at + ".pt", tr("{0} 路径", {name})});
  }
  return out;
}

}  // namespace qm::model
