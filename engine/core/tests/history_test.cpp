// The store's commit primitives and its history: merge windows on the test's
// clock, the 50-step limit, drags that undo cancels, image data that comes back
// with an undo, and what undo does to the composition path.
#include "engine/core/history.h"

#include "engine/core/tests/store_test_support.h"
#include "engine/model/json_access.h"

namespace qm::core::testing {
namespace {

class History : public StoreTest {
 protected:
  // The table tests also call this between cases, to start each one from a fresh project with an
  // empty history.
  void SetUp() override {
    open(project("[" + shapeLayer(1, "A") + "," + shapeLayer(2, "B") + "]"));
  }

  // Returns whether the store recorded a change, so a name equal to the present one or an unknown
  // id gives false. The key, when given, lets the commit merge with an earlier one.
  bool rename(LayerId id, std::string name, std::optional<std::string> key = {}) {
    return in.changeLayer(
        id, [&](const Value& l) -> std::optional<Value> { return l.set("nm", Value(name)); },
        {key});
  }
  // The pointer from findLayer is dereferenced unchecked, so the layer must exist in the current
  // composition.
  std::string nameOf(LayerId id) { return std::string((*in.findLayer(id))["nm"].as_string()); }
};

// The window is measured from the previous edit, not from the first of the step, and is strictly
// shorter than 1000 ms. Three gaps of 600 ms span 1800 ms and still make one step.
TEST_F(History, MergeKeysCoalesceWithinOneSecondOfTheLastEdit) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, const char*>>
        edits;  // milliseconds after the previous edit, key ("" none)
    std::size_t steps;
  } cases[] = {
      {"same key 999 ms apart", {{0, "prop:1"}, {999, "prop:1"}}, 1},
      {"same key 1000 ms apart", {{0, "prop:1"}, {1000, "prop:1"}}, 2},
      {"a stream of 600 ms gaps stays one step", {{0, "k"}, {600, "k"}, {600, "k"}, {600, "k"}}, 1},
      {"another key", {{0, "prop:1"}, {10, "prop:2"}}, 2},
      {"no key after a keyed edit", {{0, "prop:1"}, {10, ""}}, 2},
      {"a keyed edit after one without a key", {{0, ""}, {10, "prop:1"}}, 2},
  };
  for (const Case& c : cases) {
    SetUp();
    int n = 0;
    for (const auto& [gap, key] : c.edits) {
      // The clock is the test's own and is never reset between cases. Only the gaps matter.
      clockMs += gap;
      std::optional<std::string> k;
      // The first character of "" is the terminator, so an empty key leaves k unset and the commit
      // carries no key.
      if (*key) k = key;
      // The counter makes every name new, because an unchanged name would record nothing and spoil
      // the count.
      ASSERT_TRUE(rename(1, "A" + std::to_string(++n), k)) << c.what;
    }
    EXPECT_EQ(undoSteps(), c.steps) << c.what;
    EXPECT_TRUE(in.history().future.empty()) << c.what;
  }
}

TEST_F(History, FiftyOneCommitsLeaveFiftyStepsAndRedoIsCappedToo) {
  // The names run from v0 to v50. The undo list would need 51 earlier states, from "A" to v49, so
  // "A" falls out and v0 is the oldest left.
  for (int i = 0; i < 51; ++i) ASSERT_TRUE(rename(1, "v" + std::to_string(i)));
  EXPECT_EQ(undoSteps(), 50u);
  // undo returns false once nothing is left, which ends the loop.
  while (in.undo()) {
  }
  // The first state ("A") is gone: the oldest reachable one is after the first commit.
  EXPECT_EQ(nameOf(1), "v0");
  EXPECT_EQ(in.history().future.size(), 50u);
  while (in.redo()) {
  }
  EXPECT_EQ(nameOf(1), "v50");
  // Redoing everything moves all 50 steps back to the undo side, none lost or doubled.
  EXPECT_EQ(undoSteps(), 50u);
}

