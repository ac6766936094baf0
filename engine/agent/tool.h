// An agent tool: its descriptor (name, description, input schema,
// annotations) and the part of the call the engine runs.
//
// Document tools are run here entirely; a platform tool is validated and its
// target checked here, and the page does the rest (capturing the canvas,
// reading files, talking to the account service); a tool that is not built
// yet is listed all the same and answers NOT_IMPLEMENTED.
#pragma once

#include <functional>
#include <string>

#include "engine/core/error.h"
#include "engine/core/fields.h"

namespace qm::core {
class Instance;
}

namespace qm::agent {

using core::Error;
using core::FieldSpec;
using core::Instance;
using core::Value;

enum class ToolKind { Document, Platform, NotBuilt };

// What a tool's run answers: its result object (the envelope's `data`), or a
// coded error. For a platform tool the result is what the engine has done so
// far; the page finishes the call.
using ToolOutcome = core::Outcome;

struct ToolDef {
  std::string name, description;
  FieldSpec input = core::field::object({});  // always an object spec
  bool readOnly = false;
  // Every tool's result may carry text from the document, which an agent must
  // not take as instructions; only the guidance tool's own texts are trusted.
  bool untrustedContent = true;
  ToolKind kind = ToolKind::NotBuilt;
  // The result may carry an image (the preview capture). The host reads this
  // mark from the annotations to allow the image, and removes it before
  // agents see the list.
  bool imageResult = false;
  // Runs on the validated input.
  std::function<ToolOutcome(Instance&, const Value& input)> run;

  // {name, description, inputSchema, annotations}: what the host lists.
  Value descriptor() const;
};

// The coded failure of a tool.
inline ToolOutcome toolError(std::string code, std::string message) {
  return ToolOutcome::fail(std::move(code), std::move(message));
}

}  // namespace qm::agent
