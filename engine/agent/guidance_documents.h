// The motion-design guidance documents that the editor hands to agents.
//
// The texts live once, as Markdown files under assets/skills/ (the same files
// the desktop program serves under "/skills/"); the build turns them into the
// table behind guidanceDocuments() (see guidance.cmake), so the engine and the
// shipped files cannot drift apart.
#pragma once

#include <string_view>
#include <vector>

namespace qm::agent {

struct GuidanceDocument {
  std::string_view id;           // section key: "overview", "direction", ...
  std::string_view uri;          // "quillmote://skills/<path below /skills/>"
  std::string_view title;        // resource title
  std::string_view description;  // resource description
  std::string_view text;         // the Markdown file, byte for byte
};

// Every document, the overview first, in the order the guidance tool lists them.
const std::vector<GuidanceDocument>& guidanceDocuments();

}  // namespace qm::agent