TEST_F(History, AChangeThatChangesNothingRecordsNothing) {
  Value before = root();
  EXPECT_FALSE(rename(1, "A"));
  // Handing back the same value counts as no change, just as returning nullopt does in the next
  // check.
  EXPECT_FALSE(in.change([](const Value& v) -> std::optional<Value> { return v; }));
  EXPECT_FALSE(
      in.changeLayer(1, [](const Value&) -> std::optional<Value> { return std::nullopt; }));
  EXPECT_FALSE(rename(42, "missing"));
  EXPECT_EQ(undoSteps(), 0u);
  // The root must be the same value as before, not merely an equal copy.
  EXPECT_TRUE(root().identical(before));
  // Through the boundary the answer says so, and the revision stays.
  Value answer = run("changeLayer", R"({"id": 1, "edits": [{"path": ["nm"], "value": "A"}]})");
  // The default of true makes the check fail if the answer lacks the field altogether.
  EXPECT_FALSE(answer["changed"].as_bool(true));
  EXPECT_EQ(answer["revision"].as_number(), static_cast<double>(in.revision()));
}

TEST_F(History, UndoAndRedoRoundTripTheDocument) {
  std::string start = compact(root());
  // Two edits in one command form a single step, so one undo must take back both the opacity and
  // the hiding.
  run("changeLayer",
      R"({"id": 2, "edits": [{"path": ["ks", "o", "k"], "value": 40}, {"path": ["hd"], "value": true}]})");
  std::string edited = compact(root());
  run("undo");
  EXPECT_EQ(compact(root()), start);
  // The notice says "undone", and the one after redo says "redone".
  EXPECT_EQ(noticeKey(), "已撤销");
  run("redo");
  EXPECT_EQ(compact(root()), edited);
  EXPECT_EQ(noticeKey(), "已重做");
  // An edit with a path but no value removes the field.
  run("changeLayer", R"({"id": 2, "edits": [{"path": ["hd"]}]})");
  EXPECT_FALSE((*in.findLayer(2)).contains("hd"));
}

TEST_F(History, UndoDuringADragCancelsOnlyTheDrag) {
  // This rename gives the history one step that cancelling the drag must leave alone.
  rename(1, "before the drag");
  std::string atStart = compact(root());
  run("beginInteraction", R"({"kind": "drag"})");
  // Five moves 16 ms apart set x to 300 through 304, as a live drag would.
  for (int x = 0; x < 5; ++x) {
    clockMs += 16;
    run("changeLayer",
        json::Value::object({{"id", 1},
                             {"edits", J(R"([{"path": ["ks", "p", "k", 0], "value": )" +
                                         std::to_string(300 + x) + "}]")},
                             {"mergeKey", "move:1"}}));
  }
  EXPECT_NE(compact(root()), atStart);
  // With the interaction still open, undo restores the state from its beginning, however many
  // moves were committed, and closes it.
  run("undo");
  EXPECT_EQ(compact(root()), atStart);
  EXPECT_EQ(undoSteps(), 1u);  // the rename is still there to undo
  EXPECT_FALSE(in.hasPendingInteraction());
  run("undo");
  EXPECT_EQ(nameOf(1), "A");
}

