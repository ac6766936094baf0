// The core tool profile: within the client cap, only real tools, in catalogue order; and how a
// request names its profile.
#include "mcp/tool_profiles.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "engine/agent/catalogue.h"
#include "engine/json/value.h"

namespace qm::mcp {
namespace {

TEST(ToolProfiles, CoreIsASubsetOfTheCatalogueWithinTheCap) {
  // The list is held to three things: it fits the limit, each name is known to the engine, and
  // filtering by it keeps catalogue order.
  const auto& core = core_tool_names();
  EXPECT_LE(core.size(), kCoreProfileLimit);
  for (auto name : core) EXPECT_NE(agent::findTool(name), nullptr) << name;

  // The engine's list goes through text to become the Boost.JSON array that the filter takes.
  auto all = boost::json::parse(json::write(agent::toolList())).as_array();
  auto listed = tools_in_profile(all, ToolProfile::core);
  // A mismatch stops the test here, before the order check relies on the list.
  ASSERT_EQ(listed.size(), core.size());
  EXPECT_EQ(tools_in_profile(all, ToolProfile::full).size(), all.size());
  // The catalogue's order is kept.
  std::size_t at = 0;
  // One pass in which `at` moves only on a match, so it reaches the end only if `listed` is a
  // subsequence of `all`. With a catalogue a, b, c and a listing c, a it would stop at 1.
  for (const auto& tool : all)
    if (at < listed.size() && tool.at("name") == listed[at].at("name")) ++at;
  EXPECT_EQ(at, listed.size());
}

TEST(ToolProfiles, NamesAndQueryParameters) {
  struct Case {
    std::string_view target;
    std::optional<std::string_view> value;
  };
  // A longer name such as `profiles` must not match, a bare name gives an empty value rather than
  // none, and a fragment is cut off.
  for (const Case& c : std::vector<Case>{{"/mcp", std::nullopt},
                                         {"/mcp?profile=core", "core"},
                                         {"/mcp?x=1&profile=full&y=2", "full"},
                                         {"/mcp?profiles=core", std::nullopt},
                                         {"/mcp?profile", ""},
                                         {"/mcp?profile=core#top", "core"}})
    EXPECT_EQ(query_parameter(c.target, "profile"), c.value) << c.target;
  EXPECT_EQ(parse_profile("core"), ToolProfile::core);
  EXPECT_EQ(parse_profile("full"), ToolProfile::full);
  // Names are case-sensitive, and an empty one is refused rather than taken as a default.
  EXPECT_EQ(parse_profile("Core"), std::nullopt);
  EXPECT_EQ(parse_profile(""), std::nullopt);
}

}  // namespace
}  // namespace qm::mcp
