// The canvas drawing tools: shapes dragged out as boxes, pencil strokes, text
// placed by a click, and the pen's clicks and pulls while a drawing runs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/command.h"
#include "engine/core/instance.h"
#include "engine/model/matrix.h"

namespace qm::core {

// rect, ellipse, polygon or star from the press to the current point (Shift
// square, Alt about the press); a drag under 3 units adds nothing. The new
// layer is selected and the tool returns to select. Answers {layerId}.
Outcome drawShape(Instance& in, std::string_view kind, model::Point press, model::Point current,
                  bool square, bool fromCentre);

// The sampled pointer path of a pencil stroke as an open path layer.
Outcome drawPencil(Instance& in, const std::vector<std::pair<double, double>>& samples);

// A text layer at the point with the default font, selected.
Outcome placeText(Instance& in, model::Point at);

// The in-place text editor: the text layer's document at the current frame
// ({text, size, justify, lineHeight}) or null, and writing its text there
// (a key at the frame when the document is animated).
Value textAtFrame(const Instance& in, LayerId id);
Outcome setTextContent(Instance& in, LayerId id, const std::string& text);

// A pen click at a canvas point: closes and finishes the drawing when it is
// within `closeRadius` canvas units of the first node and there are at least
// three nodes, else adds a node with zero handles. Answers {closed, nodes}.
Outcome penClick(Instance& in, model::Point at, double closeRadius);
// Dragging after the press pulls mirrored handles out of the last node: the
// out handle follows the pointer.
Outcome penPull(Instance& in, model::Point pointer);
// Backspace while drawing: the last node goes.
Outcome penRemoveLast(Instance& in);

}  // namespace qm::core