TEST_F(History, EachDragOfAControlIsOneStepWhateverItsPausesAndNeighbours) {
  // A field's label scrubbed: every move commits under the control's merge key inside a
  // drag interaction. "t" is a typed commit, "d" a drag of n moves, "p" a pause.
  struct Case {
    // In a script "d3:2000" is three moves with 2000 ms before each, and "p100" lets 100 ms pass.
    const char* what;
    std::vector<std::string> script;
    std::size_t steps;
  } cases[] = {
      {"one drag pausing 2 s between moves", {"d3:2000"}, 1},
      {"two drags 100 ms apart", {"d3:16", "p100", "d3:16"}, 2},
      {"typing, then a drag at once", {"t", "p100", "d2:16"}, 2},
      {"a drag, then typing at once", {"d2:16", "p100", "t"}, 2},
      {"typing twice within the window stays one step", {"t", "p100", "t"}, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    int n = 0;
    // Typing and dragging share this merge key, so any split between steps must come from the
    // interaction and not from the key. The value grows each time because a repeated one would
    // record nothing.
    auto commit = [&] {
      run("changeLayer",
          json::Value::object({{"id", 1},
                               {"edits", J(R"([{"path": ["ks", "o", "k"], "value": )" +
                                           std::to_string(++n) + "}]")},
                               {"mergeKey", "prop:1:o"}}));
    };
    for (const std::string& s : c.script) {
      if (s[0] == 'p') {
        clockMs += std::stod(s.substr(1));
      } else if (s[0] == 't') {
        commit();
      } else {
        // For "d3:16" the text between the letter and the colon gives 3 moves, and the rest gives
        // the gap of 16 ms.
        auto colon = s.find(':');
        int moves = std::stoi(s.substr(1, colon - 1));
        double gap = std::stod(s.substr(colon + 1));
        run("beginInteraction", R"({"kind": "drag"})");
        // Gaps of 2000 ms exceed the merge window, so only the open interaction keeps those moves
        // in one step.
        for (int m = 0; m < moves; ++m) {
          clockMs += gap;
          commit();
        }
        // Ending the interaction closes its step, so a commit 100 ms later with the same key
        // starts a new one.
        run("endInteraction");
      }
    }
    EXPECT_EQ(undoSteps(), c.steps) << c.what;
  }
}

TEST_F(History, DeletingTheOnlyImageLayerAndUndoingBringsTheImageBack) {
  std::string data = "data:image/png;base64," + std::string(4000, 'Q');
  open(project(
      R"([{"ddd":0,"ind":1,"ty":2,"nm":"Photo","refId":"image_1","ks":{},"ip":0,"op":120,"st":0}])",
      R"([{"id":"image_1","w":10,"h":10,"u":"","p":")" + data + R"(","e":1}])"));
  std::string start = compact(root());
  // The callback only empties the layers. Dropping the asset nobody refers to any more is the
  // store's own work.
  ASSERT_TRUE(in.change(
      [](const Value& v) -> std::optional<Value> { return v.set("layers", Value::array()); }));
  EXPECT_EQ(root()["assets"].size(), 0u);  // pruned with its last user
  // The snapshot itself holds no image data: it lives in the image store.
  const Snapshot& snap = in.history().past.back();
  // The data is replaced by an empty string and a 64-character signature, the length of a SHA-256
  // digest in hex, by which undo finds the data again.
  EXPECT_EQ(snap.root["assets"][0]["p"].as_string(), "");
  EXPECT_EQ(snap.root["assets"][0]["_sig"].as_string().size(), 64u);
  in.undo();
  EXPECT_EQ(compact(root()), start);
}

TEST_F(History, TwoImagesOfEqualLengthThatDifferInOneByteStayApart) {
  // Same length, one character different, far from any sampled position.
  std::string a = "data:image/png;base64," + std::string(5000, 'A');
  std::string b = a;
  // The prefix is 22 characters long, so index 2500 lies well inside the payload.
  b[2500] = 'B';
  auto asset = [](const std::string& id, const std::string& p) {
    return R"({"id":")" + id + R"(","w":10,"h":10,"u":"","p":")" + p + R"(","e":1})";
  };
  auto layer = [](int id, const std::string& ref) {
    return R"({"ddd":0,"ind":)" + std::to_string(id) + R"(,"ty":2,"nm":"I","refId":")" + ref +
           R"(","ks":{},"ip":0,"op":120,"st":0})";
  };
  open(project("[" + layer(1, "image_1") + "]", "[" + asset("image_1", a) + "]"));
  // Replace the image with the other one, then change something else, then undo twice.
  ASSERT_TRUE(in.change([&](const Value& v) -> std::optional<Value> {
    // Snapshots hold a signature in place of the data, so the two images can be told apart only if
    // the signature covers every byte.
    return v.set_in({"assets", 0, "p"}, Value(b));
  }));
  // The rename makes a snapshot that holds image b, so the first undo must bring back b and only
  // the second one a.
  ASSERT_TRUE(in.changeLayer(
      1, [](const Value& l) -> std::optional<Value> { return l.set("nm", Value("x")); }));
  in.undo();
  EXPECT_EQ(root()["assets"][0]["p"].as_string(), b);
  in.undo();
  EXPECT_EQ(root()["assets"][0]["p"].as_string(), a);
}

TEST_F(History, UndoOfAPrecomposeFromInsideItReturnsToWhatStillExists) {
  open(project("[" + shapeLayer(1, "A") + "]"));
  // Precompose by hand: the layer moves into comp_0 and a precomposition layer takes its place.
  ASSERT_TRUE(in.change([](const Value& v) -> std::optional<Value> {
    // The asset takes over the old layer list as it stands, so layer 1 keeps its id inside comp_0.
    Value asset = Value::object({{"id", "comp_0"}, {"layers", v["layers"]}});
    Value pre = J(
        R"({"ddd":0,"ind":2,"ty":0,"nm":"Pre","refId":"comp_0","ks":{},"ip":0,"op":120,"st":0,"w":512,"h":512})");
    return v.set("assets", v["assets"].push_back(asset)).set("layers", Value::array({pre}));
  }));
  // Layer lookups follow the composition path, so layer 1 is now found inside comp_0.
  in.setCompPath({"comp_0"});
  ASSERT_NE(in.findLayer(1), nullptr);
  // Undo removes comp_0 while the editor is inside it, so the path must fall back to the root or
  // every lookup would miss.
  in.undo();
  EXPECT_TRUE(in.state.compPath.empty());
  EXPECT_NE(in.findLayer(1), nullptr);
}

