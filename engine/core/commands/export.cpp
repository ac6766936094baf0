// What an export needs from the document: the frames to render and the output box, the size
// choices, and the document or scene to write, reduced to the selection when asked.
#include <algorithm>
#include <cmath>

#include "engine/core/commands/define.h"
#include "engine/model/export_plan.h"
#include "engine/model/lottie_writer.h"
#include "engine/model/text_overlay.h"

namespace qm::core {

namespace {

// The composition an export reads: the one being edited, or its selected layers.
Value exportComposition(Instance& in, const Value& input) {
  // An absent scope counts as `all`, and then `ids` is ignored. With `selection`, given ids
  // replace the selected layers entirely; an empty list that was given is used as it is and
  // doesn't fall back to the selection.
  if (!input.contains("scope") || input["scope"].as_string() != "selection") return in.view();
  std::vector<LayerId> ids = input.contains("ids") ? idsOf(input["ids"]) : in.state.selectedIds;
  return model::selectionExportComposition(in.view(), ids);
}

// Shared by the commands that accept a scope, so exportComposition reads the same two words from
// each.
FieldSpec scopeSpec() {
  return field::optional(field::enumeration(
      "`all` or `selection` (the given ids, else the selected layers).", {"all", "selection"}));
}

}  // namespace

// These commands only read. A dialog can take sizes and ranges from exportChoices, pass its choice
// to exportPlan, and hand the relative frames from that plan to exportTextOverlay, which adds the
// in point back.
void registerExportCommands(CommandRegistry& r) {
  query(
      r, "exportChoices",
      "What the export dialog offers: the size choices (factors 3, 2, 1.5, 1, 0.75 and 0.5 of "
      "the composition size), the three ranges in absolute frames, and the source frame rate.",
      field::object({}),
      "{ sizes: { scale: number, width: number, height: number }[], ranges: { full: number[], "
      "toEnd: number[], current: number[] }, fr: number }",
      [](Instance& in, const Value&) {
        // in.view() is read only after this check; the other export commands keep the same order.
        if (!in.activeDocument()) return noDocument();
        const Value& view = in.view();
        // A composition without a size counts as 512 by 512. The plan and the text overlay use the
        // same fallback, so the three answers agree.
        const double w = model::numberOr(view["w"], 512), h = model::numberOr(view["h"], 512);
        json::ArrayBuilder sizes;
        // The factors are listed from largest to smallest, and the answer keeps this order.
        for (double scale : {3.0, 2.0, 1.5, 1.0, 0.75, 0.5})
          sizes.push(
              Value::object({{"scale", scale},
                             {"width", static_cast<double>(model::scaledExportSide(w, scale))},
                             {"height", static_cast<double>(model::scaledExportSide(h, scale))}}));
        const double ip = model::numberOr(view["ip"], 0);
        // The out point is exclusive, so the last frame is one before it: ip 0 and op 60 give 59.
        // Without an out point the range is the single frame ip, and an op at or before ip can't
        // push the end below the start.
        const double last = std::max(ip, model::numberOr(view["op"], ip + 1) - 1);
        // The playhead may stand outside the composition: with the range 0 to 59, frame 75 counts
        // as 59. This keeps toEnd and current inside the full range.
        const double now = std::min(std::max(in.frame(), ip), last);
        // Both ends are included, so `current` repeats one frame as start and end.
        auto range = [](double a, double b) { return Value::array({Value(a), Value(b)}); };
        return Outcome::ok(Value::object({{"sizes", sizes.build()},
                                          {"ranges", Value::object({{"full", range(ip, last)},
                                                                    {"toEnd", range(now, last)},
                                                                    {"current", range(now, now)}})},
                                          {"fr", model::numberOr(view["fr"], 30)}}));
      });

  query(
      r, "exportPlan",
      "The frames a rendered export draws (relative to the composition's in point) and the output "
      "box; for mp4 also the codec, bit rate, key frame interval and frame duration.",
      field::object(
          {{"format", field::enumeration("Rendered format.", {"png", "pngseq", "gif", "mp4"})},
           {"width", field::number("Requested output width.", 1, 16384)},
           {"height", field::number("Requested output height.", 1, 16384)},
           {"fps", field::number("Output frame rate (clamped to 1..60).", 0, 1000)},
           {"from", field::frame("First absolute frame.")},
           {"to", field::frame("Last absolute frame (included).")}}),
      "{ width: number, height: number, drawWidth: number, drawHeight: number, left: number, "
      "top: number, fps: number, frames: number[], codec?: string, bitrate?: number, "
      "keyInterval?: number, frameMicros?: number }",
      [](Instance& in, const Value& input) {
        if (!in.activeDocument()) return noDocument();
        const Value& view = in.view();
        const std::string format(input["format"].as_string());
        const double ip = model::numberOr(view["ip"], 0);
        // The input allows 0, but the frame duration below divides by fps, so everything after
        // this line must use the limited rate and not the requested one.
        const double fps = model::exportFps(input["fps"].as_number());
        // Absolute frames become relative to the in point: with ip 10, frame 30 is 20.
        const double from = input["from"].as_number() - ip, to = input["to"].as_number() - ip;
        // A single png takes only the first frame and ignores `to`; the other formats get a list
        // worked out from the output rate and the composition's own rate.
        std::vector<double> frames =
            format == "png" ? std::vector<double>{from}
                            : model::exportFrames(from, to, fps, model::numberOr(view["fr"], 30));
        // The box fits the composition into the requested size. The width and height in the answer
        // come from this box, not from the input.
        model::ExportFrameBox box =
            model::fitExportFrame(model::numberOr(view["w"], 512), model::numberOr(view["h"], 512),
                                  input["width"].as_number(), input["height"].as_number());
        json::ArrayBuilder list(frames.size());
        for (double f : frames) list.push(Value(f));
        Value plan = Value::object({{"width", static_cast<double>(box.width)},
                                    {"height", static_cast<double>(box.height)},
                                    {"drawWidth", static_cast<double>(box.drawWidth)},
                                    {"drawHeight", static_cast<double>(box.drawHeight)},
                                    {"left", static_cast<double>(box.left)},
                                    {"top", static_cast<double>(box.top)},
                                    {"fps", fps},
                                    {"frames", list.build()}});
        // Encoder settings depend on the fitted box, so they must be worked out after it. At 30
        // fps the key interval is 30 frames and the frame duration 33333 microseconds, rounded
        // from 33333.3.
        if (format == "mp4") {
          // Each set returns a new value instead of changing the old one, hence the chain and the
          // assignment back to `plan`.
          plan = plan.set("codec", Value(model::h264CodecFor(box.width, box.height, fps)))
                     .set("bitrate", Value(model::h264Bitrate(box.width, box.height, fps)))
                     .set("keyInterval", Value(std::max(1.0, std::round(fps))))
                     .set("frameMicros", Value(std::round(1'000'000 / fps)));
        }
        return Outcome::ok(plan);
      });

  query(
      r, "exportDocument",
      "The document an export writes: `lottie` the root document (or the selected layers of "
      "the composition) as clean Lottie JSON, `scene` the composition as the canvas renders "
      "it; with the file name for the extension.",
      field::object({{"kind", field::enumeration("What to write.", {"lottie", "scene"})},
                     {"extension", field::string("File name extension.", 16, "^[a-z0-9]+$")},
                     {"scope", scopeSpec()},
                     {"ids", field::optional(field::layerIds())}}),
      "{ name: string, text: string }", [](Instance& in, const Value& input) {
        const Document* d = in.activeDocument();
        if (!d) return noDocument();
        // The same test as in exportComposition, made here because the full export doesn't go
        // through that function.
        const bool selection = input.contains("scope") && input["scope"].as_string() == "selection";
        // The name comes from the whole project, even when only a selection is written.
        const std::string name = model::exportFileName(d->project, input["extension"].as_string());
        std::string text;
        if (input["kind"].as_string() == "scene") {
          // The very text the stage loads, so the export draws what the canvas shows.
          text = selection ? json::write(model::hideOverlayText(exportComposition(in, input)))
                           : in.sceneText.write(in.view());
        } else {
          // Without a selection this writes the project's root, not the composition being edited.
          // A selection is taken from the edited composition, so inside a nested composition the
          // two scopes start from different places.
          text = model::writeLottie(selection ? exportComposition(in, input) : d->project);
        }
        return Outcome::ok(Value::object({{"name", name}, {"text", text}}));
      });

  query(r, "exportTextOverlay",
        "The text a rendered export draws over each frame (the text the canvas draws above the "
        "renderer): null when the composition has none, else its size and for each frame "
        "(relative to the in point) the overlay items, bottom first.",
        field::object({{"frames", field::array("Frames relative to the in point.",
                                               field::number("Frame.", -1e9, 1e9), 0, 100000)},
                       {"scope", scopeSpec()},
                       {"ids", field::optional(field::layerIds())}}),
        "{ width: number, height: number, frames: TextOverlayItem[][] } | null",
        [](Instance& in, const Value& input) {
          if (!in.activeDocument()) return noDocument();
          // Held by value and used for the test, the items and the size alike, so the overlay
          // matches the selection being exported and not the whole view.
          Value composition = exportComposition(in, input);
          // A first pass over the layers decides whether there is anything to draw before the
          // frame list is touched.
          bool any = false;
          for (const Value& layer : composition["layers"].items())
            if (model::drawnByTextOverlay(layer, composition)) any = true;
          // None: the export does no work per frame.
          if (!any) return Outcome::ok(Value());
          // The frames arrive relative to the in point, but the items are asked for at absolute
          // time: ip 10 and frame 20 read the text at 30.
          const double ip = model::numberOr(composition["ip"], 0);
          // One entry is pushed per requested frame, in the order given, so the caller can match
          // items to frames by position.
          json::ArrayBuilder frames(input["frames"].size());
          for (const Value& f : input["frames"].items())
            frames.push(model::textOverlayItems(composition, ip + f.as_number()));
          return Outcome::ok(Value::object({{"width", model::numberOr(composition["w"], 512)},
                                            {"height", model::numberOr(composition["h"], 512)},
                                            {"frames", frames.build()}}));
        });
}

}  // namespace qm::core
