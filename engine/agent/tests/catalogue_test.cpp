// The tool catalogue: every tool once, in the order the host lists them, with
// its annotations, and every input schema a well-formed one whose reader
// agrees with it.
#include "engine/agent/catalogue.h"

#include <algorithm>
#include <regex>
#include <set>

#include "engine/agent/tests/agent_test_support.h"

namespace qm::agent {
namespace {

using testing::project;
using testing::shapeLayer;
using testing::ToolTest;

// The expected listing, position by position. A new tool goes into this table at the place the
// catalogue gives it, and both counts of 76 in the first test move with it. Names alone are kept
// here; schemas and annotations are checked by walking the catalogue itself.
const std::vector<std::string> kOrder = {"get_motion_design_skill",
                                         "list_projects",
                                         "list_cloud_projects",
                                         "open_project",
                                         "close_project",
                                         "save_project_to_cloud",
                                         "get_editor_state",
                                         "set_pen_tool",
                                         "get_path_nodes",
                                         "new_animation",
                                         "get_layer_detail",
                                         "import_animation",
                                         "update_animation",
                                         "add_image_layer",
                                         "import_svg",
                                         "replace_image",
                                         "edit_image_layer",
                                         "delete_layers",
                                         "duplicate_layer",
                                         "copy_layers",
                                         "cut_layers",
                                         "paste_layers",
                                         "reorder_layer",
                                         "split_layer",
                                         "group_layers",
                                         "ungroup_layer",
                                         "set_layer_parent",
                                         "precompose_layers",
                                         "enter_precomp",
                                         "exit_precomp",
                                         "expand_precomp",
                                         "align_layers",
                                         "distribute_layers",
                                         "set_shape_geometry",
                                         "set_shape_group_transform",
                                         "set_shape_paint",
                                         "set_text_style",
                                         "set_precomp_time",
                                         "add_shape_effect",
                                         "update_shape_effect",
                                         "remove_shape_effect",
                                         "set_text_keyframe",
                                         "copy_keyframes",
                                         "paste_keyframes",
                                         "set_keyframe_curve",
                                         "add_null_layer",
                                         "select_layers",
                                         "set_layer_switches",
                                         "set_layer_timing",
                                         "set_timeline_view",
                                         "add_layer_effect",
                                         "update_layer_effect",
                                         "remove_layer_effect",
                                         "add_shape_layer",
                                         "add_pen_path",
                                         "add_pencil_stroke",
                                         "update_path_nodes",
                                         "bend_path_segment",
                                         "convert_shape_to_path",
                                         "edit_path_topology",
                                         "add_text_layer",
                                         "update_layer",
                                         "set_layer_gradient",
                                         "set_layer_anchor",
                                         "add_keyframes",
                                         "remove_keyframes",
                                         "set_transform_keyframe",
                                         "move_keyframes",
                                         "ease_keyframes",
                                         "remove_timeline_keyframes",
                                         "add_layer_mask",
                                         "update_layer_mask",
                                         "remove_layer_mask",
                                         "set_track_matte",
                                         "preview",
                                         "edit_history"};

// Both sizes are asserted before the loop, so list[i] and kOrder[i] stay in range and an edit to
// one side alone stops the test at once.
TEST(Catalogue, ListsTheSeventySixToolsInTheirFixedOrder) {
  const Value list = toolList();
  ASSERT_EQ(list.size(), 76u);
  ASSERT_EQ(kOrder.size(), 76u);
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    // Compared by index, so a tool inserted in the middle fails here and at the places after it;
    // the first position printed is where the two orders part.
    EXPECT_EQ(list[i]["name"].as_string(), kOrder[i]) << "position " << i;
    // Exactly the four members the host takes.
    EXPECT_EQ(list[i].size(), 4u) << kOrder[i];
    EXPECT_FALSE(list[i]["description"].as_string().empty()) << kOrder[i];
  }
}

// Compares the hints with a fixed set of names in both directions: a tool in the set has to be
// marked read-only, and one outside it must not be.
TEST(Catalogue, AnnotationsMarkTheReadOnlyToolsAndTheTrustedGuidance) {
  const std::set<std::string> readOnly = {"list_projects",    "list_cloud_projects",
                                          "get_editor_state", "get_path_nodes",
                                          "get_layer_detail", "get_motion_design_skill"};
  for (const Value& tool : toolList().items()) {
    std::string name(tool["name"].as_string());
    const Value& a = tool["annotations"];
    EXPECT_EQ(a["readOnlyHint"].as_bool(), readOnly.count(name) == 1) << name;
    // The guidance text is the one answer not marked as untrusted content. Comparing the whole
    // serialized object also rules out any further member.
    if (name == "get_motion_design_skill") {
      EXPECT_EQ(json::write(a), R"({"readOnlyHint":true})");
    } else {
      // The type is tested along with the value, so the hint has to be a real boolean that is
      // true.
      EXPECT_TRUE(a["untrustedContentHint"].is_bool() && a["untrustedContentHint"].as_bool())
          << name;
      // Only the preview capture may answer with an image; the host reads (and drops) this mark.
      bool image = name == "preview";
      EXPECT_EQ(a.contains("quillmoteImageResult"), image) << name;
      if (image) EXPECT_EQ(a["quillmoteImageResult"], Value(true));
      // Closes the object: preview has the image mark as its third member, the other tools stop at
      // two, and an annotation added elsewhere fails here.
      EXPECT_EQ(a.size(), image ? 3u : 2u) << name;
    }
  }
}

// Checks one schema fragment; `where` names it in failures.
void checkFragment(const Value& s, const std::string& where) {
  // ASSERT macros need a function returning void, and they leave this call alone: after a failed
  // fragment the caller goes on to its next field or alternative.
  ASSERT_TRUE(s.is_object()) << where;
  // A union is judged through its alternatives, of which there must be at least two. Each is
  // checked as a fragment of its own, and the return keeps the type branches below from being
  // applied to the union itself.
  if (const Value* any = s.find("anyOf")) {
    ASSERT_TRUE(any->is_array() && any->size() >= 2) << where;
    for (std::size_t i = 0; i < any->size(); ++i)
      checkFragment((*any)[i], where + ".anyOf[" + std::to_string(i) + "]");
    return;
  }
  std::string type(s["type"].as_string());
  // A description may be absent, but one that is present must say something.
  if (const Value* d = s.find("description")) {
    EXPECT_TRUE(d->is_string() && !d->as_string().empty()) << where;
  }
  if (type == "object") {
    const Value& props = s["properties"];
    ASSERT_TRUE(props.is_object()) << where;
    // The member has to be there and be false, so that the schema itself refuses fields it does
    // not name.
    EXPECT_TRUE(s["additionalProperties"].is_bool() && !s["additionalProperties"].as_bool())
        << where;
    // The list has to exist even when no field is required; minimalValue below walks it to build
    // an object.
    ASSERT_TRUE(s["required"].is_array()) << where;
    std::set<std::string_view> seen;
    for (const Value& r : s["required"].items()) {
      EXPECT_TRUE(props.contains(r.as_string())) << where << " requires " << r.as_string();
      // insert answers false in second for a name already in the set, so a field required twice
      // fails.
      EXPECT_TRUE(seen.insert(r.as_string()).second) << where;
    }
    // Recursion adds the field name to the path, so a failure deep in a schema reads like
    // tool.field[].inner.
    for (const json::Member& m : props.members())
      checkFragment(m.value, where + "." + std::string(m.name()));
  } else if (type == "array") {
    // Equal bounds are allowed and mean an array of fixed length. Both bounds are compared, and
    // the lower may be zero, in which case an empty array is valid.
    EXPECT_LE(s["minItems"].as_number(), s["maxItems"].as_number()) << where;
    EXPECT_GE(s["minItems"].as_number(), 0) << where;
    checkFragment(s["items"], where + "[]");
  } else if (type == "number" || type == "integer") {
    // A number has to state both ends of its range. minimalValue uses the lower one as its sample,
    // so a missing minimum would leave the reader test without a meaningful value.
    EXPECT_TRUE(s["minimum"].is_number() && s["maximum"].is_number()) << where;
    EXPECT_LE(s["minimum"].as_number(), s["maximum"].as_number()) << where;
  } else if (type == "string") {
    // A string either lists its choices or limits its length. Choices must be present and
    // distinct; the length limits are not asked of them.
    if (const Value* e = s.find("enum")) {
      ASSERT_TRUE(e->is_array() && !e->empty()) << where;
      std::set<std::string_view> values;
      for (const Value& v : e->items()) EXPECT_TRUE(values.insert(v.as_string()).second) << where;
    } else {
      // Free text starts at one character, so an empty string is never valid for such a field. The
      // one-letter sample in minimalValue relies on this and on the upper limit being at least
      // one.
      EXPECT_EQ(s["minLength"].as_number(), 1) << where;
      EXPECT_GE(s["maxLength"].as_number(), 1) << where;
    }
    if (const Value* p = s.find("pattern")) {
      // std::regex throws while it is being built if the expression is malformed, so constructing
      // it is the whole check; nothing is matched here.
      EXPECT_NO_THROW(std::regex(std::string(p->as_string()))) << where;
    }
  } else {
    // Any type without a branch above ends here, so a misspelt or new type name fails instead of
    // passing unchecked.
    EXPECT_EQ(type, "boolean") << where;
  }
}

// The outermost type is checked separately because checkFragment would accept a string, an array
// or a union at the top just as well.
TEST(Catalogue, EveryInputSchemaIsAClosedObjectOfWellFormedFields) {
  for (const Value& tool : toolList().items()) {
    std::string name(tool["name"].as_string());
    const Value& schema = tool["inputSchema"];
    EXPECT_EQ(schema["type"].as_string(), "object") << name;
    checkFragment(schema, name);
  }
}

TEST(Catalogue, ScopedToolsTakeProjectAndCompositionFirst) {
  // The tools exempt from the scope pair. The comparison below runs both ways: a name listed here
  // must not begin with the pair, and a name left out must.
  const std::set<std::string> unscoped = {
      "get_motion_design_skill", "list_projects",         "list_cloud_projects", "open_project",
      "close_project",           "save_project_to_cloud", "get_editor_state",    "new_animation",
      "import_animation"};
  for (const Value& tool : toolList().items()) {
    std::string name(tool["name"].as_string());
    const Value& props = tool["inputSchema"]["properties"];
    // The size is tested first so that member(0) and member(1) exist. Position counts, not mere
    // presence: the same two fields further down would not make a tool scoped.
    bool scoped = props.size() >= 2 && props.member(0).name() == "projectId" &&
                  props.member(1).name() == "compPath";
    EXPECT_EQ(scoped, unscoped.count(name) == 0) << name;
    if (scoped) {
      // Being declared first is not enough; the two fields must also be mandatory and lead the
      // required list in the same order.
      const Value& required = tool["inputSchema"]["required"];
      ASSERT_GE(required.size(), 2u) << name;
      EXPECT_EQ(required[0].as_string(), "projectId");
      EXPECT_EQ(required[1].as_string(), "compPath");
    }
  }
}

// Every tool's reader accepts what its schema calls the smallest valid input:
// each required field at a value the schema allows.
Value minimalValue(const Value& s) {
  // The first alternative stands for the union, so the later ones are not tried against the
  // reader.
  if (const Value* any = s.find("anyOf")) return minimalValue((*any)[0]);
  std::string_view type = s["type"].as_string();
  if (type == "object") {
    // Optional fields are left out. The sample therefore also shows that the reader does not
    // insist on a field the schema calls optional.
    json::ObjectBuilder b;
    for (const Value& r : s["required"].items())
      b.set(r.as_string(), minimalValue(s["properties"][r.as_string()]));
    return b.build();
  }
  if (type == "array") {
    json::ArrayBuilder b;
    // Repeats one sample item up to the lower bound: minItems 2 gives two equal items, and
    // minItems 0 gives an empty array.
    for (double i = 0; i < s["minItems"].as_number(); ++i) b.push(minimalValue(s["items"]));
    return b.build();
  }
  // Taking the minimum itself tests that the reader treats the lower bound as inclusive.
  if (type == "number" || type == "integer") return Value(s["minimum"].as_number());
  if (type == "boolean") return Value(true);
  if (const Value* e = s.find("enum")) return (*e)[0];
  // Patterns are told apart by their first characters, not evaluated. A field with a third kind of
  // pattern needs its own sample here, or it gets shapes.0 and its reader may refuse it.
  if (const Value* p = s.find("pattern")) {
    // The two patterns a field has: a colour, and a shape effect path.
    return Value(p->as_string().starts_with("^#") ? "#00ff00" : "shapes.0");
  }
  return Value("x");
}

// Schema and reader come from the same tool.input, so this catches the two drifting apart.
// readInput returns something false on success and otherwise an error whose message is printed
// beside the rejected sample.
TEST(Catalogue, EachReaderAcceptsWhatItsSchemaAllows) {
  for (const ToolDef& tool : catalogue()) {
    Value input = minimalValue(tool.input.schema());
    Value out;
    auto e = tool.input.readInput(input, out);
    EXPECT_FALSE(e) << tool.name << ": " << json::write(input) << " -> " << (e ? e->message : "");
  }
}

// A separate suite name is needed because GoogleTest does not allow TEST and TEST_F to share one,
// and the tests below need the store fixture.
class CatalogueCalls : public ToolTest {};

TEST_F(CatalogueCalls, EveryToolIsBuilt) {
  // Every tool either runs in the engine or has its engine part and a page part.
  for (const ToolDef& tool : catalogue())
    EXPECT_NE(tool.kind, ToolKind::NotBuilt) << tool.name << " is not built";
  // These names are pinned to the kind whose work is finished by the page. Moving one of them into
  // the engine means changing this list as well.
  for (const char* name : {"preview", "new_animation", "import_animation", "add_image_layer",
                           "import_svg", "replace_image", "list_cloud_projects", "open_project",
                           "close_project", "save_project_to_cloud"})
    EXPECT_EQ(findTool(name)->kind, ToolKind::Platform) << name;
  // Close neighbours of the tools above, pinned to the other kind: update_animation beside
  // import_animation, for example, and list_projects beside list_cloud_projects.
  for (const char* name : {"update_animation", "edit_image_layer", "list_projects"})
    EXPECT_EQ(findTool(name)->kind, ToolKind::Document) << name;
}

// Asks through the command runner, without opening a document first. Comparing serialized text
// makes the order of members count too, so the query has to pass the catalogue on unchanged.
TEST_F(CatalogueCalls, TheAgentToolsQueryAnswersTheCatalogue) {
  Value listed = run("agentTools");
  EXPECT_EQ(json::write(listed), json::write(toolList()));
}

}  // namespace
}  // namespace qm::agent
