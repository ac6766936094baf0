// The workspace storage rules: scope names, normalising a stored workspace,
// naming, leaving large images out of records and bringing them back, and the
// cloud-link rules, through the same commands the page calls.
#include <string>

#include "engine/core/tests/store_test_support.h"
#include "engine/core/workspace_rules.h"

namespace qm::core::testing {
namespace {

using rules::escapeScope;

// The underscore introduces an escape, so a literal one is doubled. Units up to FF become an
// underscore and two hex digits, larger ones "_u" and four. Without fixed widths, U+02E0 written
// as "_2e0" would equal the escape of ".0", and two scopes would share one name.
TEST(ScopeNames, EscapingKeepsSafeCharactersAndGivesEveryOtherUnitAFixedWidth) {
  struct Case {
    const char* scope;
    const char* escaped;
  } cases[] = {
      {"abc-XYZ-09", "abc-XYZ-09"},
      {"a_b", "a__b"},
      {".0", "_2e0"},
      {"\xCB\xA0", "_u02e0"},  // U+02E0: must not read as ".0"
      {"[\"https://x\",\"u\"]", "_5b_22https_3a_2f_2fx_22_2c_22u_22_5d"},
      {"\xC3\xA9", "_e9"},                   // U+00E9
      {"\xF0\x9F\x98\x80", "_ud83d_ude00"},  // an astral character: its two UTF-16 units
  };
  // The inputs are UTF-8 bytes, but escaping goes by UTF-16 unit: the two bytes C3 A9 give the
  // single escape "_e9", and not one for each byte.
  for (const Case& c : cases) EXPECT_EQ(escapeScope(c.scope), c.escaped) << c.scope;
  EXPECT_NE(escapeScope(".0"), escapeScope("\xCB\xA0"));
  // The database name is a fixed prefix, a dot and the escaped scope; the space, hex 20, turns
  // into "_20".
  EXPECT_EQ(rules::databaseName("a b"), "quillmote-assets.a_20b");
  // The cast matters: isalnum is undefined for negative values, and plain char may be signed.
  for (const Case& c : cases)
    for (char ch : escapeScope(c.scope))
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_');
}

TEST_F(StoreTest, StorageNamesTrimTheScopeAndGiveNoDatabaseForAnEmptyOne) {
  // Trimming comes before escaping. The scope is handed back trimmed but unescaped, "x_y", while
  // just the database name carries the doubled underscore.
  EXPECT_EQ(compact(run("storageNames", R"({"scope":"  x_y "})")),
            R"({"scope":"x_y","database":"quillmote-assets.x__y"})");
  EXPECT_EQ(compact(run("storageNames", R"({"scope":"  "})")), R"({"scope":"","database":""})");
}

// The smallest project these tests treat as valid; its empty layer list is allowed.
const std::string kAnim =
    R"({"v":"5.7.0","fr":30,"ip":0,"op":30,"w":10,"h":10,"nm":"A","assets":[],"layers":[]})";

// `extra` is appended after the project and must start with a comma. A project passed in is
// inserted as raw JSON, and an empty one means kAnim.
std::string entry(std::string_view id, std::string_view extra = "", std::string_view project = {}) {
  return std::string(R"({"id":")") + std::string(id) + R"(","project":)" +
         (project.empty() ? kAnim : std::string(project)) + std::string(extra) + "}";
}

TEST(NormalizeWorkspace, DropsWhatCannotBeKeptAndFixesTheActiveId) {
  // Without a documents list there is no workspace to repair, so the result is empty and not an
  // empty workspace.
  EXPECT_FALSE(rules::normalizeWorkspace(J(R"({"activeId":"a"})")));
  EXPECT_FALSE(rules::normalizeWorkspace(J("[]")));
  const std::string raw = R"({"activeId":"gone","documents":[)" +
                          entry("a", R"(,"stageBg":"neon","scaleLinks":{"1":true,"2":"yes"})") +
                          "," + entry("a") + "," +
                          R"({"id":"bad","project":{"layers":[],"fr":30,"op":30,"w":0,"h":10}},)" +
                          R"({"project":{}},)" + entry("closed", R"(,"open":false)") + "," +
                          entry("b", R"(,"stageBg":"dark","cloud":{"id":"c1","version":3})") + "," +
                          entry("c", R"(,"cloud":{"id":"","version":1})") + R"(],"recent":[)" +
                          entry("b") + "," + entry("r") + "]}";
  // The input mixes keepable and broken entries: a second "a", a project of width 0, one without
  // an id and one marked as not open. These go, and the others keep their order. The closed one
  // does not move to the recent list either.
  auto w = rules::normalizeWorkspace(J(raw));
  ASSERT_TRUE(w);
  std::string ids;
  for (const Value& d : (*w)["documents"].items()) ids += std::string(d["id"].as_string()) + " ";
  EXPECT_EQ(ids, "a b c ");
  EXPECT_EQ((*w)["activeId"].as_string(), "a");  // fell back to the first open one
  const Value& a = (*w)["documents"][0];
  // Bad details cost only themselves: the unknown background and the link value "yes" are dropped
  // while the document stays.
  EXPECT_FALSE(a.contains("stageBg"));
  EXPECT_EQ(compact(a["scaleLinks"]), R"({"1":true})");
  // The missing updatedAt is filled in with an empty string. For "c" the empty cloud id makes the
  // whole link unusable, so it is removed.
  EXPECT_EQ(compact((*w)["documents"][1]["cloud"]), R"({"id":"c1","version":3,"updatedAt":""})");
  EXPECT_FALSE((*w)["documents"][2].contains("cloud"));
  ASSERT_EQ((*w)["recent"].size(), 1u);  // "b" is open already
  EXPECT_EQ((*w)["recent"][0]["id"].as_string(), "r");
  // An empty documents list, unlike a missing one, is a valid workspace; with nothing to activate,
  // the active id becomes empty.
  auto none = rules::normalizeWorkspace(J(R"({"activeId":"x","documents":[]})"));
  ASSERT_TRUE(none);
  EXPECT_EQ((*none)["activeId"].as_string(), "");
}

TEST_F(StoreTest, RestoreWorkspaceOpensWhatIsValidAndReportsTheRest) {
  const std::string raw =
      R"({"workspace":{"activeId":"b","documents":[)" + entry("a") + "," +
      R"({"id":"broken","project":{"nm":"no layers"}},)" +
      entry("b", R"(,"cloud":{"id":"c","version":2,"updatedAt":"t","dirty":true})") +
      R"(],"recent":[)" + entry("r") + "]}}";
  Value out = run("restoreWorkspace", raw);
  EXPECT_EQ(compact(out["ids"]), R"(["a","b"])");
  // The broken project has an id, so it can be reported by name while the valid ones around it
  // still open.
  EXPECT_EQ(compact(out["dropped"]), R"(["broken"])");
  EXPECT_EQ(compact(out["recent"]), R"(["r"])");
  EXPECT_EQ(in.activeProjectId, "b");
  // The dirty flag is the instance's, and comes back out in the stored record.
  EXPECT_TRUE(in.findDocument("b")->cloudDirty);
  // `stored` is empty, which says that no image is in the store yet, so none could be left out of
  // the record.
  Value record = run("storageRecord", R"({"id":"b","stored":{},"limit":250000})");
  EXPECT_EQ(compact(record["record"]["cloud"]),
            R"({"id":"c","version":2,"updatedAt":"t","dirty":true})");
  // A workspace without a documents list makes the command fail, in line with the empty result of
  // normalizeWorkspace.
  run("restoreWorkspace", R"({"workspace":{"activeId":""}})", true);
}

TEST_F(StoreTest, NewProjectsWithoutANameTakeTheFirstFreeUntitledName) {
  // Starts from no documents at all, so that names already taken cannot shift the numbering.
  in.replaceWorkspace({}, Value::array(), "");
  run("newProject", R"({"id":"p1"})");
  run("newProject", R"({"id":"p2"})");
  run("newProject", R"({"id":"p3","name":"Mine"})");
  run("newProject", R"({"id":"p4"})");
  // The engine's language is the source language here: the names are the catalogue's keys.
  EXPECT_EQ(in.findDocument("p1")->project["nm"].as_string(), "未命名项目");
  // The first untitled project has no number, so the second continues with 2. "Mine" uses up no
  // number, and "p4" gets 3 although it is the fourth project.
  EXPECT_EQ(in.findDocument("p2")->project["nm"].as_string(), "未命名项目 2");
  EXPECT_EQ(in.findDocument("p3")->project["nm"].as_string(), "Mine");
  EXPECT_EQ(in.findDocument("p4")->project["nm"].as_string(), "未命名项目 3");
}

// An image asset of `size` characters of data URL, filled with `fill`.
std::string image(std::string_view id, std::size_t size, char fill = 'A') {
  // `size` counts this 22-character prefix too. It must be at least that large, because the
  // subtraction below is unsigned and would wrap round to a huge fill.
  const std::string head = "data:image/png;base64,";
  return std::string(R"({"id":")") + std::string(id) + R"(","w":1,"h":1,"u":"","p":")" + head +
         std::string(size - head.size(), fill) + R"(","e":1})";
}

// Builds one layer per asset that refers to it by id, so the images count as in use. The order
// given is the order of both lists, and tests index into it.
std::string withImages(std::initializer_list<std::string> assets) {
  std::string list = "[";
  for (const std::string& a : assets) list += (list.size() > 1 ? "," : "") + a;
  list += "]";
  std::string layers = "[";
  int ind = 1;
  for (const std::string& a : assets) {
    Value asset = J(a);
    layers += (layers.size() > 1 ? "," : "") + std::string(R"({"ty":2,"ind":)") +
              std::to_string(ind++) + R"(,"refId":")" + std::string(asset["id"].as_string()) +
              R"(","ip":0,"op":120,"st":0,"ks":{}})";
  }
  layers += "]";
  return compact(project(layers, list));
}

