// Stand-in for the compiled guidance table: the seven documents' identities
// with empty texts, used only while assets/skills/ and guidance.cmake (which
// generates the real table from them) are not in the tree.
#include "engine/agent/guidance_documents.h"

namespace qm::agent {

// The reference stays valid after the call, and the views inside the entries point to string
// literals, so callers may keep both without copying.
const std::vector<GuidanceDocument>& guidanceDocuments() {
  // Built on the first call and shared by later ones; C++ makes this initialisation thread-safe.
  // Each row is filled by position as id, uri, title, description and text. All five are string
  // views, so swapping two of them still compiles and would only show up in what agents receive.
  // The ids serve as section keys and must stay distinct, and the overview has to remain the first
  // row.
  static const std::vector<GuidanceDocument> documents = {
      {"overview", "quillmote://skills/quillmote-motion-design/SKILL.md",
       "QuillMote motion design skill", "Plan, draw, animate, and review in the editor.", ""},
      {"direction", "quillmote://skills/quillmote-motion-design/references/direction.md",
       "Motion direction",
       "Intent, motion personality, animation principles, and property choices.", ""},
      {"timing", "quillmote://skills/quillmote-motion-design/references/timing.md",
       "Timing and choreography",
       "Frame conversion, durations, easing, stagger, and seamless loops.", ""},
      {"recipes", "quillmote://skills/quillmote-motion-design/references/recipes.md",
       "Editable animation recipes",
       "Frame-by-frame approaches for entrances, feedback, loaders, and mask reveals.", ""},
      {"review", "quillmote://skills/quillmote-motion-design/references/review.md",
       "Review and troubleshooting",
       "Inspect frames and resolve visual, timeline, and tool issues in QuillMote.", ""},
      {"playful", "quillmote://skills/quillmote-playful-animation/SKILL.md", "Playful animation",
       "Animate original mascots and objects with clear reactions, elastic timing, and idle "
       "loops.",
       ""},
      {"pseudo-3d", "quillmote://skills/quillmote-pseudo-3d/SKILL.md", "Pseudo-3D motion graphics",
       "Create spatial vector scenes, isometric objects, exploded views, and technical motion.",
       ""},
  };
  return documents;
}

}  // namespace qm::agent
