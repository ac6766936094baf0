// Writing a document as a Lottie file: without the editor's own fields, with
// path keyframes in the list form players expect.
#pragma once

#include <string>
#include <string_view>

#include "engine/json/value.h"

namespace qm::model {

using json::Value;

// The document fit to write as Lottie: `locked` and `crop` removed from every
// layer (root and precomposition assets), the history's `_sig` removed from
// image assets, and bare path values in animated path keys wrapped in a list.
Value stripEditorFields(const Value& project);
// The Lottie JSON text of the document, indented by two spaces.
std::string writeLottie(const Value& project);
// The animation name (or "animation") made safe as a file name, plus the extension.
std::string exportFileName(const Value& project, std::string_view extension);
std::string safeFileBaseName(std::string_view name);

}  // namespace qm::model
