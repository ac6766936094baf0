// The guidance tool: the motion design documents compiled into the editor.
// It reads no editor state, so it answers with no project open.
#include "engine/agent/family.h"
#include "engine/agent/guidance_documents.h"

namespace qm::agent {

using namespace family;

namespace {

constexpr std::string_view kSkillPrefix = "quillmote://skills/";
// This prefix begins with kSkillPrefix, so a reference URI matches both. resourceName has to test
// this longer one first.
constexpr std::string_view kReferencePrefix =
    "quillmote://skills/quillmote-motion-design/references/";

// The resource name: a skill's own name ("quillmote-playful-animation"), or
// the overview's name and the section key for its references.
std::string resourceName(const GuidanceDocument& d) {
  // References share the overview's folder, so the folder name alone would give them all the same
  // name. Adding the id keeps them apart: the id "timing" gives "quillmote-motion-design-timing".
  if (d.uri.starts_with(kReferencePrefix)) return "quillmote-motion-design-" + std::string(d.id);
  // Keeps the text between the skills prefix and the next slash. With no slash left, find returns
  // npos and substr keeps the whole rest.
  std::string_view rest = d.uri.substr(d.uri.starts_with(kSkillPrefix) ? kSkillPrefix.size() : 0);
  return std::string(rest.substr(0, rest.find('/')));
}

}  // namespace

// The allowed section names are taken from the same documents the handler searches, so a new
// document becomes selectable without a second list to update.
void registerGuidanceTools(ToolSet& tools) {
  std::vector<std::string> sections;
  for (const GuidanceDocument& d : guidanceDocuments()) sections.emplace_back(d.id);
  ToolDef skill = documentTool(
      "get_motion_design_skill",
      "Read the QuillMote motion design overview or request a section. Use playful for original "
      "mascots and elastic reactions, pseudo-3d for spatial vector scenes, and direction, timing, "
      "recipes, or review for general design guidance.",
      field::object({{"section", opt(oneOf("Skill section. Omit to read the overview and see the "
                                           "reference list.",
                                           sections))}}),
      [](Instance&, const Value& input) {
        const auto& docs = guidanceDocuments();
        // With no section given, the first document is used. The document list must therefore
        // never be empty, and the overview must stay first in it.
        std::string_view section = input["section"].as_string(docs.front().id);
        for (const GuidanceDocument& d : docs) {
          if (d.id != section) continue;
          std::vector<json::Member> out{{Value("section"), Value(d.id)},
                                        {Value("uri"), Value(d.uri)},
                                        {Value("markdown"), Value(d.text)}};
          // Compares addresses, not contents, so d must remain a reference into docs; a copy would
          // never match and the reference list would vanish.
          if (&d == &docs.front()) {
            // Starts at 1 to leave the overview out of its own reference list, hence the size less
            // one.
            json::ArrayBuilder refs(docs.size() - 1);
            for (std::size_t i = 1; i < docs.size(); ++i)
              refs.push(Value::object({{"section", docs[i].id},
                                       {"uri", docs[i].uri},
                                       {"name", resourceName(docs[i])},
                                       {"title", docs[i].title},
                                       {"description", docs[i].description},
                                       {"mimeType", "text/markdown"}}));
            out.push_back({Value("references"), refs.build()});
          }
          return ToolOutcome::ok(Value::object(std::move(out)));
        }
        // The fallback when the loop finds no match, which also ensures that every path through
        // the handler returns an outcome.
        return invalidInput("input.section names no guidance document.");
      },
      true);
  // Overrides the default of true, and has to be set before the definition is moved into the list.
  skill.untrustedContent = false;  // the editor's own texts
  tools.push_back(std::move(skill));
}

}  // namespace qm::agent
