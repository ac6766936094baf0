/*
 * Gathers what the editor cannot edit and words the notice shown after an import.
 * unsupportedContent runs unsupportedInLayer over the root layers and those of each asset that has
 * a layer list, then marks every finding with its composition. The distinct labels it collects on
 * the way are what importNotice lists.
 */
#include "engine/model/unsupported.h"

#include <algorithm>

#include "engine/model/effects.h"
#include "engine/model/messages.h"

namespace qm::model {

namespace {

constexpr int kExpressionDepth = 10;

std::string joinList(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += "、";
    out += parts[i];
  }
  return out;
}

// Objects (and lists) below the layer whose `x` is a non-empty string. Names and
// references are not descended into, and `x` itself is not searched again.
int countExpressions(const Value& v, int depth) {
  // The layer itself is depth 0 and each nested object or list adds one, so containers down to
  // depth 10 are searched. The limit bounds the recursion on deeply nested files.
  if (depth > kExpressionDepth) return 0;
  int count = 0;
  if (v.is_object()) {
    const Value& x = v["x"];
    // A property that holds an expression counts once, and the search still goes on into its other
    // members.
    if (x.is_string() && !x.as_string().empty()) ++count;
    for (const Member& m : v.members()) {
      std::string_view key = m.name();
      if (key == "x" || key == "parent" || key == "refId" || key == "nm") continue;
      if (m.value.is_object() || m.value.is_array()) count += countExpressions(m.value, depth + 1);
    }
  } else if (v.is_array()) {
    for (const Value& item : v.items())
      if (item.is_object() || item.is_array()) count += countExpressions(item, depth + 1);
  }
  return count;
}

}  // namespace

std::vector<UnsupportedFeature> unsupportedInLayer(const Value& layer) {
  std::vector<UnsupportedFeature> out;
  if (!layer.is_object()) return out;
  UnsupportedFeature base;
  // A layer without an id is reported as 0, and one without a text name keeps an empty name.
  base.layerId = layerIdOf(layer).value_or(0);
  if (layer["nm"].is_string()) base.layerName = std::string(layer["nm"].as_string());
  auto add = [&](std::string label, std::string detail) {
    UnsupportedFeature f = base;
    f.label = std::move(label);
    f.detail = std::move(detail);
    out.push_back(std::move(f));
  };
  const int kind = layerKind(layer);

  if (int expressions = countExpressions(layer, 0); expressions > 0)
    add(tr("表达式"), tr("{0} 个属性", {std::to_string(expressions)}));
  if (truthy(layer["ddd"])) add(tr("3D 图层"), tr("画布按平面预览"));
  if (truthy(layer["ao"])) add(tr("自动定向"), "");
  // A missing `sr` or the number 1 means normal speed. Another number is reported, and so is a
  // value that is present but not a number, such as null. Precompositions are exempt.
  if (kind != kPrecomp && layer.contains("sr")) {
    const Value& sr = layer["sr"];
    if (!(sr.is_number() && sr.as_number() == 1))
      add(tr("时间拉伸"), "sr " + (sr.is_null() ? std::string("null") : idText(sr)));
  }
  if (kind == kText) {
    const Value& animators = layer["t"]["a"];
    if (animators.is_array() && !animators.empty())
      add(tr("文字动画器"), tr("{0} 个动画器", {std::to_string(animators.size())}));
  }
  if (std::vector<std::string> names = unrecognisedEffectNames(layer); !names.empty())
    add(tr("特效"), joinList(names));
  return out;
}

UnsupportedReport unsupportedContent(const Value& project) {
  UnsupportedReport report;
  auto scan = [&](const Value& layers, const std::string& composition) {
    for (const Value& layer : layers.items()) {
      for (UnsupportedFeature& f : unsupportedInLayer(layer)) {
        f.composition = composition;
        // A linear search keeps the order of first appearance, which a sorted set would lose.
        // Three layers with expressions give three features but one label.
        if (std::find(report.labels.begin(), report.labels.end(), f.label) == report.labels.end())
          report.labels.push_back(f.label);
        // Comes last because the move empties `f`; its label has to be read before this.
        report.features.push_back(std::move(f));
      }
    }
  };
  scan(project["layers"], "");
  // Assets without a layer list are passed over; for the others the asset's id becomes the
  // composition name.
  for (const Value& asset : project["assets"].items())
    if (asset["layers"].is_array()) scan(asset["layers"], idText(asset["id"]));
  return report;
}

std::string importNotice(const UnsupportedReport& report) {
  if (report.labels.empty()) return tr("导入成功。复杂图层可预览，部分属性暂不支持编辑");
  return tr("导入成功；含{0}，暂不支持直接编辑", {joinList(report.labels)});
}

}  // namespace qm::model
