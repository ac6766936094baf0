// Images placed into the document. Reading, decoding and re-encoding the file
// happen in the page; these apply the prepared image in one commit, after
// checking that the document, composition and view are still the ones the
// page started from (its import token).
#pragma once

#include <optional>
#include <string>

#include "engine/core/error.h"
#include "engine/core/instance.h"
#include "engine/model/matrix.h"

namespace qm::core {

// {documentId, compPath, contentRevision}: taken before the page awaits.
Value importToken(const Instance& in);
bool importTokenCurrent(const Instance& in, const Value& token);

// What the page's image preparation hands over.
struct PreparedImage {
  std::string dataUrl;
  double width = 0, height = 0;
  double originalWidth = 0, originalHeight = 0, originalSize = 0;
  bool compressed = false;
  bool svg = false;
  std::string mime;
  std::string name;  // the file name
};
PreparedImage preparedImageOf(const Value& v);
bool isSupportedImageType(const std::string& mime, const std::string& fileName);

// A new image layer on top (reusing an identical asset), selected.
Outcome importImage(Instance& in, const Value& token, const PreparedImage& image,
                    std::optional<model::Point> point);

// Swaps the image of an image layer, keeping its placement and crop.
Outcome replaceImage(Instance& in, const Value& token, std::optional<LayerId> id,
                     const PreparedImage& image, const std::optional<std::string>& mergeKey);

// The layer with a static anchor scaled from the old image size to the new
// one per axis, so the image keeps its placement. An axis whose old size is
// not positive has nothing to scale from: its anchor goes to the new image's
// centre, where a new image layer has it.
Value scaleImageAnchor(const Value& layer, double oldW, double oldH, double newW, double newH);

}  // namespace qm::core
