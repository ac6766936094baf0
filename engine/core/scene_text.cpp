/*
 * Builds the scene text member by member, passing the layer and asset arrays through caches that
 * pair each element with its last text. A pass matches elements by identity, takes over their old
 * texts and serializes the rest. It then replaces the cache with the new list, so the next call
 * compares against this one.
 */
#include "engine/core/scene_text.h"

#include "engine/model/text_overlay.h"

namespace qm::core {

void SceneText::ElementTexts::write(const json::Value& list, std::string& out,
                                    const json::Value* composition) {
  std::vector<json::Value> nextValues;
  std::vector<std::string> nextTexts;
  nextValues.reserve(list.size());
  nextTexts.reserve(list.size());
  // Unchanged elements keep their place in most edits; a moved one is found
  // by a scan from where the last match was, so a reorder stays linear.
  std::size_t cursor = 0;
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json::Value& element = list[i];
    std::string text;
    // Eight tries bound the cost of a new element; one that moved further is just serialized
    // again. With old element 2 deleted, old element 3 matches on the second try and the cursor
    // moves to 4.
    for (std::size_t tried = 0; tried < values.size() && tried < 8; ++tried) {
      std::size_t at = (cursor + tried) % values.size();
      if (values[at].identical(element)) {
        text = std::move(texts[at]);
        cursor = at + 1;
        break;
      }
    }
    // No JSON text is empty, so an empty one means no match was found.
    if (text.empty()) {
      bool hide = composition && model::drawnByTextOverlay(element, *composition);
      text = json::write(hide ? element.set("hd", true) : element);
    }
    if (i) out += ',';
    out += text;
    nextValues.push_back(element);
    nextTexts.push_back(std::move(text));
  }
  out += ']';
  values = std::move(nextValues);
  texts = std::move(nextTexts);
}

std::string SceneText::write(const json::Value& view) {
  if (!view.is_object()) return json::write(view);
  // Asset texts survive a font change because they are written without a composition, so the
  // overlay test never applies to them.
  if (!fonts_.identical(view["fonts"])) {
    fonts_ = view["fonts"];
    layers_ = {};
  }
  std::string out;
  out.reserve(64);
  out += '{';
  bool first = true;
  for (const json::Member& m : view.members()) {
    if (!first) out += ',';
    first = false;
    out += json::write(m.key);
    out += ':';
    if (m.name() == "layers" && m.value.is_array())
      layers_.write(m.value, out, &view);
    else if (m.name() == "assets" && m.value.is_array())
      assets_.write(m.value, out);
    else
      out += json::write(m.value);
  }
  out += '}';
  return out;
}

}  // namespace qm::core