TEST(StripImages, LeavesOutStoredImagesLargestFirstUntilWithinTheLimit) {
  Value p = J(withImages({image("small", 50000), image("big", 150000), image("mid", 100000)}));
  // The predicate says which images the store already holds. Only those may leave the record,
  // since any other would be lost with it.
  auto all = [](const Value&) { return true; };
  // Taking out "big" leaves 150000, within the limit, so the other two stay embedded.
  auto result = rules::stripImages(p, all, 250000);  // 300000 in all: "big" goes
  EXPECT_EQ(result.stripped, std::vector<std::string>{"big"});
  EXPECT_TRUE(rules::isStrippedImage(result.project["assets"][1]));
  EXPECT_TRUE(rules::isEmbeddedImage(result.project["assets"][2]));
  // "big" failed to store: it stays, the next largest go.
  auto notBig = [](const Value& a) { return a["id"].as_string() != "big"; };
  // Without "mid" 200000 remain, which is enough, so "small" is kept.
  result = rules::stripImages(p, notBig, 250000);
  EXPECT_EQ(result.stripped, (std::vector<std::string>{"mid"}));
  // A limit of 0 cannot be met while "big" has to stay. Everything permitted still goes, largest
  // first, and the result remains over the limit.
  result = rules::stripImages(p, notBig, 0);
  EXPECT_EQ(result.stripped, (std::vector<std::string>{"mid", "small"}));
  EXPECT_TRUE(rules::isEmbeddedImage(result.project["assets"][1]));
  // Within the limit nothing goes.
  EXPECT_TRUE(rules::stripImages(p, all, 300000).stripped.empty());
  // In use: stripped and embedded alike.
  EXPECT_EQ(rules::imagesInUse(result.project), (std::vector<std::string>{"small", "big", "mid"}));
}

