// What the agent tools share: the value kinds their inputs are built from,
// the scope fields, the checks that find and verify a tool's target in the
// editor, the layer summary and paging of long lists.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/agent/tool.h"
#include "engine/model/layers.h"

namespace qm::agent {

using Fields = std::vector<std::pair<std::string, FieldSpec>>;
using core::field::optional;

inline constexpr double kMaxSafe = 9007199254740991.0;

namespace kind {

FieldSpec frame(
    std::string description = "Absolute composition frame, with the out frame excluded.");
FieldSpec layerId(
    std::string description = "Layer id in the current composition, from get_editor_state.");
FieldSpec colour(std::string description = "Solid RGB color as #RRGGBB.");
FieldSpec displayName(std::string description = "Display name.");
FieldSpec transformNumber(std::string description = "Numeric transform component.");
FieldSpec opacity(std::string description = "Opacity percentage from 0 to 100.");
FieldSpec layerIdList(std::string description = "Layer ids in the active composition.");
FieldSpec keyReferences();
FieldSpec fileName();
FieldSpec imageDataUrl();
FieldSpec imageFraction(std::string description = "Fraction of the image from 0 to 1.");
FieldSpec cropRectangle();
// An integer from 0 to the largest safe integer (offsets and indices).
FieldSpec offset(std::string description);
// An array of exactly `count` transform numbers.
FieldSpec transformPair(std::string description, std::size_t count = 2);

}  // namespace kind

// The object spec of a tool that works inside a project: projectId and
// compPath first, then its own fields.
FieldSpec scoped(Fields fields);

// ---- target checks

// Editor resolution against the instance: a ready workspace, the expected
// scope when `input` carries one, and with `idle` no interaction, export or
// dialog in progress.
std::optional<Error> resolveEditor(const Instance& in, const Value* input, bool idle);

// The layer of the current composition with this id; with `unlocked`, a locked
// layer is refused.
struct LayerLookup {
  const Value* layer = nullptr;
  std::optional<Error> error;
};
LayerLookup lookupLayer(const Instance& in, double id, bool unlocked = false);

// A frame the agent gave must lie where the playhead can go: from ip up to
// ip + duration - 1 (the out frame excluded).
std::optional<Error> checkFrame(const Instance& in, double frame);
// The frame a tool reads: the given one (checked) or the playhead.
std::optional<Error> frameOf(const Instance& in, const Value& input, double& frame);

// ---- results

Value compPathJson(const Instance& in);
// {projectId, compPath, ...members}.
Value withScope(const Instance& in, std::vector<json::Member> members = {});
// The layer summary: id, name, kind, range, switches, animated transform
// properties, and the parent and asset when there are.
std::vector<json::Member> layerSummaryMembers(const Value& layer);
Value layerSummary(const Value& layer);

// One page of a list: the entries [begin, end) and the offset that follows.
struct Page {
  std::size_t begin = 0, end = 0;
  Value next;  // number, or null when nothing follows
};
Page page(std::size_t total, double offset, std::size_t limit = 50);
inline double offsetOf(const Value& input, std::string_view key) { return input[key].as_number(0); }

// Coded errors several families raise.
ToolOutcome invalidInput(std::string message);

}  // namespace qm::agent