TEST_F(History, SetProjectClearsRedoSoALaterRedoCannotDiscardIt) {
  rename(1, "edited");
  // This leaves one redo step, which would overwrite the replaced project if it outlived
  // setProject.
  in.undo();
  ASSERT_EQ(in.history().future.size(), 1u);
  in.setProject(in.view().set("nm", Value("replaced")));
  EXPECT_TRUE(in.history().future.empty());
  EXPECT_FALSE(in.redo());
  EXPECT_EQ(root()["nm"].as_string(), "replaced");
}

TEST_F(History, EachDocumentKeepsItsOwnHistoryAndEditorState) {
  // The second document joins the list directly, with no history and default editor state.
  Document second;
  second.id = "second";
  second.project = project("[" + shapeLayer(7, "Other") + "]");
  second.scaleLinks = Value::object();
  in.documents.push_back(second);
  rename(1, "first edit");
  in.setSelection({2});
  in.state.playheadFrame = 30;
  // Switching puts away the first document's history, selection and playhead, and the checks after
  // the return expect all three back.
  ASSERT_TRUE(in.switchTo("second"));
  EXPECT_EQ(undoSteps(), 0u);
  EXPECT_TRUE(in.state.selectedIds.empty());
  EXPECT_EQ(in.state.playheadFrame, 0);
  ASSERT_TRUE(in.switchTo("doc"));
  EXPECT_EQ(undoSteps(), 1u);
  EXPECT_EQ(in.state.selectedIds, std::vector<LayerId>{2});
  EXPECT_EQ(in.state.playheadFrame, 30);
}

TEST_F(History, CommandInputIsCheckedAgainstItsDeclaration) {
  // The id limits are ±(2^53 - 1), the range in which a double holds every integer exactly. Three
  // spaces count as an empty tab name. The last row passes the declared checks but is refused
  // because it would change a layer's id.
  struct Case {
    const char* command;
    const char* input;
    const char* message;
  } cases[] = {
      {"changeLayer", R"({"id": 1.5, "edits": []})",
       "input.id must be an integer between -9007199254740991 and 9007199254740991."},
      {"changeLayer", R"({"id": 1, "edits": []})",
       "input.edits must be an array of 1\u20131000 items."},
      {"changeLayer", R"({"id": 1, "edits": [{"path": ["nm"]}], "extra": 1})",
       "input.extra is not a supported parameter."},
      {"setTab", R"({"tab": "   "})", "input.tab must contain 1\u201364 characters."},
      {"chooseTool", R"({"tool": "lasso"})",
       "input.tool must be one of select, hand, node, text, rect, ellipse, polygon, star, pencil, "
       "pen, pen-add, pen-remove, pen-convert."},
      {"changeLayer", R"({"id": 1, "edits": [{"path": ["ind"], "value": 3}]})",
       "A layer's id cannot be changed this way."},
  };
  for (const Case& c : cases) {
    // The final argument tells run to expect a failure and give back the error.
    Value error = run(c.command, c.input, true);
    EXPECT_EQ(error["message"].as_string(), c.message) << c.command << " " << c.input;
  }
  // An unknown command reports the same code as bad input.
  EXPECT_EQ(run("nope", "{}", true)["code"].as_string(), "INVALID_INPUT");
}

TEST_F(History, MatteSourcesAreAskedAfreshAfterAnEditOfTheLayersMatteFields) {
  // Layer 2 masks itself with layer 1 once `tt` is set; hiding and other
  // one-layer edits that touch matte fields keep the id index but not the answer.
  EXPECT_FALSE(in.isMatteSource(1));
  // Without a "tp" field the matte source is the layer directly above, here layer 1.
  in.changeLayer(2, [](const Value& l) -> std::optional<Value> { return l.set("tt", 1); });
  EXPECT_TRUE(in.isMatteSource(1));
  in.change(
      [](const Value& v) -> std::optional<Value> {
        return v.set("layers", v["layers"].set(1, v["layers"][1].erase("tt")));
      },
      {std::nullopt, true});
  // An answer remembered from the earlier question would still be true here.
  EXPECT_FALSE(in.isMatteSource(1));
}

}  // namespace
}  // namespace qm::core::testing