TEST_F(StoreTest, AReplacedImageOfEqualLengthGetsANewContentKeyAndStaysInTheRecord) {
  open(J(withImages({image("img", 300000, 'A')})));
  Value before = run("documentImages", R"({"id":"doc"})");
  ASSERT_EQ(before["images"].size(), 1u);
  const std::string oldKey(before["images"][0]["key"].as_string());
  EXPECT_EQ(oldKey.size(), 64u);
  // `stored` maps asset ids to the content keys the store holds. The image exceeds the limit and
  // its key matches, so the record may leave it out.
  const std::string stored = R"({"id":"doc","stored":{"img":")" + oldKey + R"("},"limit":250000})";
  EXPECT_EQ(compact(run("storageRecord", stored)["stripped"]), R"(["img"])");
  // The same length, one character different in the middle.
  std::string replaced = image("img", 300000, 'A');
  // The index counts from the start of the asset's JSON text, but the properties before the data
  // are short, so the middle falls well inside the fill. The length stays 300000, so a key built
  // from length alone would not notice the change.
  replaced[150000] = 'B';
  Value root = in.documentProject();
  // The callback gets the current project and returns the edited one, which goes through the store
  // as a normal change.
  in.change([&](const Value& view) {
    return std::optional<Value>(view.set("assets", Value::array({J(replaced)})));
  });
  Value after = run("documentImages", R"({"id":"doc"})");
  EXPECT_NE(after["images"][0]["key"].as_string(), oldKey);
  Value record = run("storageRecord", stored);
  EXPECT_EQ(compact(record["stripped"]), "[]");  // not what the store holds: kept in the record
  // Here the limit gives way: the record holds 300000 characters against 250000, because leaving
  // out data the store has only in an older version would bring back the wrong image.
  EXPECT_EQ(record["record"]["project"]["assets"][0]["p"].as_string().size(), 300000u);
  EXPECT_EQ(run("imageData", R"({"id":"doc","asset":"img"})").as_string(),
            J(replaced)["p"].as_string());
}

