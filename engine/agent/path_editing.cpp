/*
 * Carries out four edits on Bézier paths: moving nodes and handles, bending a segment, turning a
 * native shape into a path, and inserting or deleting a vertex. Each tool resolves the editor and
 * the layer, checks its input and changes the instance in one changeLayer call near its end, so a
 * refusal leaves the document as it was. Node and segment edits decode the path at a frame into a
 * PathShape, change that copy and encode it again through writePath. Input in composition space is
 * mapped with the path's matrix or its inverse, while the stored path stays in local space.
 */
#include "engine/agent/path_editing.h"

#include <cmath>

#include "engine/agent/kinds.h"
#include "engine/agent/path_target.h"
#include "engine/core/instance.h"
#include "engine/model/json_access.h"
#include "engine/model/keyframes.h"
#include "engine/model/path_edit.h"
#include "engine/model/path_property.h"

namespace qm::agent {

namespace {

using model::Matrix;
using model::PathShape;
using model::Point;
using Members = std::vector<json::Member>;

ToolOutcome failed(const Error& e) { return toolError(e.code, e.message); }

Point pointOf(const Value& pair) { return {pair[std::size_t{0}].as_number(), pair[1].as_number()}; }
Value pointJson(Point p) { return Value::array({p.x, p.y}); }
// Mapping through the inverse of a nearly flat matrix can overflow to infinity or NaN, which must
// not be stored in the document.
bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The checks every editing tool starts with: the editor, an unlocked layer
// and the path it names.
struct Target {
  // The layer and the path are meant to be read only when error is empty; a failed lookup returns
  // a null layer.
  const Value* layer = nullptr;
  PathTarget path;
  std::optional<Error> error;
};
// frameFirst only decides which error wins when both the frame and the path are wrong: with true
// the frame is reported, with false the path. On success, frame holds the resolved frame in either
// case.
Target targetOf(const Instance& in, const Value& input, bool frameFirst, double& frame) {
  Target t;
  if (auto e = resolveEditor(in, &input, true)) return {nullptr, {}, e};
  LayerLookup l = lookupLayer(in, input["layerId"].as_number(), true);
  if (l.error) return {nullptr, {}, l.error};
  t.layer = l.layer;
  if (frameFirst)
    if (auto e = frameOf(in, input, frame)) return {nullptr, {}, e};
  PathTargetLookup found = editablePathTarget(*t.layer, input);
  if (found.error) return {nullptr, {}, found.error};
  t.path = std::move(found.target);
  if (!frameFirst)
    if (auto e = frameOf(in, input, frame)) return {nullptr, {}, e};
  return t;
}

// The test looks at the input and not at the resolved frame, because a resolved number does not
// tell whether the agent named it. A static path passes without a frame.
std::optional<Error> frameRequired(const Value& property, const Value& input) {
  if (model::isAnimated(property) && !input.contains("frame"))
    return Error{"FRAME_REQUIRED", "Supply an absolute frame to edit an animated B\u00e9zier path.",
                 ""};
  return std::nullopt;
}

// The property with `path` written at the frame: into the key there (added
// when missing) of a keyframed path; a static path becomes keyframed with one
// key when the agent named a frame, else simply takes the value in the form it
// was stored in.
struct Written {
  // The property is meaningful only when error is empty.
  Value property;
  std::optional<Error> error;
};
Written writePath(const Value& property, const PathShape& path, double frame, bool frameGiven) {
  if (model::isAnimated(property)) {
    // The writable form is used for storing, not the property passed in, because it is the one
    // with a key at this frame.
    auto w = model::writablePathAt(property, frame);
    if (!w)
      return {Value(), Error{"UNSUPPORTED_PROPERTY",
                             "This B\u00e9zier path has unsupported keyframes.", ""}};
    return {model::storePathAt(w->property, frame, path), std::nullopt};
  }
  if (frameGiven) {
    // A new path key holds its path in a one-element list, as players read it.
    auto keyed = model::togglePathKey(property, frame, true);
    // The key is made first and then overwritten with the new path. If no key can be made, control
    // falls through to the static write below.
    if (keyed) return {model::storePathAt(*keyed, frame, path), std::nullopt};
  }
  return {model::storePathAt(property, frame, path), std::nullopt};
}

// One edit of the layer with the path property replaced.
void commitProperty(Instance& in, const Value& layer, const PathTarget& target, Value property) {
  // The callback ignores the layer it is given and returns this prepared value. The layer passed
  // in must therefore still be the current one, or changes made since it was looked up would be
  // overwritten.
  Value next = layer.set_in(target.steps, std::move(property));
  in.changeLayer(static_cast<model::LayerId>(model::numberOr(layer["ind"], 0)),
                 [&](const Value&) -> std::optional<Value> { return next; });
}

Value layerIdOf(const Value& input) { return Value(input["layerId"].as_number()); }

// ---- update_path_nodes

struct NodeEdit {
  std::size_t index = 0;
  // Points into the tool's input, so that input has to outlive the list of edits.
  const Value* input = nullptr;
  model::TangentMode mode = model::TangentMode::Independent;
  bool paired = false;  // aligned or mirrored: a given handle also sets the other
};

// Validates the whole list before the caller touches a vertex, so one bad node refuses the entire
// edit. The edits come out in input order.
std::optional<Error> checkNodes(const Value& nodes, std::size_t count, std::vector<NodeEdit>& out) {
  auto fail = [](const char* message) { return Error{core::kInvalidInput, message, ""}; };
  std::vector<bool> seen(count, false);
  for (const Value& n : nodes.items()) {
    double index = n["nodeIndex"].as_number();
    // The bound is tested first, so seen is not read outside its range. In a path of four nodes,
    // index 4 is refused, as is a second entry for index 2.
    if (index >= static_cast<double>(count) || seen[static_cast<std::size_t>(index)])
      return fail("Each nodeIndex must exist in this path and appear only once.");
    seen[static_cast<std::size_t>(index)] = true;
    bool point = n.contains("point"), inT = n.contains("inTangent"),
         outT = n.contains("outTangent"), mode = n.contains("handleMode"),
         smooth = n["smooth"].as_bool(false), corner = n["corner"].as_bool(false);
    // smooth: false and corner: false count as absent, and a handleMode alone is not an edit
    // either, since it has no handle to work on.
    if (!point && !inT && !outT && !smooth && !corner)
      return fail("Provide a point, a handle offset, smooth: true, or corner: true for each node.");
    // A corner clears both handles, which would contradict a given handle or mode. A point may
    // still go along with it, as it may with smooth.
    if (corner && (smooth || inT || outT || mode))
      return fail("Use corner: true without smoothing or explicit handle settings.");
    if (smooth && (inT || outT || mode))
      return fail("Use either smooth: true or explicit handle settings for a node.");
    std::string_view modeName = n["handleMode"].as_string("independent");
    NodeEdit e{static_cast<std::size_t>(index), &n, model::tangentModeFromName(modeName),
               modeName != "independent"};
    // Equality means both handles or neither were given. A paired mode derives one handle from the
    // other, so two would conflict and none would leave nothing to derive from; a mirrored node
    // with just inTangent passes.
    if (e.paired && inT == outT)
      return fail("Aligned and mirrored modes require exactly one explicit handle.");
    out.push_back(e);
  }
  return std::nullopt;
}

}  // namespace

ToolOutcome updatePathNodes(Instance& in, const Value& input) {
  double frame = 0;
  Target t = targetOf(in, input, true, frame);
  if (t.error) return failed(*t.error);
  // Refers to the stored property, which stays unmodified until the commit near the end.
  const Value& property = *t.path.property;
  if (auto e = frameRequired(property, input)) return failed(*e);
  auto original = model::pathAtFrame(property, frame);
  if (!original)
    return toolError("UNSUPPORTED_PROPERTY",
                     "This B\u00e9zier path has unsupported vertex data or keyframes.");
  std::string space(input["coordinateSpace"].as_string("local"));
  bool composition = space == "composition";
  std::optional<Matrix> matrix, inverse;
  if (composition) {
    matrix = pathMatrix(in, *t.layer, t.path, frame);
    if (matrix) inverse = model::invertMatrix(*matrix);
    // Both directions are needed: the matrix to show the path in composition space, the inverse to
    // bring the edits back.
    if (!matrix || !inverse) return unmappableTransform();
  }
  // Edits are made on work in the space the agent chose, while original keeps the stored local
  // numbers for the way back.
  PathShape work = *original;
  if (composition) {
    // Vertices are positions and take the full matrix; handles are offsets and take only its
    // linear part, otherwise the layer's translation would be added to them.
    for (std::size_t k = 0; k < work.size(); ++k) {
      work.v[k] = model::applyMatrix(*matrix, work.v[k]);
      work.i[k] = model::applyLinear(*matrix, work.i[k]);
      work.o[k] = model::applyLinear(*matrix, work.o[k]);
    }
  }

  std::vector<NodeEdit> edits;
  if (auto e = checkNodes(input["nodes"], work.size(), edits)) return failed(*e);
  // All points move before any handle is worked out, so smoothVertex sees the final positions of
  // the neighbouring nodes whatever the order of the input.
  for (const NodeEdit& e : edits)
    if (const Value* p = e.input->find("point")) work.v[e.index] = pointOf(*p);
  // Which values changed, so that in composition space only those are mapped
  // back and every other stored number stays exactly as it was.
  std::vector<bool> inChanged(work.size(), false), outChanged(work.size(), false);
  for (const NodeEdit& e : edits) {
    const Value& n = *e.input;
    std::size_t k = e.index;
    // Smoothing and corners rewrite both handles, so both are marked. checkNodes has ruled out
    // explicit handles for these nodes, so the two steps further down do not apply to them.
    if (n["smooth"].as_bool(false)) {
      model::smoothVertex(work, k);
      inChanged[k] = outChanged[k] = true;
    } else if (n["corner"].as_bool(false)) {
      work.i[k] = work.o[k] = Point{};
      inChanged[k] = outChanged[k] = true;
    }
    if (const Value* h = n.find("inTangent")) {
      model::setHandle(work, k, model::HandleSide::In, pointOf(*h), e.mode);
      inChanged[k] = true;
      // In a paired mode setHandle also moves the opposite handle, so that one is marked as well.
      // The old mark is kept in the expression so that an independent edit does not clear it.
      outChanged[k] = outChanged[k] || e.paired;
    }
    if (const Value* h = n.find("outTangent")) {
      model::setHandle(work, k, model::HandleSide::Out, pointOf(*h), e.mode);
      outChanged[k] = true;
      inChanged[k] = inChanged[k] || e.paired;
    }
  }

  // In local space work already is the result. In composition space the start is the untouched
  // original, into which the loop below copies the changed values.
  PathShape local = composition ? *original : work;
  if (composition) {
    for (const NodeEdit& e : edits) {
      std::size_t k = e.index;
      // A node with only a new point gets just its vertex mapped back; its handles keep the stored
      // numbers and escape the rounding of a trip through the matrix and its inverse.
      if (e.input->contains("point")) local.v[k] = model::applyMatrix(*inverse, work.v[k]);
      if (inChanged[k]) local.i[k] = model::applyLinear(*inverse, work.i[k]);
      if (outChanged[k]) local.o[k] = model::applyLinear(*inverse, work.o[k]);
      // Checked before anything is written, so a mapping that overflows refuses the edit instead
      // of leaving broken numbers in the path.
      if (!finite(local.v[k]) || !finite(local.i[k]) || !finite(local.o[k]))
        return unmappableTransform();
    }
  }
  Written w = writePath(property, local, frame, input.contains("frame"));
  if (w.error) return failed(*w.error);
  commitProperty(in, *t.layer, t.path, w.property);

  // The reply is taken from work, not local, so the numbers are in the coordinate space the agent
  // asked for. Only edited nodes are listed, with derived handles included.
  json::ArrayBuilder nodes(edits.size());
  for (const NodeEdit& e : edits)
    nodes.push(Value::object({{"nodeIndex", static_cast<double>(e.index)},
                              {"point", pointJson(work.v[e.index])},
                              {"inTangent", pointJson(work.i[e.index])},
                              {"outTangent", pointJson(work.o[e.index])}}));
  return ToolOutcome::ok(withScope(in, {{Value("layerId"), layerIdOf(input)},
                                        targetMember(t.path),
                                        {Value("frame"), Value(frame)},
                                        {Value("coordinateSpace"), Value(space)},
                                        {Value("nodes"), nodes.build()}}));
}

ToolOutcome bendPathSegment(Instance& in, const Value& input) {
  double frame = 0;
  Target t = targetOf(in, input, false, frame);
  if (t.error) return failed(*t.error);
  const Value& property = *t.path.property;
  if (auto e = frameRequired(property, input)) return failed(*e);
  auto path = model::pathAtFrame(property, frame);
  if (!path) return toolError("UNSUPPORTED_PROPERTY", "This path has unsupported vertex data.");
  double node = input["nodeIndex"].as_number();
  // The node names the segment that starts at it. An open path of four vertices has three
  // segments, so node 3 is refused there, while in a closed path it starts the closing segment.
  if (node >= static_cast<double>(path->segmentCount()))
    return invalidInput("Choose a node with a following segment.");
  Point offset = pointOf(input["offset"]);
  // Only the offset is converted; the path itself stays in local space throughout, unlike in
  // updatePathNodes.
  if (input["coordinateSpace"].as_string("local") == "composition") {
    std::optional<Matrix> matrix = pathMatrix(in, *t.layer, t.path, frame);
    std::optional<Matrix> inverse = matrix ? model::invertMatrix(*matrix) : std::nullopt;
    if (!inverse) return unmappableTransform();
    // The offset is a displacement, not a position, so only the linear part applies: under a pure
    // scale of 2, an offset of (10,0) becomes (5,0).
    offset = model::applyLinear(*inverse, offset);
    if (!finite(offset)) return unmappableTransform();
  }
  // Tested after the mapping, so one check covers both coordinate spaces, including an offset that
  // only becomes zero in local space.
  if (offset.x == 0 && offset.y == 0) return invalidInput("Provide a nonzero offset.");
  double segmentT = input["segmentT"].as_number();
  // Changes the decoded copy in place; the document still holds the old path until the commit.
  model::bendSegment(*path, static_cast<std::size_t>(node), segmentT, offset);
  Written w = writePath(property, *path, frame, input.contains("frame"));
  if (w.error) return failed(*w.error);
  commitProperty(in, *t.layer, t.path, w.property);
  return ToolOutcome::ok(withScope(in, {{Value("layerId"), layerIdOf(input)},
                                        targetMember(t.path),
                                        {Value("frame"), Value(frame)},
                                        {Value("nodeIndex"), Value(node)},
                                        {Value("segmentT"), Value(segmentT)}}));
}

ToolOutcome convertShapeToPath(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  LayerLookup l = lookupLayer(in, input["layerId"].as_number(), true);
  if (l.error) return failed(*l.error);
  // Gives a complete replacement layer, or none when the layer does not qualify, and leaves the
  // current one alone.
  model::PathConversion converted = model::convertToPathItem(*l.layer);
  if (!converted.layer)
    return toolError("UNSUPPORTED_LAYER",
                     "Choose a single static rectangle or ellipse with editable geometry.");
  model::LayerId id = static_cast<model::LayerId>(input["layerId"].as_number());
  in.changeLayer(id, [&](const Value&) -> std::optional<Value> { return converted.layer; });
  // The layer is looked up again by its id because the one found earlier predates the change and
  // does not have the new path. The reply names the first path listed, or null if there is none.
  std::vector<ShapePathEntry> paths = listShapePaths(*in.findLayer(id));
  return ToolOutcome::ok(withScope(
      in, {{Value("layerId"), layerIdOf(input)},
           {Value("shapePath"), paths.empty() ? Value() : indexList(paths.front().path)}}));
}

ToolOutcome editPathTopology(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  LayerLookup l = lookupLayer(in, input["layerId"].as_number(), true);
  if (l.error) return failed(*l.error);
  PathTargetLookup found = editablePathTarget(*l.layer, input);
  if (found.error) return failed(*found.error);
  const PathTarget& target = found.target;
  bool insert = input["action"].as_string() == "insertAfter";
  const Value* tIn = input.find("segmentT");
  // A position of 0 or 1 would put the new vertex on top of an existing one. For a deletion
  // segmentT has no meaning, so its mere presence is refused.
  if (tIn && (!insert || tIn->as_number() == 0 || tIn->as_number() == 1))
    return invalidInput("Use segmentT only for insertion, strictly between 0 and 1.");
  const Value& property = *target.property;
  // The keys of an animated path must share one vertex count, and this edit would change it for a
  // single key only.
  if (model::isAnimated(property))
    return toolError("ANIMATED_PATH", "Changing the vertex count requires a static path.");
  // The path is known to be static here, so it has the same value at every frame and 0 serves as
  // well as any other.
  auto path = model::pathAtFrame(property, 0);
  if (!path) return toolError("UNSUPPORTED_PROPERTY", "This path has unsupported vertex data.");
  double node = input["nodeIndex"].as_number();
  if (node >= static_cast<double>(path->size()))
    return invalidInput("The nodeIndex does not exist on this path.");
  std::size_t k = static_cast<std::size_t>(node);
  // Stays null for a deletion, so the reply carries insertedNodeIndex in both cases.
  Value inserted;
  if (insert) {
    if (path->size() >= model::kMaxPathVertices)
      return invalidInput("The path has reached the vertex limit.");
    // The last node of an open path exists but starts no segment, so it can be deleted but not
    // inserted after.
    if (k >= path->segmentCount()) return invalidInput("Choose a node with a following segment.");
    // Without a segmentT the split is made at parameter 0.5, which on an uneven curve need not be
    // halfway along its length. The path is changed in place and the index of the new vertex comes
    // back.
    auto added = model::insertVertex(*path, k, tIn ? tIn->as_number() : 0.5);
    if (!added) return invalidInput("Choose a node with a following segment.");
    inserted = Value(static_cast<double>(*added));
  } else if (!model::deleteVertex(*path, k)) {
    // deleteVertex has returned false, so nothing is committed and the stored path keeps its
    // vertices.
    return invalidInput("The path must retain at least two open or three closed vertices.");
  }
  commitProperty(in, *l.layer, target, model::storePathAt(property, 0, *path));
  // The count is read after the edit: a path of four vertices reports 5 after an insertion and 3
  // after a deletion.
  return ToolOutcome::ok(
      withScope(in, {{Value("layerId"), layerIdOf(input)},
                     targetMember(target),
                     {Value("vertexCount"), Value(static_cast<double>(path->size()))},
                     {Value("insertedNodeIndex"), inserted}}));
}

}  // namespace qm::agent
