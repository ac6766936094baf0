/*
 * Supplies the parts that agent tools are assembled from: specs for their input fields, checks of
 * the target they act on, and builders for their results. The specs can only limit shape and
 * range, so resolveEditor, lookupLayer and checkFrame compare the input with the live instance
 * afterwards. These checks report failure as an error value and change nothing in the instance.
 * The editor should be resolved before a layer is looked up, because the lookup reads whichever
 * composition is active at that moment.
 */
#include "engine/agent/kinds.h"

#include <algorithm>
#include <cmath>

#include "engine/agent/properties.h"
#include "engine/core/instance.h"
#include "engine/model/json_access.h"
#include "engine/model/layers.h"

namespace qm::agent {

namespace field = core::field;

namespace kind {

// The bounds only keep the number within the integers a double holds exactly. Whether the frame
// lies inside the composition depends on the instance and is left to checkFrame.
FieldSpec frame(std::string description) {
  return field::integer(std::move(description), -kMaxSafe, kMaxSafe);
}
FieldSpec layerId(std::string description) {
  return field::integer(std::move(description), -kMaxSafe, kMaxSafe);
}
FieldSpec colour(std::string description) {
  return field::string(std::move(description), 7, "^#[0-9a-fA-F]{6}$");
}
FieldSpec displayName(std::string description) {
  return field::string(std::move(description), 140);
}
FieldSpec transformNumber(std::string description) {
  return field::number(std::move(description), -1000000, 1000000);
}
FieldSpec opacity(std::string description) { return field::number(std::move(description), 0, 100); }
FieldSpec layerIdList(std::string description) {
  return field::array(std::move(description), layerId(), 1, 100);
}
FieldSpec keyReferences() {
  FieldSpec ref = field::object(
      {{"layerId", layerId()},
       {"track", field::string("Track identifier from get_layer_detail.timelineTracks.", 256)},
       {"frame",
        field::number("Existing absolute keyframe time, including fractional imported frames.",
                      -kMaxSafe, kMaxSafe)}});
  return field::array("Existing timeline keys, each identified by layer, track and absolute frame.",
                      ref, 1, 200);
}
FieldSpec fileName() {
  return field::string("Name of the source file, including its extension.", 255);
}
FieldSpec imageDataUrl() {
  // Room for 15 MB of bytes in base64 (4 characters per started 3 bytes) and the prefix.
  constexpr std::size_t kMaxBytes = 15728640;
  // The integer division rounds up to whole groups of three bytes: 15728640 bytes make 5242880
  // groups, hence 20971520 characters, and the 128 for the prefix brings the limit to 20971648.
  return field::string(
      "Base64 data URL for a PNG, JPEG, WebP, GIF or SVG file, up to 15 MB decoded.",
      4 * ((kMaxBytes + 2) / 3) + 128);
}
FieldSpec imageFraction(std::string description) {
  return field::number(std::move(description), 0, 1);
}
FieldSpec cropRectangle() {
  return field::object({{"x", imageFraction()},
                        {"y", imageFraction()},
                        {"width", imageFraction()},
                        {"height", imageFraction()}});
}
FieldSpec offset(std::string description) {
  return field::integer(std::move(description), 0, kMaxSafe);
}
FieldSpec transformPair(std::string description, std::size_t count) {
  return field::array(std::move(description), transformNumber(), count, count);
}

}  // namespace kind

FieldSpec scoped(Fields fields) {
  Fields all{{"projectId", field::string("Copy projectId from get_editor_state.", 128)},
             {"compPath",
              field::array("Copy compPath from get_editor_state. Use [] for the root composition.",
                           field::string("Composition asset id.", 1024), 0, 64)}};
  for (auto& f : fields) all.push_back(std::move(f));
  return field::object(std::move(all));
}

// ---- target checks

std::optional<Error> resolveEditor(const Instance& in, const Value* input, bool idle) {
  if (!in.workspaceReady || !in.activeDocument())
    return Error{"PROJECT_NOT_READY",
                 "Open a project or call new_animation from the project launcher, then read "
                 "get_editor_state.",
                 ""};
  // The store is synchronous: what it publishes is its live scope, so only
  // the scope the agent expects can differ.
  if (input && input->contains("projectId")) {
    bool same = (*input)["projectId"].as_string() == in.activeProjectId;
    const Value& path = (*input)["compPath"];
    // The lengths are compared before the ids, so the loop cannot index past the active path, and
    // a path that is merely a prefix of the active one counts as stale.
    same = same && path.size() == in.state.compPath.size();
    for (std::size_t i = 0; same && i < path.size(); ++i)
      same = path[i].as_string() == in.state.compPath[i];
    if (!same)
      return Error{"STALE_PROJECT",
                   "The active project or composition changed. Read get_editor_state and reselect "
                   "the target.",
                   ""};
  }
  // The busy check comes last, so a caller with an outdated scope is told to reselect its target
  // before it is told to wait.
  if (idle && (in.hasPendingInteraction() || !in.state.exporting.empty() || in.state.modalOpen))
    return Error{"EDITOR_BUSY",
                 "Finish the active edit or close the dialog before calling this tool.", ""};
  return std::nullopt;
}

LayerLookup lookupLayer(const Instance& in, double id, bool unlocked) {
  std::string text = model::numberText(id);
  const Value* layer = in.findLayer(static_cast<model::LayerId>(id));
  // Converting the id back to a double and comparing refuses a number that LayerId cannot hold
  // exactly. Without it, the altered id could match a different layer.
  if (!layer || static_cast<double>(static_cast<model::LayerId>(id)) != id)
    return {nullptr,
            Error{"LAYER_NOT_FOUND", "Layer " + text + " is not in the active composition.", ""}};
  // A layer without a locked member counts as unlocked.
  if (unlocked && (*layer)["locked"].as_bool(false))
    return {nullptr, Error{"LAYER_LOCKED", "Layer " + text + " is locked in the editor.", ""}};
  return {layer, std::nullopt};
}

std::optional<Error> checkFrame(const Instance& in, double frame) {
  // The playhead moves from ip to ip + duration - 1; a frame beyond it (up to
  // a fractional op) could never be shown.
  double ip = model::numberOr(in.view()["ip"], 0);
  // With ip 10 and a duration of 50, end is 60: frames 10 and 59.5 are accepted, 60 is refused.
  double end = ip + in.duration();
  if (frame < ip || frame >= end)
    return Error{"INVALID_FRAME",
                 "Use an absolute frame from " + model::numberText(ip) + " up to, but excluding, " +
                     model::numberText(end) + ".",
                 ""};
  return std::nullopt;
}

std::optional<Error> frameOf(const Instance& in, const Value& input, double& frame) {
  // A given frame is stored in the output even when the check then fails, so callers must look at
  // the error before using it. The playhead frame is passed on without a check.
  if (const Value* f = input.find("frame")) {
    frame = f->as_number();
    return checkFrame(in, frame);
  }
  frame = in.frame();
  return std::nullopt;
}

// ---- results

Value compPathJson(const Instance& in) {
  json::ArrayBuilder b(in.state.compPath.size());
  for (const std::string& id : in.state.compPath) b.push(Value(id));
  return b.build();
}

Value withScope(const Instance& in, std::vector<json::Member> members) {
  // The scope is inserted in front, so projectId and compPath lead the result whatever members the
  // caller supplies.
  members.insert(members.begin(), {{Value("projectId"), Value(in.activeProjectId)},
                                   {Value("compPath"), compPathJson(in)}});
  return Value::object(std::move(members));
}

namespace {

const char* kindName(int ty) {
  switch (ty) {
    case 0:
      return "precomposition";
    case 1:
      return "solid";
    case 2:
      return "image";
    case 3:
      return "null";
    case 4:
      return "shape";
    case 5:
      return "text";
    default:
      return "other";
  }
}

}  // namespace

// Returns the members rather than a finished object, so that a caller can append its own before
// building one. layerSummary is the plain form without additions.
std::vector<json::Member> layerSummaryMembers(const Value& layer) {
  json::ArrayBuilder animated;
  for (const TransformProperty& p : transformProperties(layer))
    if (p.property && model::truthy((*p.property)["a"])) animated.push(Value(p.name));
  // A name that is not a string is reported as an empty one, and visible is the inverse of the
  // layer's hd flag.
  std::vector<json::Member> m{{Value("layerId"), layer["ind"]},
                              {Value("name"), layer["nm"].is_string() ? layer["nm"] : Value("")},
                              {Value("kind"), Value(kindName(model::layerKind(layer)))},
                              {Value("inFrame"), layer["ip"]},
                              {Value("outFrame"), layer["op"]},
                              {Value("visible"), Value(!model::truthy(layer["hd"]))},
                              {Value("locked"), Value(layer["locked"].as_bool(false))},
                              {Value("animated"), animated.build()}};
  // Parent and asset are left out entirely when absent, so a reader tests for the member and not
  // for null.
  if (layer["parent"].is_number()) m.push_back({Value("parentLayerId"), layer["parent"]});
  if (layer["refId"].is_string()) m.push_back({Value("assetId"), layer["refId"]});
  return m;
}

Value layerSummary(const Value& layer) { return Value::object(layerSummaryMembers(layer)); }

Page page(std::size_t total, double offset, std::size_t limit) {
  Page p;
  // The comparison is made in double before the cast, so an offset far beyond the list never
  // reaches the conversion to an index. It gives an empty page at the end instead. Offsets are
  // expected to be zero or more, as kind::offset declares.
  p.begin = offset >= static_cast<double>(total) ? total : static_cast<std::size_t>(offset);
  p.end = std::min(total, p.begin + limit);
  // For 120 entries and a limit of 50, offset 50 yields entries 50 to 99 with next 100, and offset
  // 100 yields the last 20 with a null next.
  p.next = p.end < total ? Value(static_cast<double>(p.end)) : Value();
  return p;
}

ToolOutcome invalidInput(std::string message) {
  return toolError(core::kInvalidInput, std::move(message));
}

}  // namespace qm::agent
