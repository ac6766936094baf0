// Field specs: the schema a spec publishes and what its reader accepts must agree;
// and the image store's content hash.
#include "engine/core/fields.h"

#include <gtest/gtest.h>

#include "engine/core/image_store.h"
#include "engine/core/tests/store_test_support.h"

namespace qm::core::testing {
namespace {

// An empty result means the input was accepted, so one table can hold both good and bad inputs.
std::string readError(const FieldSpec& spec, std::string_view raw) {
  Value out;
  auto e = spec.readInput(J(raw), out);
  return e ? e->message : "";
}

TEST(Fields, ObjectSchemaListsRequiredFieldsInOrderAndRefusesUnknownKeys) {
  // Wrapping a field in optional keeps it out of "required" but changes nothing in its own schema.
  FieldSpec spec = field::object(
      {{"name", field::string("Display name.", 140)},
       {"count", field::optional(field::integer("How many.", 1, 10))},
       {"color", field::string("Solid RGB color as #RRGGBB.", 7, "^#[0-9a-fA-F]{6}$")}});
  // Strings publish minLength 1 although the specs name only a maximum, matching the reader's
  // refusal of empty text.
  EXPECT_EQ(
      compact(spec.schema()),
      R"({"type":"object","properties":{"name":{"type":"string","description":"Display name.","minLength":1,"maxLength":140},)"
      R"("count":{"type":"integer","description":"How many.","minimum":1,"maximum":10},)"
      R"("color":{"type":"string","description":"Solid RGB color as #RRGGBB.","minLength":1,"maxLength":7,"pattern":"^#[0-9a-fA-F]{6}$"}},)"
      R"("required":["name","color"],"additionalProperties":false})");
  // Unknown keys are reported before missing ones, and the first in input order wins: "colour" is
  // named, not "zzz" or the absent "color". A missing required string gets the same message as one
  // of the wrong length. An explicit null does not count as leaving an optional field out.
  struct Case {
    const char* input;
    const char* error;
  } cases[] = {
      {R"({"name": "A", "color": "#a0B1c2"})", ""},
      {R"({"name": "A", "color": "#a0B1c2", "count": 3})", ""},
      {R"([])", "input must be an object."},
      {R"({"name": "A", "colour": "#000000", "zzz": 1})",
       "input.colour is not a supported parameter."},
      {R"({"color": "#000000"})", "input.name must contain 1\u2013140 characters."},
      {R"({"name": "A", "color": "#00000g"})", "input.color must match ^#[0-9a-fA-F]{6}$."},
      {R"({"name": "A", "color": "#000000", "count": 2.5})",
       "input.count must be an integer between 1 and 10."},
      {R"({"name": "A", "color": "#000000", "count": null})",
       "input.count must be an integer between 1 and 10."},
  };
  for (const Case& c : cases) EXPECT_EQ(readError(spec, c.input), c.error) << c.input;
}

TEST(Fields, ArraysReadEachItemAtItsPathAndStringsCountCharacters) {
  // The outer limits are one to two items, and each item is an object with its own bounded number.
  FieldSpec keys =
      field::array("Keys.", field::object({{"frame", field::number("Frame.", 0, 0.1)}}), 1, 2);
  EXPECT_EQ(readError(keys, "[]"), "input must be an array of 1\u20132 items.");
  // The path names the second item by its zero-based index and then the member, so the caller can
  // find the bad value.
  EXPECT_EQ(readError(keys, R"([{"frame": 0}, {"frame": 0.2}])"),
            "input[1].frame must be a number between 0 and 0.1.");
  FieldSpec shortText = field::string("Two.", 2);
  EXPECT_EQ(readError(shortText, R"("é中")"), "");  // two characters, five UTF-8 bytes
  EXPECT_EQ(readError(shortText, R"("😀a")"), "");   // one character beyond the BMP counts once
  EXPECT_NE(readError(shortText, R"("😀ab")"), "");
  EXPECT_EQ(readError(field::enumeration("E.", {"a", "b"}), R"("c")"),
            "input must be one of a, b.");
}

TEST(Fields, StringsOfWhiteSpaceAloneAreEmpty) {
  FieldSpec name = field::string("Name.", 10);
  const char* blank[] = {R"(" ")", R"("\t\r\n\f\u000b")", R"("\u00a0\u2003")",
                         R"("\u2028\u2029\u202f\u205f")", R"("\u3000\ufeff\u1680")"};
  for (const char* raw : blank)
    EXPECT_EQ(readError(name, raw), "input must contain 1\u201310 characters.") << raw;
  // Other format characters and a letter between spaces are text.
  EXPECT_EQ(readError(name, R"("\u200b")"), "");
  // One visible character is enough, and the spaces around it do not make the text blank.
  EXPECT_EQ(readError(name, R"("\u00a0x\u00a0")"), "");
}

TEST(Fields, ReadValuesListMembersInDeclarationOrderAndKeepAnInputAlreadyInIt) {
  // Equal limits of 2 and 2 make this a fixed pair. The same spec serves as a plain member and as
  // the item of a list.
  FieldSpec point = field::array("A pair.", field::number("A coordinate.", -10, 10), 2, 2);
  FieldSpec spec = field::object({{"name", field::string("Display name.", 140)},
                                  {"count", field::optional(field::integer("How many.", 1, 10))},
                                  {"at", field::optional(point)},
                                  {"list", field::optional(field::array("Pairs.", point, 0, 9))}});
  // The first two rows are already in declaration order, the second with optional members left
  // out. The others are shuffled, so the reader must build a new object for them.
  struct Case {
    const char* input;
    const char* read;
    bool same;  // the read value is the input itself
  } cases[] = {
      {R"({"name":"A","count":2,"at":[1,2]})", R"({"name":"A","count":2,"at":[1,2]})", true},
      {R"({"name":"A","list":[[1,2],[3,4]]})", R"({"name":"A","list":[[1,2],[3,4]]})", true},
      {R"({"at":[1,2],"name":"A"})", R"({"name":"A","at":[1,2]})", false},
      {R"({"count":2,"name":"A"})", R"({"name":"A","count":2})", false},
      {R"({"name":"A","list":[],"count":1})", R"({"name":"A","count":1,"list":[]})", false},
      {R"({"list":[[0,0]],"at":[5,6],"name":"B","count":3})",
       R"({"name":"B","count":3,"at":[5,6],"list":[[0,0]]})", false},
  };
  for (const Case& c : cases) {
    Value raw = J(c.input), out;
    // readInput hands back an error or nothing, so false here means success.
    ASSERT_FALSE(spec.readInput(raw, out)) << c.input;
    EXPECT_EQ(compact(out), c.read) << c.input;
    // Identity is checked as well as content: input already in order must come back as the very
    // same value, and reordered input must not.
    EXPECT_EQ(out.identical(raw), c.same) << c.input;
  }
  // A bad element is reported at its place, after members in either order.
  EXPECT_EQ(readError(spec, R"({"list":[[0,0],[1,20]],"name":"A"})"),
            "input.list[1][1] must be a number between -10 and 10.");
  // The bad coordinate comes first in the text, yet the unknown key is reported, so unsupported
  // names are looked for before any member is read.
  EXPECT_EQ(readError(spec, R"({"at":[1,20],"zzz":1,"name":"A"})"),
            "input.zzz is not a supported parameter.");
}

// The last message is 56 bytes long. With one marker byte and the eight-byte length that makes 65,
// one more than a 64-byte block, so the padding spills into a second block.
TEST(ImageStore, HashesCoverEveryByte) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks' worth, across the padding boundary.
  EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
}  // namespace qm::core::testing
