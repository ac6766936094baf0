/*
 * Exercises text documents stored as keys under t.d.k: which layers yield a document at a frame,
 * how two keys blend, and how keys are written, removed and toggled. A last test maps a frame of
 * the outer composition to a precomposition's own frame. The edit functions return changed layers
 * and leave their argument alone, so a single fixture can feed several independent edits.
 */
#include "engine/model/text_keys.h"

#include <gtest/gtest.h>

#include "engine/model/keyframes.h"
#include "engine/model/time_remap.h"

using namespace qm::model;
using qm::json::parse;

namespace {

Value js(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r.ok()) << (r.error ? r.error->message : "");
  return r.value;
}

// The second key leaves out f and j, and the first leaves out lh and tr, so blending has to cope
// with fields present on one side only. The handles from (0,0) to (1,1) make the easing linear.
Value textLayer(bool animated) {
  if (!animated)
    return js(R"({"ty":5,"ind":1,"t":{"d":{"k":[{"s":{"t":"Hi","s":20,"f":"A","j":2},"t":0}]}}})");
  return js(R"({"ty":5,"ind":1,"t":{"d":{"a":1,"k":[
    {"t":0,"s":{"t":"Hi","s":20,"f":"A","j":2,"fc":[1,0,0]},"o":{"x":[0],"y":[0]},"i":{"x":[1],"y":[1]}},
    {"t":10,"s":{"t":"Bye","s":40,"lh":60,"tr":100,"fc":[0,0,1,0.5]}}]}}})");
}

}  // namespace

TEST(TextDoc, PlainLayerRules) {
  Value l = textLayer(false);
  EXPECT_TRUE(textDocAtFrame(l, 0));
  struct Case {
    const char* field;
    Value v;
  };
  // Each row sets one field on an otherwise acceptable layer, so a failure points at that field
  // alone.
  for (const Case& c :
       {Case{"ddd", 1}, Case{"ao", 1}, Case{"hd", true}, Case{"sr", 2}, Case{"parent", 3},
        Case{"tt", 1}, Case{"ef", Value::array({Value::object()})}}) {
    EXPECT_FALSE(textDocAtFrame(l.set(c.field, c.v), 0)) << c.field;
  }
  // The third argument lifts the ban on parented layers. A font size of 0 still rules a document
  // out.
  EXPECT_TRUE(textDocAtFrame(l.set("parent", 3), 0, true));
  EXPECT_FALSE(textDocAtFrame(l.set_in({"t", "d", "k", 0, "s", "s"}, 0), 0));
}

TEST(TextDoc, InterpolatesNumbersAndColour) {
  Value l = textLayer(true);
  auto d = textDocAtFrame(l, 5);
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)["t"].as_string(), "Hi");  // text comes from the start document
  // Frame 5 is half way from 0 to 10, so sizes 20 and 40 give 30.
  EXPECT_NEAR((*d)["s"].as_number(), 30, 1e-4);
  EXPECT_NEAR((*d)["lh"].as_number(), (24 + 60) / 2.0, 1e-3);  // start lh defaults to 1.2 x size
  // A missing tracking value counts as 0: (0 + 100) / 2 = 50. A field absent from both keys, like
  // ls below, stays absent.
  EXPECT_NEAR((*d)["tr"].as_number(), 50, 1e-3);
  EXPECT_FALSE(d->contains("ls"));
  const Value& fc = (*d)["fc"];
  ASSERT_EQ(fc.size(), 4u);
  EXPECT_NEAR(fc[std::size_t{0}].as_number(), 0.5, 1e-4);
  EXPECT_NEAR(fc[3].as_number(), 0.75, 1e-4);  // start alpha missing: 1
  // Outside the keys the nearest document applies unblended.
  EXPECT_EQ((*textDocAtFrame(l, -4))["s"].as_number(), 20);
  EXPECT_EQ((*textDocAtFrame(l, 40))["t"].as_string(), "Bye");
  // A hold key keeps its own values right up to the next key, so size is still 20 at frame 9.
  Value held = l.set_in({"t", "d", "k", 0, "h"}, 1);
  EXPECT_EQ((*textDocAtFrame(held, 9))["s"].as_number(), 20);
}

TEST(TextDoc, WritableRemoveToggle) {
  Value l = textLayer(true);
  // No key sits near 4.6, so one is inserted between 0 and 10, at index 1. An unanimated layer
  // gets no new key: its sole document, index 0, is the one to write.
  auto w = writableTextDoc(l, 4.6);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->keyIndex, 1u);
  EXPECT_EQ(w->layer["t"]["d"]["k"].size(), 3u);
  Value stored = storeTextDoc(w->layer, w->keyIndex, w->document.set("t", "Mid"));
  EXPECT_EQ(stored["t"]["d"]["k"][1]["s"]["t"].as_string(), "Mid");
  EXPECT_EQ(writableTextDoc(textLayer(false), 7)->keyIndex, 0u);

  auto once = removeTextKey(l, 10);
  ASSERT_TRUE(once);
  // Removing the last remaining key ends the animation but keeps its document, without the a flag
  // and the easing handles.
  auto twice = removeTextKey(*once, 0);
  ASSERT_TRUE(twice);
  EXPECT_FALSE(isTextAnimated(*twice));
  EXPECT_FALSE((*twice)["t"]["d"].contains("a"));
  EXPECT_EQ((*twice)["t"]["d"]["k"].dump(),
            R"([{"t":0,"s":{"t":"Hi","s":20,"f":"A","j":2,"fc":[1,0,0]}}])");
  EXPECT_FALSE(removeTextKey(l, 3));

  auto on = toggleTextKeyAt(textLayer(false), 6.7);
  ASSERT_TRUE(on);
  EXPECT_TRUE(isTextAnimated(*on));
  EXPECT_EQ(keyTime((*on)["t"]["d"]["k"][std::size_t{0}]), 7);
  // Between keys the toggle adds one; on a key it removes it.
  auto add = toggleTextKeyAt(l, 5);
  EXPECT_EQ((*add)["t"]["d"]["k"].size(), 3u);
  auto off = toggleTextKeyAt(l, 10);
  EXPECT_EQ((*off)["t"]["d"]["k"].size(), 1u);
}

TEST(TimeRemap, InnerFrame) {
  Value pre = js(R"({"ty":0,"st":12})");
  EXPECT_EQ(precompInnerFrame(pre, 30, 24), 18);
  Value remapped = pre.set("tm", js(R"({"a":1,"k":[{"t":0,"s":[0]},{"t":10,"s":[2]}]})"));
  EXPECT_TRUE(hasEditableTimeRemap(remapped));
  // With a remap, st is ignored: frame 5 gives 1 second, times 24 frames per second is 24.
  EXPECT_NEAR(precompInnerFrame(remapped, 5, 24), 24, 1e-4);
  // An expression-driven remap is not editable: the plain offset applies.
  EXPECT_EQ(precompInnerFrame(remapped.set_in({"tm", "x"}, "time"), 30, 24), 18);
}
