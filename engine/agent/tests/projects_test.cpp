// The project tools beyond their case table: the playhead after the animation is shortened,
// an undo that takes a settings change back as a whole, and a kept project that stays listed
// with its cloud link when the workspace is restored.
#include <string>

#include "engine/agent/tests/agent_test_support.h"

namespace qm::agent {
namespace {

using testing::project;
using testing::shapeLayer;
using testing::ToolTest;

class ProjectTools : public ToolTest {};

TEST_F(ProjectTools, ShorteningTheAnimationPutsThePlayheadOnItsLastFrame) {
  open(project("[" + shapeLayer(1, "A") + "]"));
  run("setFrame", R"({"frame":100})");
  data("update_animation", scoped(R"("totalFrames":60)"));
  EXPECT_EQ(data("get_editor_state", "{}")["frame"].as_number(), 59);
  // A playhead inside the new length stays where it is.
  run("setFrame", R"({"frame":20})");
  data("update_animation", scoped(R"("totalFrames":30)"));
  EXPECT_EQ(data("get_editor_state", "{}")["frame"].as_number(), 20);
}

TEST_F(ProjectTools, OneUndoTakesBackTheWholeSettingsChange) {
  open(project("[" + shapeLayer(1, "A") + "]"));
  std::string before = json::write(run("documentText"));
  data("update_animation", scoped(R"("name":"New","width":800,"fps":24,"totalFrames":48)"));
  EXPECT_NE(json::write(run("documentText")), before);
  data("edit_history", scoped(R"("action":"undo")"));
  EXPECT_EQ(json::write(run("documentText")), before);
}

TEST_F(ProjectTools, AKeptProjectKeepsItsCloudStateThroughARestore) {
  std::string doc = json::write(project("[" + shapeLayer(1, "A") + "]"));
  run("restoreWorkspace",
      R"({"workspace":{"activeId":"a","documents":[{"id":"a","project":)" + doc +
          R"(}],"recent":[{"id":"b","project":)" + doc +
          R"(,"cloud":{"id":"c9","version":2,"updatedAt":"","dirty":true}}]}})");
  Value listed = data("list_projects", "{}");
  ASSERT_EQ(listed["projects"].size(), 2u);
  EXPECT_EQ(listed["projects"][1]["syncState"].as_string(), "cloud-dirty");
  EXPECT_EQ(listed["projects"][1]["cloudProjectId"].as_string(), "c9");
  EXPECT_EQ(listed["projects"][1]["cloudVersion"].as_number(), 2);
}

}  // namespace
}  // namespace qm::agent
