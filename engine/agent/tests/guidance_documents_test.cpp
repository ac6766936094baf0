// The guidance table compiled from assets/skills/: the documents, their identities and order,
// texts equal to the shipped files, and the outline every document keeps.
#include "engine/agent/guidance_documents.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qm::agent::guidanceDocuments;

std::string readSkillFile(std::string_view uri) {
  constexpr std::string_view prefix = "quillmote://skills/";
  // EXPECT is used because ASSERT cannot return from a function that yields a value. Execution
  // goes on after a wrong prefix, and a URI shorter than the prefix then makes substr throw.
  EXPECT_TRUE(uri.starts_with(prefix)) << uri;
  const std::string path =
      std::string(QM_SOURCE_DIR) + "/assets/skills/" + std::string(uri.substr(prefix.size()));
  // Binary mode keeps line endings as they are on disk, which a byte-for-byte comparison needs on
  // Windows.
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened leaves the result empty, and the calling test stops on that.
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// What a reader sees of a document before its text. The text itself is compared with the file
// instead of being repeated here.
struct Identity {
  const char* id;
  const char* uri;
  const char* title;
  const char* description;
};

// The order is part of the expectation. The cases in KeepTheirOutline follow the same order, and
// the overview has to stay first because the licence test takes the front document.
const Identity kDocuments[] = {
    {"overview", "quillmote://skills/quillmote-motion-design/SKILL.md",
     "QuillMote motion design skill", "Plan, draw, animate, and review in the editor."},
    {"direction", "quillmote://skills/quillmote-motion-design/references/direction.md",
     "Motion direction", "Intent, motion personality, animation principles, and property choices."},
    {"timing", "quillmote://skills/quillmote-motion-design/references/timing.md",
     "Timing and choreography",
     "Frame conversion, durations, easing, stagger, and seamless loops."},
    {"recipes", "quillmote://skills/quillmote-motion-design/references/recipes.md",
     "Editable animation recipes",
     "Frame-by-frame approaches for entrances, feedback, loaders, and mask reveals."},
    {"review", "quillmote://skills/quillmote-motion-design/references/review.md",
     "Review and troubleshooting",
     "Inspect frames and resolve visual, timeline, and tool issues in QuillMote."},
    {"playful", "quillmote://skills/quillmote-playful-animation/SKILL.md", "Playful animation",
     "Animate original mascots and objects with clear reactions, elastic timing, and idle loops."},
    {"pseudo-3d", "quillmote://skills/quillmote-pseudo-3d/SKILL.md", "Pseudo-3D motion graphics",
     "Create spatial vector scenes, isometric objects, exploded views, and technical motion."},
};

// The size is asserted first, so the loop can index both tables with the same i.
TEST(GuidanceDocuments, ListsTheSevenDocumentsInOrder) {
  const auto& documents = guidanceDocuments();
  ASSERT_EQ(documents.size(), std::size(kDocuments));
  for (std::size_t i = 0; i < documents.size(); ++i) {
    SCOPED_TRACE(kDocuments[i].id);
    EXPECT_EQ(documents[i].id, kDocuments[i].id);
    EXPECT_EQ(documents[i].uri, kDocuments[i].uri);
    EXPECT_EQ(documents[i].title, kDocuments[i].title);
    EXPECT_EQ(documents[i].description, kDocuments[i].description);
  }
}

TEST(GuidanceDocuments, TextsAreTheShippedFilesByteForByte) {
  for (const auto& document : guidanceDocuments()) {
    SCOPED_TRACE(std::string(document.id));
    const std::string file = readSkillFile(document.uri);
    // Without this an unreadable file would be compared as empty text. The assertion ends the
    // whole test, so the documents after it are not compared.
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(document.text.size(), file.size());
    // Wrapping the comparison in EXPECT_TRUE keeps two whole documents out of the failure message;
    // the size check above gives the first clue instead.
    EXPECT_TRUE(document.text == file);
  }
}

// The structure agents rely on: skill documents open with front matter naming the skill, and
// every document carries its headings in this order.
TEST(GuidanceDocuments, KeepTheirOutline) {
  // One entry for each document, in table order, with the headings in the order they must appear.
  const struct {
    const char* id;
    const char* frontMatterName;  // nullptr for the references
    std::vector<std::string> headings;
  } cases[] = {
      {"overview",
       "quillmote-motion-design",
       {"# QuillMote motion design", "## Work in the user's canvas", "## Plan the motion",
        "## Read the reference you need", "## Build editable layers", "## Animate and review"}},
      {"direction",
       nullptr,
       {"# Motion direction in QuillMote", "## Start with the brief",
        "## Pick a motion personality", "## Translate emotion into a pose",
        "## Use the twelve animation principles", "## Choose the property that tells the story",
        "## Adapt to the context"}},
      {"timing",
       nullptr,
       {"# Timing and choreography in QuillMote", "## Convert time into absolute frames",
        "## Duration starting points", "## Choose an easing preset",
        "## Choreograph multiple elements", "## Close a loop deliberately"}},
      {"recipes",
       nullptr,
       {"# Editable animation recipes", "## Entrances and exits",
        "## Interactive feedback as a timeline", "## Loading, progress, and idle motion",
        "## Mask and matte reveals", "## Draw and refine cubic curves",
        "## Assemble a multi-layer scene"}},
      {"review",
       nullptr,
       {"# Review and troubleshooting in QuillMote", "## Review the actual animation",
        "## Check design and craftsmanship", "## Check the timeline and layer stack",
        "## Diagnose the result you see", "## Resolve tool feedback"}},
      {"playful",
       "quillmote-playful-animation",
       {"# Playful animation in QuillMote", "## Start from the actual character",
        "## Build the action around one emotion", "## Put the performance on the timeline",
        "### A hop for a faceless object", "### A quiet idle with optional expression",
        "## Review the performance"}},
      {"pseudo-3d",
       "quillmote-pseudo-3d",
       {"# Pseudo-3D motion graphics in QuillMote", "## Read the scene before building",
        "## Set the visual hierarchy", "## Construct depth with vector geometry",
        "### Construct a three-face block on a 512 × 512 canvas",
        "## Animate one spatial event at a time", "## Plan the timeline and validate"}},
  };
  const auto& documents = guidanceDocuments();
  ASSERT_EQ(documents.size(), std::size(cases));
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.id);
    // Stops when the two tables are out of step, since the headings would otherwise be looked for
    // in the wrong document.
    ASSERT_EQ(documents[i].id, c.id);
    const std::string text(documents[i].text);
    if (c.frontMatterName) {
      ASSERT_TRUE(text.starts_with("---\n"));
      // The search starts at the newline that ends the opening fence, index 3, so even an empty
      // block, with the closing fence on the very next line, is found.
      const auto end = text.find("\n---\n", 3);
      ASSERT_NE(end, std::string::npos) << "front matter is not closed";
      // Keeps the newline before the closing fence. For a block holding just "name: x", end is 11
      // and front is 12 characters long, so the name is still followed by the newline that the
      // next search asks for.
      const std::string front = text.substr(0, end + 1);
      EXPECT_NE(front.find("\nname: " + std::string(c.frontMatterName) + "\n"), std::string::npos);
      // The description has to be present; its wording is not compared with the table's.
      EXPECT_NE(front.find("\ndescription: "), std::string::npos);
    } else {
      EXPECT_FALSE(text.starts_with("---")) << "a reference carries no front matter";
    }
    // Each heading on a line of its own, after the previous one.
    const std::string lines = "\n" + text;
    std::size_t from = 0;
    for (const auto& heading : c.headings) {
      // The newlines on both sides demand the whole line: a longer heading with the same beginning
      // does not match, nor does one a level deeper. The newline put before the text lets a
      // heading on the first line match as well.
      const auto at = lines.find("\n" + heading + "\n", from);
      EXPECT_NE(at, std::string::npos) << "missing or out of order: " << heading;
      // at is the newline before the heading, so this lands on the heading's last character, and
      // the newline after it can still serve as the one before the next heading. With "# A" found
      // at 0, from becomes 3 and that newline is at 4. A missing heading leaves from alone, so the
      // rest are still looked for.
      if (at != std::string::npos) from = at + heading.size();
    }
    // A carriage return would sit between a heading and its newline and break the line matches
    // above.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n"));
  }
}

TEST(GuidanceDocuments, OverviewFrontMatterHasALicence) {
  const std::string text(guidanceDocuments().front().text);
  const auto end = text.find("\n---\n", 3);
  ASSERT_NE(end, std::string::npos);
  // Looking no further than the closing fence means a licence line in the body does not count.
  EXPECT_NE(text.substr(0, end).find("\nlicense: "), std::string::npos);
}

}  // namespace
