// The text the canvas draws above the renderer (model/text_overlay.h) at the current frame of
// the composition being viewed, and the live text of the in-place editor drawn the same way.
#include "engine/model/text_overlay.h"

#include "engine/core/commands/define.h"
#include "engine/model/text_keys.h"

namespace qm::core {

// Registers one query that serves both the normal overlay and the in-place editor. The edited
// layer moves from `items` to `preview`, so its stored text is not drawn underneath the live text.
void registerTextOverlayCommands(CommandRegistry& r) {
  query(r, "textOverlay",
        "What the canvas draws over the renderer at the current frame: the text layers the "
        "renderer cannot draw faithfully (hidden in its scene), bottom first; with `previewId`, "
        "that plain text layer is left out of `items` and drawn in `preview` with "
        "`previewText` (the in-place editor's text).",
        field::object({{"previewId", field::optional(field::layerId())},
                       {"previewText", field::optional(field::text("Live text.", 100000))}}),
        "{ items: TextOverlayItem[], preview: TextOverlayItem | null }",
        [](Instance& in, const Value& input) {
          // Must come first: the view and frame read below belong to the active document.
          if (!in.activeDocument()) return noDocument();
          const Value& view = in.view();
          const double frame = in.frame();
          std::optional<LayerId> previewId;
          if (input.contains("previewId")) previewId = idOf(input["previewId"]);
          // Keeps its default, the null of the answer's shape, when no preview is asked for or the
          // layer yields no item.
          Value preview;
          if (previewId) {
            const Value* layer = in.findLayer(*previewId);
            if (!layer) return layerNotFound(*previewId);
            std::optional<std::string> text;
            // Testing for a string lets an empty text through as live text, so clearing the editor
            // is not mistaken for sending no text.
            if (input["previewText"].is_string())
              text = std::string(input["previewText"].as_string());
            if (model::isPlainTextLayer(*layer, true))
              if (auto item = model::textOverlayItem(*layer, frame, view, text)) preview = *item;
          }
          json::ArrayBuilder items;
          // Held in a named variable so that the items stay alive while the loop walks them.
          Value all = model::textOverlayItems(view, frame);
          // Skips the previewed layer by id and keeps the order of the rest, which is the drawing
          // order.
          for (const Value& item : all.items())
            if (!previewId || idOf(item["id"]) != *previewId) items.push(item);
          return Outcome::ok(Value::object({{"items", items.build()}, {"preview", preview}}));
        });
}

}  // namespace qm::core