TEST_F(StoreTest, RestoringImagesFillsLeftOutAssetsWithoutAnUndoStepOrANewRevision) {
  Value stripped = J(withImages({image("a", 1000), image("b", 1000)}));
  // Emptying `p` while keeping `e` at 1 is how a left-out image looks; the asset and its layer
  // remain, so the data can be put back by id.
  stripped = stripped.set("assets", stripped["assets"]
                                        .set(0, stripped["assets"][0].set("p", "").set("e", 1))
                                        .set(1, stripped["assets"][1].set("p", "").set("e", 1)));
  open(stripped);
  // Taken before restoring. The data belongs to the document already, so filling it in must not
  // look like an edit.
  const auto revision = in.findDocument("doc")->revision;
  const std::string a = J(image("a", 1000, 'Z'))["p"].as_string().data();
  Value input =
      Value::object({{"id", "doc"},
                     {"images", Value::object({{"a", Value(J(image("a", 1000, 'Z'))["p"])},
                                               {"b", Value("not an image")}})}});
  // Only "a" counts. The text given for "b" is no image data, so it is skipped without failing the
  // call.
  EXPECT_EQ(run("restoreImages", input)["restored"].as_number(), 1);
  EXPECT_EQ(in.findDocument("doc")->revision, revision);
  EXPECT_EQ(undoSteps(), 0u);
  EXPECT_TRUE(rules::isEmbeddedImage(root()["assets"][0]));
  EXPECT_TRUE(rules::isStrippedImage(root()["assets"][1]));
  Value images = run("documentImages", R"({"id":"doc"})");
  // The asset that was not filled is still listed as missing, while `images` covers just those
  // with data present.
  EXPECT_EQ(compact(images["stripped"]), R"(["b"])");
  EXPECT_EQ(images["images"].size(), 1u);
}

