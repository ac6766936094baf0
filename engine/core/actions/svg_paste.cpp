/*
 * Turns a parsed SVG tree into layers of the current composition, or into a project of its own.
 * Pasting builds all layers first, adds them in one commit, and then links and selects them by the
 * ids collected beforehand.
 */
#include "engine/core/actions/svg_paste.h"

#include "engine/core/actions/image_import.h"
#include "engine/core/actions/new_layers.h"
#include "engine/core/commands/define.h"
#include "engine/model/ids.h"
#include "engine/model/svg_import.h"

namespace qm::core {

namespace {
constexpr const char* kNoContent = "SVG 中没有可导入的内容";
}

Outcome pasteSvg(Instance& in, const Value& token, const Value& tree, const std::string& name) {
  if (!in.activeDocument()) return noDocument();
  auto nothing = [] {
    return Outcome::ok(Value::object({{"layerIds", Value::array()}, {"partial", false}}));
  };
  if (!token.is_null() && !importTokenCurrent(in, token)) return nothing();
  const Value& view = in.view();
  LayerId first = model::nextLayerId(in.layers());
  model::SvgPlacement place{model::numberOr(view["w"], 0), model::numberOr(view["h"], 0),
                            model::numberOr(view["ip"], 0), model::numberOr(view["op"], 0),
                            std::nullopt};
  auto built = model::importSvgLayers(tree, name.empty() ? "SVG" : name, first, view, place);
  if (!built) return refuse(in, kNoContent);
  // The ids are read from the built layers, not counted up from first, so they hold whatever
  // numbering the model used.
  std::vector<LayerId> ids;
  for (const Value& layer : built->layers.items())
    ids.push_back(static_cast<LayerId>(layer["ind"].as_number()));
  in.change([&](const Value& v) {
    // Each insert goes to index 0, so the loop runs backwards: A, B, C go in as C, B, A and end up
    // in the order A, B, C.
    Value out = v;
    if (built->fonts.is_object()) out = out.set("fonts", built->fonts);
    // The first layer of the list ends on top.
    for (std::size_t k = built->layers.size(); k-- > 0;)
      out = withLayerOnTop(out, built->layers[k]);
    return out;
  });
  for (LayerId id : ids) linkNewLayerScale(in, id);
  in.setSelection(ids);
  in.setNotice(built->partial ? "已粘贴图层。SVG 已部分导入，请检查图层和外观" : "已粘贴图层");
  return Outcome::ok(Value::object({{"layerIds", idList(ids)}, {"partial", built->partial}}));
}

Outcome svgProject(const Value& tree, const std::string& name) {
  auto doc = model::svgDocument(tree, name.empty() ? "SVG" : name);
  // There is no instance here to refuse through, so the failure is returned directly.
  if (!doc) return Outcome::fail("NO_CONTENT", kNoContent);
  return Outcome::ok(Value::object({{"project", doc->project}, {"partial", doc->partial}}));
}

}  // namespace qm::core
