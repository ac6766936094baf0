// The launcher's commands: card facts, copy names, and the kept projects' list entries.
#include "engine/core/tests/store_test_support.h"

namespace qm::core::testing {
namespace {

// Makes a small 640 by 360 project whose null layers are numbered from 1. The count is there for
// the tests that read it back as a fact.
std::string anim(std::string_view name, int layers = 0) {
  std::string list;
  for (int i = 0; i < layers; ++i)
    list += std::string(i ? "," : "") + R"({"ty":3,"ind":)" + std::to_string(i + 1) + "}";
  return std::string(R"({"v":"5.7.0","fr":24,"ip":0,"op":30,"w":640,"h":360,"nm":")") +
         std::string(name) + R"(","assets":[],"layers":[)" + list + "]}";
}

// Every test starts from an emptied workspace with one open document, "a", named Logo and holding
// two layers. Expectations about open names and ids rest on that.
class LauncherTest : public StoreTest {
 protected:
  void SetUp() override {
    run("createWorkspace", R"({"activeId":"","documents":[]})");
    run("openDocument", R"({"id":"a","project":)" + anim("Logo", 2) + "}");
  }
  // Compared as text, so the order of the entries counts as well as their content.
  std::string recent() { return compact(run("workspace")["recent"]); }
};

TEST_F(LauncherTest, CardsCarryTheFactsAndTheCloudState) {
  // The saved project is an empty object and so differs from the open one, which is why the card
  // must report unsaved cloud changes.
  run("setCloudLink", R"({"id":"a","link":{"id":"c1","version":1},"saved":{"project":{}}})");
  const Value cards = run("launcherCards");
  ASSERT_EQ(cards.items().size(), 1u);
  const Value& card = cards[0];
  EXPECT_EQ(card["name"].as_string(), "Logo");
  EXPECT_EQ(card["width"].as_number(), 640);
  EXPECT_EQ(card["height"].as_number(), 360);
  EXPECT_EQ(card["frameRate"].as_number(), 24);
  EXPECT_EQ(card["layers"].as_number(), 2);
  EXPECT_TRUE(card["cloudDirty"].as_bool());
  EXPECT_EQ(card["cloud"]["id"].as_string(), "c1");

  EXPECT_EQ(compact(run("projectFacts", R"({"project":)" + anim("K", 3) + "}")),
            R"({"name":"K","width":640,"height":360,"frameRate":24,"layers":3})");
  // A project without a size or a frame rate is an error; no facts are made up for it.
  run("projectFacts", R"({"project":{"layers":[]}})", true);
}

// In the source language the suffix is " 副本" (" duplicate" on an English page).
TEST_F(LauncherTest, CopiesAreNumberedFromTwoAgainstOpenAndKeptNames) {
  EXPECT_EQ(run("duplicateName", R"({"name":"Logo"})").as_string(), "Logo 副本");
  // A kept project now holds the plain copy name, so the next is numbered 2. Opening a document
  // under that name pushes the number on to 3.
  run("setRecentProject", R"({"id":"k1","name":"Logo 副本"})");
  EXPECT_EQ(run("duplicateName", R"({"name":"Logo"})").as_string(), "Logo 副本 2");
  run("openDocument", R"({"id":"b","project":)" + anim("Logo 副本 2") + "}");
  EXPECT_EQ(run("duplicateName", R"({"name":"Logo"})").as_string(), "Logo 副本 3");
  // Names are compared exactly.
  EXPECT_EQ(run("duplicateName", R"({"name":"logo"})").as_string(), "logo 副本");
}

TEST_F(LauncherTest, KeptEntriesAreAddedFirstRenamedInPlaceAndForgotten) {
  run("setRecentProject", R"({"id":"k1","name":"One"})");
  run("setRecentProject", R"({"id":"k2","name":"Two"})");
  EXPECT_EQ(recent(), R"([{"id":"k2","name":"Two"},{"id":"k1","name":"One"}])");
  // A known id keeps its place when it is renamed. It moves to the front when the call also says
  // first.
  run("setRecentProject", R"({"id":"k1","name":"Uno"})");
  EXPECT_EQ(recent(), R"([{"id":"k2","name":"Two"},{"id":"k1","name":"Uno"}])");
  run("setRecentProject", R"({"id":"k1","name":"Uno","first":true})");
  EXPECT_EQ(recent(), R"([{"id":"k1","name":"Uno"},{"id":"k2","name":"Two"}])");
  EXPECT_TRUE(run("forgetRecentProject", R"({"id":"k1"})")["removed"].as_bool());
  // Forgetting an id that is already gone answers false and is not an error.
  EXPECT_FALSE(run("forgetRecentProject", R"({"id":"k1"})")["removed"].as_bool());
  EXPECT_EQ(recent(), R"([{"id":"k2","name":"Two"}])");
  // An open document is not a kept one.
  run("setRecentProject", R"({"id":"a","name":"x"})", true);
}

TEST_F(LauncherTest, AKeptProjectExportsAsCleanJsonWithItsFileName) {
  // The project is passed in with the call, so it need not be open. Its own name gives the file
  // name.
  const Value out = run("exportProjectText", R"({"project":)" + anim("My clip") + "}");
  EXPECT_EQ(out["name"].as_string(), "My clip.json");
  EXPECT_EQ(J(out["text"].as_string())["nm"].as_string(), "My clip");
}

}  // namespace
}  // namespace qm::core::testing