TEST_F(StoreTest, CloudLinksAreDirtyWhenTheContentDiffersAndBelongToOneDocument) {
  run("restoreWorkspace", R"({"workspace":{"activeId":"a","documents":[)" + entry("a") + "," +
                              entry("b", R"(,"cloud":{"id":"c1","version":1})") + "]}}");
  const Value project = in.findDocument("a")->project;
  // `saved` is what the cloud holds. Its project equals the local one and neither side has a stage
  // background, so the link starts out clean.
  Value same = Value::object({{"id", "a"},
                              {"link", J(R"({"id":"c1","version":2,"updatedAt":"2026"})")},
                              {"saved", Value::object({{"project", project}})}});
  EXPECT_EQ(run("setCloudLink", same)["dirty"].as_bool(true), false);
  EXPECT_TRUE(in.findDocument("b")->cloud.is_null());  // lost the link to "a"
  // A cloud document belongs to one local document at a time, so the lookup now finds "a" where it
  // would have found "b" before.
  EXPECT_EQ(run("findByCloudId", R"({"cloudId":"c1"})").as_string(), "a");
  Value other = same.set("saved", Value::object({{"project", project.set("nm", "old")}}));
  EXPECT_EQ(run("setCloudLink", other)["dirty"].as_bool(), true);
  // The stage background counts as content too: with equal projects, "dark" on one side alone
  // makes the link dirty.
  Value stageChanged =
      same.set("saved", Value::object({{"project", project}, {"stageBg", "dark"}}));
  EXPECT_EQ(run("setCloudLink", stageChanged)["dirty"].as_bool(), true);
  // A link with an empty id points at nothing and is an error. Looking up an unknown id is not; it
  // answers null.
  run("setCloudLink", same.set("link", J(R"({"id":"","version":1})")), true);
  EXPECT_TRUE(run("findByCloudId", R"({"cloudId":"none"})").is_null());
  // A clean link becomes dirty when the project is renamed: the cloud lacks the new name.
  run("setCloudLink", same);
  // The call above reset the link to clean after the dirty results, so the flag checked next can
  // come only from the rename.
  run("renameProject", R"({"id":"a","name":"Renamed"})");
  EXPECT_TRUE(in.findDocument("a")->cloudDirty);
}

TEST_F(StoreTest, ACloudDocumentReplacesItsCleanLocalCopyOrDefersToADirtyOne) {
  run("restoreWorkspace", R"({"workspace":{"activeId":"a","documents":[)" + entry("a") + "," +
                              entry("l", R"(,"cloud":{"id":"c1","version":1})") + "]}}");
  // `id` is the downloaded document's own id, and `newId` the one to fall back on when that is
  // taken. The name serves to show whose content ended up in the workspace.
  auto download = [&](std::string_view id, std::string_view cloudId, std::string_view name) {
    Value doc = J(
        entry(id, std::string(R"(,"cloud":{"id":")") + std::string(cloudId) + R"(","version":5})"));
    doc = doc.set("project", doc["project"].set("nm", name));
    return Value::object({{"document", doc}, {"newId", "fresh"}});
  };
  // Linked and clean: it takes the local copy's place and id.
  Value out = run("addCloudDocument", download("remote", "c1", "v5"));
  // The answer is the local id "l", not "remote", and the count stays at two, so the download took
  // over the existing document and opened no second copy.
  EXPECT_EQ(compact(out["id"]), R"("l")");
  EXPECT_EQ(in.findDocument("l")->project["nm"].as_string(), "v5");
  EXPECT_EQ(in.documents.size(), 2u);
  // Linked and dirty: the local copy is only activated.
  in.findDocument("l")->cloudDirty = true;
  // Moves away from "l" first; otherwise the check below could not tell whether the command
  // activated it.
  run("switchProject", R"({"id":"a"})");
  out = run("addCloudDocument", download("remote", "c1", "v6"));
  EXPECT_EQ(in.activeProjectId, "l");
  // Still "v5": the download's "v6" is discarded, because taking it would overwrite local changes
  // the cloud does not have.
  EXPECT_EQ(in.findDocument("l")->project["nm"].as_string(), "v5");
  // Not linked, own id taken: opens under the new id.
  out = run("addCloudDocument", download("a", "c2", "other"));
  // A local "a" exists but is not linked to "c2", so the two are different documents. Opening the
  // download under its own id would clash with it.
  EXPECT_EQ(compact(out["id"]), R"("fresh")");
  EXPECT_EQ(in.documents.size(), 3u);
}

}  // namespace
}  // namespace qm::core::testing
