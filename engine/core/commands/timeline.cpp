// The timeline's commands: the rows it shows (a window of them, so a long
// layer list costs what is on screen), the ruler, scrubbing, the expansion
// map, pressing and dragging layer bars and keys, and the zoom, scroll and
// overview of the track area. Pixel positions come in; frames, fractions of
// the track and edits come out, so the page only measures and places.
#include <cmath>

#include "engine/core/actions/keyframes.h"
#include "engine/core/actions/layer_switches.h"
#include "engine/core/commands/define.h"
#include "engine/model/keyframes.h"
#include "engine/model/property_path.h"
#include "engine/model/timeline_math.h"
#include "engine/model/tracks.h"

namespace qm::core {

namespace {

namespace tl = model::timeline;

// The first three words are groups that trackShown() interprets; the others are compared with a
// track's key as they stand. The limit of 8 on the `filters` array in setTimelineExpansion equals
// the length of this list, so a new filter means raising that limit too.
const std::vector<std::string> kFilters = {"animated", "effects", "mask", "a", "p", "s", "r", "o"};

// A composition without an in point starts at frame 0. Layer and key times are absolute, so this
// is subtracted before they become positions on the track.
double compIp(const Instance& in) { return model::numberOr(in.view()["ip"], 0); }
double compOp(const Instance& in) { return compIp(in) + in.duration(); }

// The filters a layer's expansion entry asks for; none means every track.
std::optional<std::vector<std::string>> expansionOf(const Instance& in, LayerId id) {
  // The map holds three states. No entry means the row is collapsed, an array lists the filters,
  // and any other value, such as the `true` that setTimelineExpansion stores, gives an empty list,
  // which trackShown() takes as every track.
  const Value* entry = in.state.timelineExpansion.find(idString(id));
  if (!entry) return std::nullopt;
  std::vector<std::string> filters;
  if (entry->is_array())
    for (const Value& f : entry->items()) filters.push_back(std::string(f.as_string()));
  return filters;
}

// Filters are alternatives: a track is shown as soon as one of them matches, and an empty list
// matches everything.
bool trackShown(const Value& layer, const model::Track& track,
                const std::vector<std::string>& filters) {
  if (filters.empty()) return true;
  for (const std::string& f : filters) {
    if (f == track.key) return true;
    // rfind() with position 0 can match only at the start of the key, so this is a prefix test.
    if (f == "effects" && track.key.rfind("ef.", 0) == 0) return true;
    // Needs both the prefix and the ending: "masksProperties.0.pt" passes, "masksProperties.0.o"
    // does not. The size test keeps the unsigned subtraction from wrapping round.
    if (f == "mask" && track.key.rfind("masksProperties.", 0) == 0 && track.key.size() > 3 &&
        track.key.compare(track.key.size() - 3, 3, ".pt") == 0)
      return true;
    if (f == "animated") {
      // The key is resolved to its property on the layer, and a key that leads nowhere counts as
      // not animated. The loop then goes on, as a later filter may still match.
      const Value* p = model::propertyAt(layer, track.key);
      if (p && model::isAnimated(*p)) return true;
    }
  }
  return false;
}

// Both timelineView and selectKeysInBox number their rows from this list. Changing its order or
// contents for just one of them would make the marquee pick keys from other rows than those on
// screen.
std::vector<model::Track> shownTracks(const Value& layer, const std::vector<std::string>& filters) {
  std::vector<model::Track> out;
  for (model::Track& t : model::trackList(layer))
    if (trackShown(layer, t, filters)) out.push_back(std::move(t));
  return out;
}

// The switch has no default, so a compiler can warn when an easing class is added without a name
// here. The final return covers a value outside the enum.
const char* easingName(const Value& key) {
  switch (model::classifyEasing(key)) {
    case model::EasingClass::Hold:
      return "hold";
    case model::EasingClass::Linear:
      return "linear";
    case model::EasingClass::Eased:
      return "eased";
  }
  return "linear";
}

// Positions are fractions of the composition: with ip 10 and duration 100, a key at frame 35 lies
// at 0.25. Keys outside the composition are kept and fall below 0 or above 1. The duration must
// not be zero, which the caller ensures by passing at least 1. A property without animation gives
// a row with no keys.
Value trackRow(const Value& layer, LayerId id, const model::Track& track, double ip,
               double duration) {
  const Value* prop = model::propertyAt(layer, track.key);
  json::ArrayBuilder keys;
  if (prop && model::isAnimated(*prop)) {
    const Value& list = model::keysOf(*prop);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Value& k = list[i];
      double t = model::keyTime(k);
      // Both forms are sent: `time` is the absolute frame that identifies the key in a KeyRef,
      // `at` is only for placing it.
      keys.push(Value::object({{"time", t},
                               {"at", (t - ip) / duration},
                               {"easing", easingName(k)},
                               {"last", i + 1 == list.size()}}));
    }
  }
  return Value::object({{"kind", "track"},
                        {"layerId", static_cast<double>(id)},
                        {"key", track.key},
                        {"label", track.label},
                        {"keys", keys.build()}});
}

Value layerRow(const Instance& in, const Value& layer, LayerId id, bool expanded, bool hasTracks,
               double ip, double op, double duration) {
  // A layer without its own in or out point spans the composition on that side.
  double lip = model::numberOr(layer["ip"], ip), lop = model::numberOr(layer["op"], op);
  // The left edge is held at the composition's start, while the right edge may pass 1. The `ip`
  // and `op` in the answer stay as stored, so they can differ from what the bar shows.
  double start = (std::max(lip, ip) - ip) / duration, end = (lop - ip) / duration;
  // Gives the bar at least half a percent of the track. It also repairs a reversed bar: with ip 0
  // and duration 100, a layer from -20 to -5 has start 0 and end -0.05, and the end becomes 0.005.
  end = std::max(end, start + 0.005);
  return Value::object({{"kind", "layer"},
                        {"layerId", static_cast<double>(id)},
                        {"name", layer["nm"].is_string() ? layer["nm"] : Value("")},
                        {"hidden", layer["hd"].as_bool(false)},
                        {"locked", layer["locked"].as_bool(false)},
                        {"matteSource", in.isMatteSource(id)},
                        {"expanded", expanded},
                        {"hasTracks", hasTracks},
                        {"ip", lip},
                        {"op", lop},
                        {"start", start},
                        {"end", end}});
}

// Common end of the commands that change zoom or scroll. The instance is touched only if one of
// them differs, so repeating the same view causes no update, but the view is answered in both
// cases.
Outcome viewChanged(Instance& in, tl::View v) {
  if (v.zoom != in.state.timelineZoom || v.scroll != in.state.timelineScroll) {
    in.state.timelineZoom = v.zoom;
    in.state.timelineScroll = v.scroll;
    in.touch();
  }
  return Outcome::ok(Value::object({{"zoom", v.zoom}, {"scroll", v.scroll}}));
}

// The playhead counts from the composition's start, so no in point is subtracted. The cast comes
// before the division because both numbers are integers: frame 30 of 120 gives 0.25, not 0. The
// floor of 1 avoids dividing by zero.
double playheadFraction(const Instance& in) {
  return static_cast<double>(in.state.playheadFrame) / std::max(1, in.duration());
}

// Allows negative numbers, since a pointer or a track's edge can lie left of the origin and a drag
// can go left. width() below starts at 0 instead.
FieldSpec pixels(std::string description) {
  return field::number(std::move(description), -1e9, 1e9);
}
FieldSpec width(std::string description) { return field::number(std::move(description), 0, 1e9); }

}  // namespace

