/*
 * Checks the immutable Value: how it is built and read, and above all what an edit shares with the
 * value it came from. Two helpers build a small layered document; the tests edit it by path and
 * use identical to see which parts are still the very same handle, while write shows the contents
 * as text. Later tests repeat such checks on big objects, on arrays stored as trees and on nesting
 * deeper than a call stack. Most edits are followed by a look at the source value, which must not
 * have changed.
 */
#include "engine/json/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace qm::json {
namespace {

// Member order matters to the tests: ks is the fourth member, and a later check reads it back with
// member(3).
Value layer(int ind) {
  return Value::object(
      {{"ind", ind},
       {"ty", 4},
       {"nm", "Layer " + std::to_string(ind)},
       {"ks", Value::object({{"p", Value::object({{"a", 0}, {"k", Value::array({1, 2, 0})}})},
                             {"o", Value::object({{"a", 0}, {"k", 100}})}})},
       {"shapes", Value::array({Value::object({{"ty", "gr"}})})}});
}

// The element at index i carries the number i + 1, so layers[1] is named "Layer 2". The list
// itself is the fourth member of the document.
Value document(int layers) {
  ArrayBuilder list;
  for (int i = 0; i < layers; ++i) list.push(layer(i + 1));
  return Value::object(
      {{"v", "5.12.2"}, {"fr", 60}, {"assets", Value::array()}, {"layers", list.build()}});
}

TEST(Value, ScalarsAndKinds) {
  EXPECT_TRUE(Value().is_null());
  EXPECT_TRUE(Value(nullptr).is_null());
  EXPECT_EQ(Value(true).as_bool(), true);
  EXPECT_EQ(Value(3).as_number(), 3);
  EXPECT_TRUE(Value(3).is_integer());
  EXPECT_FALSE(Value(3.5).is_integer());
  EXPECT_EQ(Value("short").as_string(), "short");
  // Short strings live inside the handle and longer ones in a node of their own. Lengths 5, 14, 15
  // and 100 must read back alike, whichever form holds them.
  std::string long_text(100, 'y');
  EXPECT_EQ(Value(long_text).as_string(), long_text);
  EXPECT_EQ(Value(std::string_view("exactly14chars")).as_string(), "exactly14chars");
  EXPECT_EQ(Value(std::string_view("fifteen chars!!")).as_string(), "fifteen chars!!");
  // The length is given because a string made from the bare literal would end at the NUL. All
  // three bytes must come back.
  EXPECT_EQ(Value(std::string("a\0b", 3)).as_string(), std::string_view("a\0b", 3));
  // Wrong-kind access falls back rather than failing.
  EXPECT_EQ(Value("x").as_number(7), 7);
  EXPECT_EQ(Value(1).as_string("none"), "none");
  EXPECT_TRUE(Value(1)["key"].is_null());
  EXPECT_TRUE(Value(1)[0].is_null());
  EXPECT_EQ(Value(1).size(), 0u);
  // Reading past the end gives null, just as a missing key does.
  EXPECT_EQ(Value::array({1, 2})[5].kind(), Kind::Null);
}

// An edit at a path copies only the containers along it: the document, its layer list, layer 3, ks
// and p. Everything beside that path must still be the same handle in both versions.
TEST(Value, OneLayerEditSharesEverythingElse) {
  Value doc = document(5);
  Value edited = doc.set_in({"layers", 3, "ks", "p", "k"}, Value::array({10, 20, 0}));

  // First the containers on the path, from the outside in: each holds a changed child, so each
  // must be a new node.
  EXPECT_FALSE(edited.identical(doc));
  EXPECT_FALSE(edited["layers"].identical(doc["layers"]));
  EXPECT_FALSE(edited["layers"][3].identical(doc["layers"][3]));
  EXPECT_FALSE(edited["layers"][3]["ks"].identical(doc["layers"][3]["ks"]));
  // The other four layers, then the siblings at each deeper step, must be shared rather than
  // copied.
  for (int i : {0, 1, 2, 4}) EXPECT_TRUE(edited["layers"][i].identical(doc["layers"][i])) << i;
  EXPECT_TRUE(edited["assets"].identical(doc["assets"]));
  EXPECT_TRUE(edited["layers"][3]["shapes"].identical(doc["layers"][3]["shapes"]));
  EXPECT_TRUE(edited["layers"][3]["ks"]["o"].identical(doc["layers"][3]["ks"]["o"]));
  EXPECT_TRUE(edited["layers"][3]["nm"].identical(doc["layers"][3]["nm"]));

  // The old document is untouched.
  EXPECT_EQ(write(doc["layers"][3]["ks"]["p"]["k"]), "[1,2,0]");
  EXPECT_EQ(write(edited["layers"][3]["ks"]["p"]["k"]), "[10,20,0]");
  // Member order is kept on replacement.
  EXPECT_EQ(edited["layers"][3].member(3).name(), "ks");
  EXPECT_EQ(edited.member(3).name(), "layers");
}

// An edit that changes nothing must return the same handle, so a caller can compare identity to
// learn whether anything happened.
TEST(Value, UnchangedEditsKeepIdentity) {
  Value doc = document(3);
  const Value& nm = doc["layers"][1]["nm"];
  // Writing back the value just read from the same place is no change at any step of the path.
  EXPECT_TRUE(doc.set_in({"layers", 1, "nm"}, nm).identical(doc));
  // The function runs, but returns what it was given, so no container along the path is rebuilt.
  EXPECT_TRUE(doc.update_in({"layers", 2, "ks"}, [](const Value& v) { return v; }).identical(doc));
  EXPECT_TRUE(doc.set_in({"layers", 9, "nm"}, "x").identical(doc));  // beyond the end: ignored
  EXPECT_TRUE(doc.erase_in({"layers", 0, "missing"}).identical(doc));
  EXPECT_TRUE(doc.erase("missing").identical(doc));
  Value copy = doc;
  EXPECT_TRUE(copy.identical(doc));
  // Numbers sit in the handle and are compared by their bits, so two separately made 2.5 values
  // are identical. Zero and minus zero differ in the sign bit, though they are equal as numbers.
  EXPECT_TRUE(Value(2.5).identical(Value(2.5)));
  EXPECT_FALSE(Value(0.0).identical(Value(-0.0)));
  EXPECT_TRUE(Value(0.0) == Value(-0.0));
}

TEST(Value, UpdateInGetsCurrentValue) {
  Value doc = document(2);
  // The current value at this path is 100, so the function returns 50; the lines below read 50
  // from the result and still 100 from the source.
  Value bumped = doc.update_in({"layers", 0, "ks", "o", "k"},
                               [](const Value& v) { return Value(v.as_number() / 2); });
  EXPECT_EQ(bumped.get_in({"layers", 0, "ks", "o", "k"})->as_number(), 50);
  EXPECT_EQ(doc.get_in({"layers", 0, "ks", "o", "k"})->as_number(), 100);
  // Starting from null, both keys are missing. The function is handed null for the missing value,
  // and the objects around it are created on the way back.
  Value created = Value().update_in({"a", "b"}, [](const Value& v) {
    EXPECT_TRUE(v.is_null());
    return Value(1);
  });
  EXPECT_EQ(write(created), R"({"a":{"b":1}})");
  Value::Path path{"layers", 1, "nm"};
  EXPECT_EQ(doc.get_in(path)->as_string(), "Layer 2");
  EXPECT_EQ(doc.get_in({"layers", 7}), nullptr);
  // The first key leads to a string, and a key looked up in a string finds nothing, so the whole
  // path yields a null pointer.
  EXPECT_EQ(doc.get_in({"v", "x"}), nullptr);
}

TEST(Value, SetInCreatesMissingContainers) {
  // The kind of each path step decides what is created: a key makes an object and index 0 makes an
  // array.
  EXPECT_EQ(write(Value().set_in({"a", 0, "b"}, 1)), R"({"a":[{"b":1}]})");
  // A number standing where an object is needed is replaced by one.
  EXPECT_EQ(write(Value::object({{"a", 5}}).set_in({"a", "b"}, 1)), R"({"a":{"b":1}})");
  // An index equal to the length appends. An index further out would leave a gap, so the edit on
  // the next line is ignored.
  EXPECT_EQ(write(Value::array({1}).set_in({1}, 2)), "[1,2]");
  EXPECT_EQ(write(Value::array({1}).set_in({3}, 2)), "[1]");
}

// The result is computed while the table is being built, so all edits have run before the first
// check.
struct EditCase {
  const char* name;
  Value result;
  const char* text;
};

TEST(Value, ObjectAndArrayEdits) {
  Value o = Value::object({{"a", 1}, {"b", 2}, {"c", 3}});
  Value a = Value::array({1, 2, 3});
  const EditCase cases[] = {
      {"set existing keeps position", o.set("b", 9), R"({"a":1,"b":9,"c":3})"},
      {"set new appends", o.set("d", 4), R"({"a":1,"b":2,"c":3,"d":4})"},
      {"erase key", o.erase("a"), R"({"b":2,"c":3})"},
      {"rename keeps position", o.rename("b", "x"), R"({"a":1,"x":2,"c":3})"},
      {"rename over existing drops it", o.rename("a", "c"), R"({"c":1,"b":2})"},
      {"rename missing", o.rename("q", "r"), R"({"a":1,"b":2,"c":3})"},
      {"set on non-object", Value(3).set("k", 1), R"({"k":1})"},
      {"array set", a.set(1, "x"), R"([1,"x",3])"},
      {"array set at end appends", a.set(3, 4), "[1,2,3,4]"},
      {"array set beyond end ignored", a.set(7, 4), "[1,2,3]"},
      {"insert front", a.insert(0, 0), "[0,1,2,3]"},
      {"insert middle", a.insert(2, 9), "[1,2,9,3]"},
      {"insert beyond end appends", a.insert(99, 9), "[1,2,3,9]"},
      {"push_back", a.push_back(Value::object()), "[1,2,3,{}]"},
      {"erase index", a.erase(1), "[1,3]"},
      {"erase out of range", a.erase(5), "[1,2,3]"},
      {"erase range", a.erase_range(0, 2), "[3]"},
      {"erase range clamped", a.erase_range(1, 100), "[1]"},
      {"erase_in nested", Value::object({{"x", a}}).erase_in({"x", 0}), R"({"x":[2,3]})"},
      {"push_back on non-array", Value().push_back(1), "[1]"},
  };
  for (const EditCase& c : cases) EXPECT_EQ(write(c.result), c.text) << c.name;
  // Checked after all the edits above, to show that none of them wrote into its source.
  EXPECT_EQ(write(o), R"({"a":1,"b":2,"c":3})");
  EXPECT_EQ(write(a), "[1,2,3]");
}

// With 500 keys, lookups go through the hash index instead of a scan, and each edit has to build a
// fitting index for its copy.
TEST(Value, BigObjectsLookUpThroughTheirIndex) {
  ObjectBuilder b;
  for (int i = 0; i < 500; ++i) b.set("key" + std::to_string(i), i);
  b.set("key42", "again");
  Value big = b.build();
  // 501 calls but 500 members, since key42 was set twice.
  ASSERT_EQ(big.size(), 500u);
  for (int i = 0; i < 500; ++i) {
    if (i == 42) continue;
    ASSERT_EQ(big["key" + std::to_string(i)].as_number(), i);
    ASSERT_EQ(big.index_of("key" + std::to_string(i)), static_cast<std::size_t>(i));
  }
  EXPECT_EQ(big["key42"].as_string(), "again");
  EXPECT_EQ(big.find("absent"), nullptr);
  // The count goes 500, 501, 500, 500. With key0 gone, key1 moves up to index 0 and keeps that
  // place under its new name, so key2 follows at index 1.
  Value changed = big.set("key499", -1).set("new", 1).erase("key0").rename("key1", "first");
  EXPECT_EQ(changed["key499"].as_number(), -1);
  EXPECT_EQ(changed["new"].as_number(), 1);
  EXPECT_EQ(changed.find("key0"), nullptr);
  EXPECT_EQ(changed["first"].as_number(), 1);
  EXPECT_EQ(changed.index_of("first"), 0u);
  EXPECT_EQ(changed.index_of("key2"), 1u);
  EXPECT_EQ(changed.size(), 500u);
  EXPECT_EQ(big.size(), 500u);
  EXPECT_EQ(big["key0"].as_number(), 0);
}

TEST(Value, ConstructorsMergeDuplicateKeys) {
  EXPECT_EQ(write(Value::object({{"a", 1}, {"b", 2}, {"a", 3}})), R"({"a":3,"b":2})");
  std::vector<Member> members;
  // Twenty keys, each given twice: k3 comes first with 3 and then with 23, and must end as 23 at
  // index 3.
  for (int i = 0; i < 40; ++i) members.push_back({Value("k" + std::to_string(i % 20)), Value(i)});
  Value v = Value::object(std::move(members));
  EXPECT_EQ(v.size(), 20u);
  EXPECT_EQ(v["k3"].as_number(), 23);
  EXPECT_EQ(v.member(3).name(), "k3");
  double numbers[] = {1.5, -2, 0};
  EXPECT_EQ(write(Value::number_array(numbers, 3)), "[1.5,-2,0]");
}

// Objects compare as sets of named values and arrays in order. Different kinds are unequal, and
// NaN is unequal even to itself, as in C++.
TEST(Value, EqualityIsDeepAndOrderFreeForObjects) {
  EXPECT_TRUE(Value::object({{"a", 1}, {"b", Value::array({1, "x"})}}) ==
              Value::object({{"b", Value::array({1, "x"})}, {"a", 1}}));
  EXPECT_FALSE(Value::object({{"a", 1}}) == Value::object({{"a", 1}, {"b", 1}}));
  EXPECT_FALSE(Value::object({{"a", 1}, {"c", 1}}) == Value::object({{"a", 1}, {"b", 1}}));
  EXPECT_FALSE(Value::array({1, 2}) == Value::array({2, 1}));
  EXPECT_FALSE(Value(1) == Value("1"));
  EXPECT_FALSE(Value(std::nan("")) == Value(std::nan("")));
  // Two separate allocations with the same text: equality must look at the characters and not at
  // the nodes.
  EXPECT_TRUE(Value(std::string(40, 'q')) == Value(std::string(40, 'q')));
}

TEST(Value, DeepTreesAreReleasedWithoutRecursion) {
  // Nested far beyond any call stack; dropping the last reference must not
  // recurse once per level.
  Value v = Value::object();
  // Each round wraps the previous value in a new object, so v becomes the only owner of a chain a
  // million levels deep.
  for (int i = 0; i < 1000000; ++i) v = Value::object({{"child", v}, {"s", std::string(20, 'x')}});
  Value keep = v["child"]["child"];
  // Frees just the two outermost levels, because keep still holds a reference to the third.
  // Clearing keep then releases the long rest.
  v = Value();
  EXPECT_TRUE(keep.is_object());
  keep = Value();
  SUCCEED();
}

}  // namespace
}  // namespace qm::json

