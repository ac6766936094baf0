// The timeline's keyboard commands that need the document: stepping the
// playhead to keys, jumping to the selected layers' ends, placing or trimming
// them at the playhead, and nudging their timing.
#include <cmath>

#include "engine/core/actions/layer_switches.h"
#include "engine/core/commands/define.h"
#include "engine/model/keyframes_timeline.h"
#include "engine/model/timeline_math.h"

namespace qm::core {

namespace {

namespace tl = model::timeline;

// A document whose `ip` is not a number counts as starting at frame 0.
double compIp(const Instance& in) { return model::numberOr(in.view()["ip"], 0); }
// The end is the start plus the length and lies one past the last frame: `ip` 10 with a duration
// of 50 gives 10 to 60.
tl::FrameRange compRange(const Instance& in) { return {compIp(in), compIp(in) + in.duration()}; }

// Each end falls back on its own to the composition's, so a layer without an `op` runs to the end
// of the composition.
tl::FrameRange rangeOf(const Instance& in, const Value& layer) {
  tl::FrameRange c = compRange(in);
  return {model::numberOr(layer["ip"], c.ip), model::numberOr(layer["op"], c.op)};
}

bool locked(const Value& layer) { return layer["locked"].as_bool(false); }

// Takes a frame on the document's time axis and stores it counted from the composition's start.
// With `ip` 10 and a duration of 50, frame 75 becomes 65 and is clamped to 49. The inner max keeps
// the upper bound at 0 or more, since std::clamp needs a lower bound that is not above the upper
// one.
Outcome seek(Instance& in, double absolute) {
  int f = std::clamp(static_cast<int>(std::lround(absolute - compIp(in))), 0,
                     std::max(0, in.duration() - 1));
  // During playback even a seek to the current frame is a change, because it stops playback. A
  // seek that changes nothing does not touch the instance.
  if (f != in.state.playheadFrame || in.state.playing) {
    in.state.playheadFrame = f;
    in.state.playing = false;
    in.touch();
  }
  return Outcome::ok(Value::object({{"frame", static_cast<double>(f)}}));
}

// The selected layers that may be edited.
std::vector<std::pair<LayerId, tl::FrameRange>> selectedRanges(const Instance& in) {
  std::vector<std::pair<LayerId, tl::FrameRange>> out;
  // The result follows the selection's order. Ids that no longer lead to a layer are dropped along
  // with the locked ones.
  for (LayerId id : in.state.selectedIds)
    if (const Value* l = in.findLayer(id); l && !locked(*l)) out.emplace_back(id, rangeOf(in, *l));
  return out;
}

Outcome apply(Instance& in, const std::vector<TimeRange>& ranges, std::string mergeKey) {
  // With nothing to change the command succeeds with an empty id list, and no edit is started.
  if (ranges.empty()) return Outcome::ok(Value::object({{"ids", Value::array()}}));
  return setLayerTimeRanges(in, ranges, std::move(mergeKey));
}

// The order of the ids is kept, so the same layers selected in another order give a different
// merge key.
std::string joined(const std::vector<std::pair<LayerId, tl::FrameRange>>& layers) {
  std::string s;
  for (const auto& [id, r] : layers) s += (s.empty() ? "" : ",") + idString(id);
  return s;
}

}  // namespace

void registerTimelineKeyCommands(CommandRegistry& r) {
  action(
      r, "stepTimelineKey",
      "Moves the playhead to the next or previous key among the expanded layers' shown "
      "tracks (only the selected layers' with `selectedOnly`).",
      field::object({{"forward", field::boolean("Next key; else the previous one.")},
                     {"selectedOnly", field::optional(field::boolean("Selected layers only."))}}),
      "{ frame: number }", [](Instance& in, const Value& input) {
        if (!in.activeDocument()) return noDocument();
        bool selectedOnly = input["selectedOnly"].as_bool(false);
        std::vector<model::StepLayer> layers;
        // The expansion state is an object keyed by layer id. The names must read as numbers,
        // since std::stod throws on one that does not.
        for (const json::Member& m : in.state.timelineExpansion.members()) {
          const Value& entry = m.value;
          LayerId id = static_cast<LayerId>(std::stod(std::string(m.name())));
          // An entry can outlast its layer, so ids that are not found are passed over.
          if (!in.findLayer(id)) continue;
          if (selectedOnly && std::find(in.state.selectedIds.begin(), in.state.selectedIds.end(),
                                        id) == in.state.selectedIds.end())
            continue;
          // Only an array entry names filters; with another kind of entry the layer goes in with
          // an empty filter list.
          model::StepLayer sl{id, {}};
          if (entry.is_array())
            for (const Value& f : entry.items()) sl.filters.push_back(std::string(f.as_string()));
          layers.push_back(std::move(sl));
        }
        // The target is on the document's time axis, as seek expects; seek then makes it relative
        // and clamps it.
        double target = model::stepToKey(in.view(), layers, in.frame(), input["forward"].as_bool(),
                                         in.duration());
        return seek(in, target);
      });

  action(r, "jumpToLayerEdge",
         "Moves the playhead to the selected layers' in point (smallest ip) or last frame "
         "(largest op - 1).",
         field::object({{"edge", field::enumeration("Which edge.", {"in", "out"})}}),
         "{ frame: number }", [](Instance& in, const Value& input) {
           bool out = input["edge"].as_string() == "out";
           std::optional<double> target;
           // Locked layers count here, unlike in selectedRanges, because moving the playhead does
           // not edit them.
           for (LayerId id : in.state.selectedIds) {
             const Value* l = in.findLayer(id);
             if (!l) continue;
             tl::FrameRange range = rangeOf(in, *l);
             // `op` is one past the layer's last frame, so a layer from 10 to 40 ends on frame 39.
             double v = out ? range.op - 1 : range.ip;
             // The first layer found sets the target and later ones widen it. Layers from 5 to 20
             // and from 12 to 40 give 5 for "in" and 39 for "out".
             target = !target ? v : out ? std::max(*target, v) : std::min(*target, v);
           }
           // Without a selected layer the playhead's frame is reported as it is, and playback goes
           // on because seek is not called.
           if (!target)
             return Outcome::ok(
                 Value::object({{"frame", static_cast<double>(in.state.playheadFrame)}}));
           return seek(in, *target);
         });

  action(r, "placeLayersAtPlayhead",
         "Moves the selected layers to start (`start`) or end (`end`) at the playhead, keeping "
         "their length inside the composition; with `trim`, trims that end to the playhead "
         "instead (ranges that would be empty are skipped).",
         field::object({{"edge", field::enumeration("Which end.", {"start", "end"})},
                        {"trim", field::optional(field::boolean("Trim instead of moving."))}}),
         "{ ids: number[] }", [](Instance& in, const Value& input) {
           bool atEnd = input["edge"].as_string() == "end";
           bool trim = input["trim"].as_bool(false);
           std::vector<TimeRange> ranges;
           for (const auto& [id, range] : selectedRanges(in)) {
             if (trim) {
               // A trim without a result leaves its layer out while the others are still trimmed.
               // The last member is false here and true for moves, where both ends shift together.
               if (auto t = tl::trimAtPlayhead(range, in.frame(), atEnd))
                 ranges.push_back({id, t->ip, t->op, false});
             } else {
               tl::FrameRange p = tl::placeAtPlayhead(range, compRange(in), in.frame(), atEnd);
               ranges.push_back({id, p.ip, p.op, true});
             }
           }
           return apply(in, ranges, {});
         });

  action(r, "nudgeLayerTiming",
         "Moves the selected layers' timing by a number of frames, clamped so that no layer "
         "leaves the composition; nudges less than a second apart are one step.",
         field::object({{"delta", field::frame("Frames.")}}), "{ ids: number[] }",
         [](Instance& in, const Value& input) {
           // Locked layers are left out here, so they neither move nor limit how far the others
           // can go.
           auto layers = selectedRanges(in);
           std::vector<tl::FrameRange> list;
           for (const auto& [id, range] : layers) list.push_back(range);
           // One distance is worked out for the whole list, so the layers keep their spacing to
           // each other. The request is rounded to whole frames before it is clamped.
           double d = tl::nudgeDelta(list, compRange(in), std::round(input["delta"].as_number()));
           std::vector<TimeRange> ranges;
           // When the clamp leaves no room to move, `ranges` stays empty and apply answers without
           // an edit.
           if (d != 0)
             for (const auto& [id, range] : layers)
               ranges.push_back({id, range.ip + d, range.op + d, true});
           // The key holds the layer ids, so nudges of different selections do not merge into one
           // undo step.
           return apply(in, ranges, "timeline-nudge:" + joined(layers));
         });
}

}  // namespace qm::core