// The queries here only read the instance. The actions that change the view, the playhead or the
// selection write to in.state and then call touch(), while the two drags hand their edits to the
// layer and keyframe actions along with a mergeKey.
void registerTimelineCommands(CommandRegistry& r) {
  query(r, "timelineView",
        "A window of the timeline's rows (layer rows, and the shown tracks of expanded layers), "
        "with bar and key positions as fractions of the track width.",
        field::object({{"start", field::integer("First row.", 0, 1e9)},
                       {"count", field::integer("Rows wanted.", 0, 10000)}}),
        "{ total: number; start: number; rows: TimelineRow[] }",
        [](Instance& in, const Value& input) {
          // The window is half open: start 20 with count 10 covers rows 20 to 29.
          std::size_t start = static_cast<std::size_t>(input["start"].as_number());
          std::size_t end = start + static_cast<std::size_t>(input["count"].as_number());
          // The floor of 1 keeps the divisions in layerRow() and trackRow() finite when the
          // composition has no length.
          double ip = compIp(in), duration = std::max(1, in.duration()), op = ip + duration;
          json::ArrayBuilder rows;
          // Counts every row, on screen or not, because it ends up as the `total` of the answer.
          // That is why the loops do not stop at the window's end.
          std::size_t row = 0;
          for (const Value& layer : in.layers().items()) {
            LayerId id = model::layerIdOf(layer).value_or(0);
            auto filters = expansionOf(in, id);
            // Only expanded layers need their track list; the others only
            // whether they have one, and only when on screen.
            std::vector<model::Track> tracks;
            if (filters) tracks = shownTracks(layer, *filters);
            // Rows outside the window are counted but not built, which keeps the cost of a long
            // list down.
            if (row >= start && row < end) {
              bool hasTracks = !model::trackList(layer).empty();
              rows.push(layerRow(in, layer, id, filters.has_value(), hasTracks, ip, op, duration));
            }
            ++row;
            for (const model::Track& t : tracks) {
              // An expanded layer may straddle the window's edge, so its tracks are tested one by
              // one and not together with the layer's row.
              if (row >= start && row < end) rows.push(trackRow(layer, id, t, ip, duration));
              ++row;
            }
          }
          return Outcome::ok(Value::object({{"total", static_cast<double>(row)},
                                            {"start", static_cast<double>(start)},
                                            {"rows", rows.build()}}));
        });

  action(
      r, "selectKeysInBox",
      "The key marquee: selects the keys whose centres lie in a box given as timeline rows "
      "(first to last, inclusive) and fractions of the track width; additive adds them to "
      "`base` (the selection when the marquee began).",
      field::object({{"firstRow", field::integer("First row.", 0, 1e9)},
                     {"lastRow", field::integer("Last row.", 0, 1e9)},
                     {"from", field::number("Left edge, fraction of the track.", -1e9, 1e9)},
                     {"to", field::number("Right edge, fraction of the track.", -1e9, 1e9)},
                     {"additive", field::optional(field::boolean("Add to `base`."))},
                     {"base", field::optional(keyRefsSpec())}}),
      "{ keys: KeyRef[] }", [](Instance& in, const Value& input) {
        // Rows use the numbering of timelineView, and both ends are included. They are not
        // swapped, so firstRow must not be greater than lastRow or nothing matches.
        std::size_t first = static_cast<std::size_t>(input["firstRow"].as_number());
        std::size_t last = static_cast<std::size_t>(input["lastRow"].as_number());
        // The box may be drawn from right to left, so the edges are put in order first.
        double from = std::min(input["from"].as_number(), input["to"].as_number());
        double to = std::max(input["from"].as_number(), input["to"].as_number());
        double ip = compIp(in), duration = std::max(1, in.duration());
        // The result is rebuilt on each call from `base`, not from the current selection. Keys
        // that the box covered a moment ago therefore drop out when it shrinks. Without `additive`
        // or without `base` it starts empty.
        std::vector<KeyRef> keys;
        if (input["additive"].as_bool(false) && input.contains("base"))
          keys = keyRefsOf(input["base"]);
        std::size_t row = 0;
        for (const Value& layer : in.layers().items()) {
          // Rows only grow from here on, so no later layer can be inside the box.
          if (row > last) break;
          LayerId id = model::layerIdOf(layer).value_or(0);
          ++row;  // the layer's own row holds no keys
          auto filters = expansionOf(in, id);
          // A collapsed layer takes up just the one row already counted.
          if (!filters) continue;
          bool locked = layer["locked"].as_bool(false);
          for (const model::Track& t : shownTracks(layer, *filters)) {
            // The row is counted before any test can skip it. Locked layers and tracks without
            // keys still take up rows on screen, and missing one would shift everything below it.
            std::size_t here = row++;
            if (here < first || here > last || locked) continue;
            const Value* prop = model::propertyAt(layer, t.key);
            if (!prop || !model::isAnimated(*prop)) continue;
            for (const Value& k : model::keysOf(*prop).items()) {
              double time = model::keyTime(k), at = (time - ip) / duration;
              KeyRef ref{id, t.key, time};
              // Both edges count as inside. With ip 0 and duration 200, a key at frame 50 lies at
              // 0.25, so a box from 0.2 to 0.3 takes it. The search keeps a key that is already in
              // `base` from being listed twice.
              if (at >= from && at <= to && std::find(keys.begin(), keys.end(), ref) == keys.end())
                keys.push_back(ref);
            }
          }
        }
        // Assigned even when nothing was hit, so a plain marquee over empty space clears the key
        // selection.
        in.state.selectedKeys = keys;
        in.touch();
        return Outcome::ok(Value::object({{"keys", keyRefsJson(keys)}}));
      });

  query(r, "timelineRuler",
        "The ruler's ticks for a track area this wide: frames, labels (seconds:frames) and "
        "positions as fractions of the track.",
        field::object({{"trackWidth", width("The track area's width in pixels.")}}),
        "{ step: number; ticks: { frame: number; at: number; label: string }[] }",
        [](Instance& in, const Value& input) {
          // Kept as a double so that the division below gives fractions: frame 60 of 240 is placed
          // at 0.25.
          double duration = std::max(1, in.duration());
          double trackWidth = input["trackWidth"].as_number();
          // A composition that states no frame rate is labelled as if it ran at 30 frames per
          // second.
          double fps = model::numberOr(in.view()["fr"], 30);
          json::ArrayBuilder ticks;
          for (const tl::Tick& t : tl::rulerTicks(duration, trackWidth, fps))
            ticks.push(Value::object(
                {{"frame", t.frame}, {"at", t.frame / duration}, {"label", t.label}}));
          return Outcome::ok(
              Value::object({{"step", tl::tickStep(duration, trackWidth - tl::kRulerInset)},
                             {"ticks", ticks.build()}}));
        });

  action(r, "scrubTimeline",
         "Moves the playhead to the frame under x on a track (rounded, clamped to the "
         "composition) and stops playback.",
         field::object({{"x", pixels("Pointer x.")},
                        {"left", pixels("The track's left edge.")},
                        {"width", width("The track's width.")}}),
         "{ frame: number }", [](Instance& in, const Value& input) {
           int f = tl::frameAt(input["x"].as_number(), input["left"].as_number(),
                               input["width"].as_number(), in.duration());
           // The second test matters when the pointer lands on the current frame: playback must
           // still stop. If neither changes, the instance is not touched, so small pointer moves
           // within one frame cost no update.
           if (f != in.state.playheadFrame || in.state.playing) {
             in.state.playheadFrame = f;
             in.state.playing = false;
             in.touch();
           }
           return Outcome::ok(Value::object({{"frame", static_cast<double>(f)}}));
         });

  action(
      r, "setTimelineExpansion",
      "Expands a layer's timeline row with every track, with only the tracks passing filters "
      "(added to what it shows when `add`), or collapses it.",
      field::object({{"id", field::layerId()},
                     {"expanded", field::boolean("Expanded.")},
                     {"filters", field::optional(field::array(
                                     "Track filters: animated, effects, mask or a transform key.",
                                     field::enumeration("Filter.", kFilters), 0, 8))},
                     {"add", field::optional(field::boolean("Add the filters to those shown."))}}),
      "{}", [](Instance& in, const Value& input) {
        LayerId id = idOf(input["id"]);
        if (!in.findLayer(id)) return layerNotFound(id);
        std::string key = idString(id);
        // Edits go to a copy, and the state is replaced only at the end if the outcome differs.
        Value map = in.state.timelineExpansion;
        // Collapsing drops the entry along with its filters, so expanding the layer again without
        // filters shows every track.
        if (!input["expanded"].as_bool()) {
          map = map.erase(key);
        } else if (!input.contains("filters") || input["filters"].empty()) {
          // A missing or empty filter list is stored as `true`, which expansionOf() reads as no
          // restriction.
          map = map.set(key, true);
        } else {
          std::vector<Value> list;
          // Points into `map`, so its filters are copied out before `map` is assigned again below.
          const Value* old = map.find(key);
          if (input["add"].as_bool(false) && old && old->is_array())
            for (const Value& f : old->items()) list.push_back(f);
          // Adds only what is not there yet, in the order given. With "p" and "a" stored, sending
          // "a" and "s" gives "p", "a", "s" when `add` is set, and just "a", "s" when it is not.
          for (const Value& f : input["filters"].items())
            if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
          map = map.set(key, Value::array(std::move(list)));
        }
        // Compares contents, so asking for the expansion a layer already has does not touch the
        // instance.
        if (!(map == in.state.timelineExpansion)) {
          in.state.timelineExpansion = map;
          in.touch();
        }
        return Outcome::ok();
      });

  action(r, "pressLayerBar",
         "A press on a layer's time bar: the layer becomes the only selection, the key selection "
         "is cleared and playback stops.",
         field::object({{"id", field::layerId()}}), "{ locked: boolean }",
         [](Instance& in, const Value& input) {
           LayerId id = idOf(input["id"]);
           const Value* layer = in.findLayer(id);
           if (!layer) return layerNotFound(id);
           // A locked layer is not an error: the answer says so, and selection, keys and playback
           // stay as they are.
           if ((*layer)["locked"].as_bool(false))
             return Outcome::ok(Value::object({{"locked", true}}));
           // Skips setSelection() when this layer is already the only one selected. The key
           // selection is cleared below in both cases.
           if (!(in.state.selectedIds.size() == 1 && in.state.selectedIds[0] == id))
             in.setSelection({id});
           in.state.selectedKeys.clear();
           in.state.playing = false;
           in.touch();
           return Outcome::ok(Value::object({{"locked", false}}));
         });

  // `dx` is the whole distance since the press and the origins stay fixed during the drag, so each
  // call works out the range afresh. Rounding or clamping in one call does not carry over into the
  // next, and dragging back to the start restores the original range.
  action(r, "dragLayerBar",
         "Moves or trims a layer's time bar by a pointer distance from where the drag began "
         "(clamped to the composition; a move shifts the keys along).",
         field::object({{"id", field::layerId()},
                        {"mode", field::enumeration("What is dragged.", {"move", "start", "end"})},
                        {"originIp", field::frame("The in point when the drag began.")},
                        {"originOp", field::frame("The out point when the drag began.")},
                        {"dx", pixels("Pointer distance since the press.")},
                        {"trackWidth", width("The track's width.")},
                        {"mergeKey", field::mergeKey()}}),
         "{ ip: number; op: number }", [](Instance& in, const Value& input) {
           LayerId id = idOf(input["id"]);
           if (!in.findLayer(id)) return layerNotFound(id);
           std::string_view m = input["mode"].as_string();
           // Any word but "move" and "start" is taken as trimming the end, which relies on the
           // enumeration in the spec.
           tl::BarDrag mode = m == "move"    ? tl::BarDrag::Move
                              : m == "start" ? tl::BarDrag::TrimStart
                                             : tl::BarDrag::TrimEnd;
           double delta = tl::framesFor(input["dx"].as_number(), input["trackWidth"].as_number(),
                                        std::max(1, in.duration()));
           // A shift of 10 frames on a bar that began at 10 to 50 aims for 20 to 60 in move mode.
           // The composition's range is passed along as the limit.
           tl::FrameRange next =
               tl::dragBar(mode, {input["originIp"].as_number(), input["originOp"].as_number()},
                           {compIp(in), compOp(in)}, delta);
           // The last member is true only for a move, so the keys travel with the bar; trimming
           // changes the in or out point and leaves the keys at their frames.
           Outcome done = setLayerTimeRanges(
               in, {{id, next.ip, next.op, mode == tl::BarDrag::Move}}, mergeKeyOf(input));
           if (done.failed()) return done;
           return Outcome::ok(Value::object({{"ip", next.ip}, {"op", next.op}}));
         });

  action(r, "pressTimelineKey",
         "A press on a timeline key: additive toggles it in the key selection; otherwise an "
         "unselected key becomes the only selected key and its layer the selection. The playhead "
         "moves to the key and playback stops.",
         field::object({{"key", keyRefSpec()},
                        {"additive", field::optional(field::boolean("Shift, Cmd or Ctrl held."))}}),
         "{ locked: boolean; keys: KeyRef[] }", [](Instance& in, const Value& input) {
           // keyRefsOf() works on arrays, so the single key is wrapped in one and taken out again.
           KeyRef ref = keyRefsOf(Value::array({input["key"]}))[0];
           const Value* layer = in.findLayer(ref.layerId);
           if (!layer) return layerNotFound(ref.layerId);
           // Nothing changes for a locked layer. The empty `keys` in this answer does not mean
           // that the selection was cleared.
           if ((*layer)["locked"].as_bool(false))
             return Outcome::ok(Value::object({{"locked", true}, {"keys", Value::array()}}));
           // A reference, so the changes below act on the instance's own selection.
           auto& keys = in.state.selectedKeys;
           auto at = std::find(keys.begin(), keys.end(), ref);
           if (input["additive"].as_bool(false)) {
             if (at != keys.end())
               keys.erase(at);
             else
               keys.push_back(ref);
           } else if (at == keys.end()) {
             // Reached only when the pressed key was not selected. A plain press on a selected key
             // leaves the whole key selection alone, so that several keys can be dragged together.
             // Additive presses do not change the layer selection.
             if (!(in.state.selectedIds.size() == 1 && in.state.selectedIds[0] == ref.layerId))
               in.setSelection({ref.layerId});
             in.state.selectedKeys = {ref};
           }
           double ip = compIp(in);
           // Key times are absolute while the playhead counts from the composition's start: a key
           // at 45 with ip 10 puts it on 35. A key outside the composition moves it to the nearest
           // end. The inner max keeps the upper limit from dropping below 0 in an empty
           // composition, as std::clamp needs ordered limits.
           in.state.playheadFrame = std::clamp(static_cast<int>(std::lround(*ref.time - ip)), 0,
                                               std::max(0, in.duration() - 1));
           in.state.playing = false;
           in.touch();
           return Outcome::ok(
               Value::object({{"locked", false}, {"keys", keyRefsJson(in.state.selectedKeys)}}));
         });

  // Works in steps: the caller sends back the `keys` and `applied` of the previous answer with the
  // next call. Keys are identified by their time, so the old references no longer fit once the
  // keys have moved.
  action(r, "dragTimelineKeys",
         "Moves keys by a pointer distance from where the drag began: `applied` is how many "
         "frames the drag has moved them so far; answers their new references and the new total.",
         field::object({{"keys", keyRefsSpec()},
                        {"applied", field::frame("Frames moved so far in this drag.")},
                        {"dx", pixels("Pointer distance since the press.")},
                        {"trackWidth", width("The track's width.")},
                        {"mergeKey", field::mergeKey()}}),
         "{ keys: KeyRef[]; applied: number }", [](Instance& in, const Value& input) {
           std::vector<KeyRef> refs = keyRefsOf(input["keys"]);
           double applied = input["applied"].as_number();
           // Frames the keys should have moved in total since the press, not since the last call.
           double target = tl::framesFor(input["dx"].as_number(), input["trackWidth"].as_number(),
                                         std::max(1, in.duration()));
           // The pointer has not crossed into another frame, or there is nothing to move. The
           // input is answered unchanged and no edit is made.
           if (target == applied || refs.empty())
             return Outcome::ok(Value::object({{"keys", keyRefsJson(refs)}, {"applied", applied}}));
           // Only the missing part is moved: with 4 frames applied and a target of 7, the keys
           // move by 3.
           Outcome moved =
               keyframes::moveTimelineKeys(in, refs, target - applied, mergeKeyOf(input));
           if (moved.failed()) return moved;
           std::vector<KeyRef> now = keyRefsOf(moved.value["keys"]);
           // Measures how far the keys really went instead of trusting the distance asked for. If
           // 3 frames were asked and the keys moved 2, `applied` goes from 4 to 6 and the next
           // call asks for the remainder. If none moved, the step stays 0.
           double step = 0;
           for (std::size_t i = 0; i < refs.size() && i < now.size(); ++i)
             if (refs[i].time && now[i].time && *now[i].time != *refs[i].time) {
               // The first key that changed stands for the whole set. Old and new references are
               // paired by position, so this relies on the move answering them in the order they
               // were sent.
               step = *now[i].time - *refs[i].time;
               break;
             }
           return Outcome::ok(
               Value::object({{"keys", moved.value["keys"]}, {"applied", applied + step}}));
         });

  action(r, "zoomTimeline",
         "Sets the timeline zoom (clamped to 1..8), keeping the playhead where it is on screen "
         "when it was visible, else the centre of the view.",
         field::object({{"zoom", field::number("Zoom.", -1e9, 1e9)},
                        {"baseWidth", width("The visible width of the track area.")}}),
         "{ zoom: number; scroll: number }", [](Instance& in, const Value& input) {
           // The playhead goes in as a fraction of the composition so that it can serve as the
           // fixed point of the zoom. The requested zoom is passed on as received; limiting it is
           // left to zoomTo().
           return viewChanged(in, tl::zoomTo({in.state.timelineZoom, in.state.timelineScroll},
                                             input["zoom"].as_number(),
                                             input["baseWidth"].as_number(), playheadFraction(in)));
         });

  query(r, "timelineOverview",
        "The visible part of the whole timeline, as fractions, for the overview strip.",
        field::object({{"baseWidth", width("The visible width of the track area.")}}),
        "{ start: number; end: number }", [](Instance& in, const Value& input) {
          // Derived from the same stored zoom and scroll that viewChanged() writes, so the strip
          // follows both ways of changing the view.
          tl::Span s = tl::overview({in.state.timelineZoom, in.state.timelineScroll},
                                    input["baseWidth"].as_number());
          return Outcome::ok(Value::object({{"start", s.start}, {"end", s.end}}));
        });

  action(r, "setTimelineOverview",
         "Shows a range chosen on the overview strip (at least an eighth of the whole).",
         field::object({{"start", field::number("Start fraction.", -1e9, 1e9)},
                        {"end", field::number("End fraction.", -1e9, 1e9)},
                        {"baseWidth", width("The visible width of the track area.")}}),
         "{ zoom: number; scroll: number }", [](Instance& in, const Value& input) {
           // The new view comes from the chosen range and the visible width alone; the current
           // zoom and scroll play no part. Because the range may be widened or limited, the page
           // should use the answered values and not its own.
           return viewChanged(
               in, tl::fromOverview({input["start"].as_number(), input["end"].as_number()},
                                    input["baseWidth"].as_number()));
         });
}

}  // namespace qm::core
