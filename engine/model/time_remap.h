// The frame a precomposition layer shows of its source composition.
#pragma once

#include "engine/model/json_access.h"

namespace qm::model {

// The layer's `tm` when the editor can edit it (a time remap in seconds).
bool hasEditableTimeRemap(const Value& layer);
// tm(frame) x fps when the time remap is editable, else frame - st.
double precompInnerFrame(const Value& layer, double frame, double fps);

}  // namespace qm::model