namespace qm::json {
namespace {

// Long arrays are chunked trees; every size around the chunk and level
// boundaries must read, iterate, edit and write like a plain list.
TEST(Value, LongArraysBehaveAsLists) {
  for (std::size_t n : {0u, 1u, 8u, 9u, 63u, 64u, 65u, 71u, 72u, 73u, 511u, 512u, 513u, 4095u,
                        4096u, 4097u, 5000u, 32769u, 70000u}) {
    std::vector<Value> items;
    std::string text = "[";
    for (std::size_t i = 0; i < n; ++i) {
      items.push_back(Value(static_cast<double>(i)));
      text += (i ? "," : "") + std::to_string(i);
    }
    text += "]";
    Value built = Value::array(items);
    // The same list is built a second way, through the parser, and both copies must pass the same
    // checks and compare equal.
    ParseResult parsed = parse(text);
    ASSERT_TRUE(parsed.ok());
    for (const Value* a : {&built, &parsed.value}) {
      ASSERT_EQ(a->size(), n);
      ASSERT_EQ(write(*a), text) << n;
      std::size_t i = 0;
      for (const Value& v : a->items()) ASSERT_EQ(v.as_number(), static_cast<double>(i++)) << n;
      ASSERT_EQ(i, n);
      // Reads by index at no more than about 50 places, to bound the cost: for 70000 elements the
      // step is 1401, which gives 50 reads.
      for (std::size_t k = 0; k < n; k += (n / 50) + 1)
        ASSERT_EQ((*a)[k].as_number(), static_cast<double>(k));
      EXPECT_TRUE((*a)[n].is_null());
    }
    EXPECT_TRUE(built == parsed.value);
    // An empty list has no element to edit, and n - 1 below would wrap around.
    if (n == 0) continue;
    for (std::size_t at : {std::size_t(0), n / 2, n - 1}) {
      Value changed = built.set(at, "x");
      EXPECT_EQ(changed[at].as_string(), "x");
      EXPECT_EQ(built[at].as_number(), static_cast<double>(at));
      std::size_t i = 0;
      for (const Value& v : changed.items()) {
        if (i != at) {
          ASSERT_EQ(v.as_number(), static_cast<double>(i)) << n << " at " << at;
        }
        ++i;
      }
      Value inserted = built.insert(at, "y");
      ASSERT_EQ(inserted.size(), n + 1);
      EXPECT_EQ(inserted[at].as_string(), "y");
      // The old last element moves up by one, whichever of the three places was used.
      EXPECT_EQ(inserted[n].as_number(), static_cast<double>(n - 1));
      Value erased = built.erase(at);
      ASSERT_EQ(erased.size(), n - 1);
      // After erasing the last element nothing stands at that index, so there is no successor to
      // check.
      if (at + 1 < n) {
        EXPECT_EQ(erased[at].as_number(), static_cast<double>(at + 1));
      }
    }
  }
}

TEST(Value, EditInLongLayerListSharesOtherLayers) {
  ArrayBuilder list;
  for (int i = 0; i < 5000; ++i)
    list.push(Value::object({{"ind", i}, {"nm", "L" + std::to_string(i)}}));
  Value doc = Value::object({{"layers", list.build()}});
  Value edited = doc.set_in({"layers", 2500, "nm"}, "renamed");
  EXPECT_EQ(edited["layers"][2500]["nm"].as_string(), "renamed");
  EXPECT_EQ(doc["layers"][2500]["nm"].as_string(), "L2500");
  // Both direct neighbours of the edited layer and the two ends of the list. Their containing
  // chunks may be copied, but the layers themselves must be shared.
  for (int i : {0, 1, 2499, 2501, 4999})
    EXPECT_TRUE(edited["layers"][i].identical(doc["layers"][i])) << i;
  EXPECT_FALSE(edited["layers"].identical(doc["layers"]));
}

// Applies a group of changes in one call and compares it with the same changes made one after
// another by set, which serves as the reference.
TEST(Value, SeveralElementsSetAtOnce) {
  // Flat and tree-shaped arrays, changes in one chunk, spread over many, at both ends.
  struct Case {
    std::size_t length;
    std::vector<std::size_t> indices;
  };
  // The indices ascend in every case, which the tree walk behind set_elements depends on.
  const Case cases[] = {
      {10, {0, 3, 9}},
      {64, {63}},
      {2000, {0, 1, 2, 7, 8}},
      {2000, {5, 25, 45, 1985, 1999}},
      {4097, {0, 512, 4095, 4096}},
      {2000, {}},
  };
  for (const Case& c : cases) {
    std::vector<Value> items;
    for (std::size_t i = 0; i < c.length; ++i) items.push_back(Value(static_cast<double>(i)));
    Value list = Value::array(items);
    Value oneByOne = list;
    std::vector<std::pair<std::size_t, Value>> changes;
    for (std::size_t i : c.indices) {
      // Wrapped in a new array so that it cannot be identical to the number it replaces, not even
      // at index 0.
      Value v = Value::array({Value(-static_cast<double>(i))});
      oneByOne = oneByOne.set(i, v);
      changes.emplace_back(i, v);
    }
    changes.emplace_back(c.length + 5, Value(1));  // beyond the end: ignored
    Value atOnce = list.set_elements(changes);
    ASSERT_EQ(atOnce.size(), c.length);
    EXPECT_TRUE(atOnce == oneByOne) << c.length;
    for (std::size_t i = 0; i < c.length; ++i) {
      bool changed = std::find(c.indices.begin(), c.indices.end(), i) != c.indices.end();
      // Element by element, exactly the listed indices must differ from the source.
      EXPECT_EQ(atOnce[i].identical(list[i]), !changed) << c.length << " at " << i;
    }
    // With no index listed only the ignored change is left, and the call must return the very same
    // list.
    EXPECT_EQ(atOnce.identical(list), c.indices.empty());
  }
}

TEST(Value, EqualityOfLongArraysSkipsSharedChunks) {
  std::vector<Value> items;
  for (int i = 0; i < 3000; ++i) items.push_back(Value::array({Value(i), Value(i * 0.5)}));
  Value list = Value::array(items);
  Value rebuilt = Value::array(items);  // equal, no node shared at the top
  Value edited = list.set(1234, Value::array({Value(1234), Value(0.25)}));
  // 1234 * 0.5 is 617, so this puts in an equal element with a new node: the lists share less
  // storage but must still be equal. The edit above puts 0.25 there and must be noticed from both
  // sides.
  Value same = list.set(1234, Value::array({Value(1234), Value(617.0)}));
  EXPECT_TRUE(list == rebuilt);
  EXPECT_FALSE(list == edited);
  EXPECT_FALSE(edited == list);
  EXPECT_TRUE(list == same);
  EXPECT_FALSE(Value::array(std::vector<Value>(items.begin(), items.end() - 1)) == list);
}

}  // namespace
}  // namespace qm::json
