// Path tools: pen paths and pencil strokes, node and handle edits, bending a
// segment, converting a primitive, inserting and deleting vertices.
#include "engine/agent/family.h"
#include "engine/agent/path_editing.h"
#include "engine/agent/path_layers.h"

namespace qm::agent {

using namespace family;

// Only the schemas and descriptions are set here. Rules that join several fields, such as which of
// two optional ones applies, cannot be seen in these specs and fall to the handler named last in
// each registration.
void registerPathTools(ToolSet& tools) {
  // This vertex differs from the node entry further down: its x and y are required, as each one
  // creates a point. Smooth and explicit handles are alternatives by description only; the spec
  // accepts both together.
  FieldSpec point = field::object(
      {{"x", kind::transformNumber()},
       {"y", kind::transformNumber()},
       {"inTangent", opt(handleOffset())},
       {"outTangent", opt(handleOffset())},
       {"smooth", opt(flag("Calculate aligned handles from neighboring vertices. Use for a smooth "
                           "bend and omit explicit handles here."))}});
  Fields pen{{"name", opt(kind::displayName())},
             {"inFrame", opt(kind::frame())},
             {"outFrame", opt(kind::frame())}};
  add(pen, fill());
  add(pen, stroke());
  // Two points are enough because the path is open unless closed is set. The caller should not
  // repeat the first vertex at the end of a closed path, since the closing segment is added
  // anyway.
  add(pen, {{"closed", opt(flag("Close the path to create a filled shape. Defaults to false."))},
            {"points", field::array("Ordered vertices in composition pixels from the top-left. For "
                                    "a closed path, the final vertex connects to the first "
                                    "automatically.",
                                    point, 2, 2000)}});
  tools.push_back(documentTool(
      "add_pen_path",
      "Draw an editable cubic B\u00e9zier path. Use a few ordered vertices with smooth: true for "
      "bends, or give explicit relative handles for precise curves. Omit both for a corner. Open "
      "paths are strokes and closed paths can be filled.",
      scoped(pen), addPenPath));

  // Unlike the pen, the pencil has neither fill nor closed: it always describes an open stroke.
  Fields pencil{{"name", opt(kind::displayName())},
                {"inFrame", opt(kind::frame())},
                {"outFrame", opt(kind::frame())}};
  add(pencil, stroke());
  // Samples are bare pairs, not objects, so no handles can be sent with them. Their order is the
  // course of the stroke; shuffled samples would describe a different line.
  add(pencil,
      {{"points",
        field::array("Sampled [x,y] canvas points in stroke order.",
                     kind::transformPair("A position [x,y] in composition pixels."), 2, 2000)}});
  tools.push_back(documentTool(
      "add_pencil_stroke",
      "Draw an editable freehand pencil stroke from sampled canvas points. Use it for varied "
      "contours, handwriting, and expressive accents. Returns the new layerId.",
      scoped(pencil), addPencilStroke));

  // Only nodeIndex is required, so {nodeIndex: 3, point: [10, 20]} is a complete change that says
  // nothing about handles. The top index 1999 matches the limit of 2000 points when counting from
  // zero.
  FieldSpec node = field::object(
      {{"nodeIndex", whole("Zero-based vertex index from get_path_nodes.", 0, 1999)},
       {"point",
        opt(kind::transformPair("Absolute position [x,y] within the chosen coordinate space."))},
       {"inTangent", opt(handleOffset())},
       {"outTangent", opt(handleOffset())},
       {"handleMode", opt(oneOf("How setting one handle affects the other. Aligned preserves the "
                                "other length. Mirrored matches both lengths. Defaults to "
                                "independent.",
                                {"independent", "aligned", "mirrored"}))},
       {"smooth", opt(flag("Calculate smooth tangents from neighboring vertices. May be combined "
                           "with moving the point."))},
       {"corner", opt(flag("Retract both handles to make a corner. May be combined with moving the "
                           "point."))}});
  // The path may be named by shapePath or by maskIndex, and the spec requires neither. One call
  // takes up to 100 nodes, so changing 250 takes three calls of 100, 100 and 50, each with its own
  // undo step. That the nodes are distinct is asked for in the text and not enforced by the array
  // spec.
  tools.push_back(documentTool(
      "update_path_nodes",
      "Move shape or mask vertices, smooth or convert anchors to corners, or adjust handles in one "
      "undoable edit. Use get_path_nodes to identify the path and nodes. Supply an absolute frame "
      "for an animated path.",
      scoped(
          {{"layerId", kind::layerId()},
           {"shapePath", opt(shapePath())},
           {"maskIndex", opt(maskIndex())},
           {"frame", opt(kind::frame())},
           {"coordinateSpace", opt(coordinateSpace())},
           {"nodes", field::array("Changes to distinct nodes. Use smooth: true, corner: true, or "
                                  "supply explicit handle offsets.",
                                  node, 1, 100)}}),
      updatePathNodes));

  // The range of segmentT stops just short of 0 and 1. At those values a cubic Bézier point is the
  // endpoint itself and both handles have weight zero, so no handle change could move it while the
  // endpoints stay fixed. At 0.5 each handle has weight 3/8, which is where a drag is shared
  // evenly between them.
  tools.push_back(documentTool(
      "bend_path_segment",
      "Drag a point inside a B\u00e9zier shape or mask segment by an offset, preserving the "
      "endpoints. Use get_path_nodes for the path and starting node. Use an absolute frame for an "
      "animated path.",
      scoped({{"layerId", kind::layerId()},
              {"shapePath", opt(shapePath())},
              {"maskIndex", opt(maskIndex())},
              {"nodeIndex", whole("Zero-based starting node of the segment.", 0, 1999)},
              {"segmentT", num("Cubic B\u00e9zier parameter inside the segment (0.5 is halfway in "
                               "parameter space).",
                               0.000001, 0.999999)},
              {"offset",
               kind::transformPair("Drag displacement [dx,dy] in the chosen coordinate space.")},
              {"frame", opt(kind::frame())},
              {"coordinateSpace", opt(coordinateSpace())}}),
      bendPathSegment));

  // A layer id is all it takes because the layer must hold a single primitive; there is no field
  // for choosing among several.
  tools.push_back(documentTool(
      "convert_shape_to_path",
      "Convert a single static rectangle or ellipse into an editable B\u00e9zier path in place. "
      "Preserves the outline and returns the shapePath for node adjustment.",
      scoped({{"layerId", kind::layerId()}}), convertShapeToPath));

  // nodeIndex depends on the action: for insertAfter it is the vertex that starts the segment to
  // be split, for delete the vertex that goes. segmentT matters only for an insertion, hence
  // optional. There is no frame field, as animated paths are not supported.
  tools.push_back(documentTool(
      "edit_path_topology",
      "Insert a vertex at a specified point on a shape or mask segment while preserving the curve, "
      "or delete a vertex. Static B\u00e9zier paths only.",
      scoped({{"layerId", kind::layerId()},
              {"shapePath", opt(shapePath())},
              {"maskIndex", opt(maskIndex())},
              {"action", oneOf("Vertex operation.", {"insertAfter", "delete"})},
              {"segmentT", opt(num("Cubic parameter strictly between 0 and 1 for insertion. "
                                   "Defaults to 0.5.",
                                   0, 1))},
              {"nodeIndex", whole("Zero-based vertex index from get_path_nodes.", 0, kMaxSafe)}}),
      editPathTopology));
}

}  // namespace qm::agent
