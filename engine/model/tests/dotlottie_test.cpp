/*
 * Exercises the .lottie package code in both directions. On import, asset image references are
 * matched to package entries, inlined as data URIs, and the animations are filtered and named; on
 * export, documents are laid out as a manifest, animation files and extracted images. Inputs are
 * JSON literals read by J, and many results are compared as serialized text, so the order of keys
 * is part of what is checked. No state passes from one test to another.
 */
#include "engine/model/dotlottie.h"

#include "engine/model/acceptance.h"
#include "engine/model/tests/model_test_support.h"

namespace qm::model {
namespace {

using testing::J;

class DotLottie : public testing::EnglishCatalogue {};

// The "%s" is a plain marker that docNamed replaces; this is never used as a printf format.
const char* kDoc = R"({"fr":30,"op":60,"w":100,"h":100,"layers":[],"nm":"%s"})";

// Replaces the marker, two characters long, with the name. The name goes in unescaped, so it must
// already be valid inside a JSON string.
Value docNamed(const std::string& name) {
  std::string text = kDoc;
  text.replace(text.find("%s"), 2, name);
  return J(text.c_str());
}

// Asset references are loose: they may start with "./" or "/", differ in case, or leave the folder
// out. The entry is reported in the package's own spelling, backslash included, so that it can be
// looked up again.
TEST_F(DotLottie, MatchesImagesByExactThenFoldedName) {
  Value doc = J(R"({"assets":[
    {"id":"a","u":"images/","p":"Pic.PNG"},
    {"id":"b","u":"","p":"./images/x.jpg"},
    {"id":"c","u":"images/","p":"data:image/png;base64,AA=="},
    {"id":"d","p":"missing.png"},
    {"id":"e","u":"","p":"images/logo.svg"},
    {"id":"f","p":"Shot.webp"},
    {"id":"comp","layers":[]}]})");
  // The order matters: "images/pic.png" stands before "images/Pic.png", so the later
  // exact-spelling check can only pass if an exact match beats an earlier one that ignores case.
  std::vector<std::string> entries = {"images/pic.png",  "images/Pic.PNG.bak", "images\\x.jpg",
                                      "images/logo.svg", "images/shot.WEBP",   "images/Pic.png"};
  struct Want {
    std::size_t asset;
    const char* entry;
    const char* mime;
  };
  // The number is the index into "assets", so the gaps carry meaning: 2 is already a data URI, 3
  // has no entry and 6 is a composition. Asset 5 has no "u" at all and is still found under
  // images/, with its type taken from the extension whatever its case.
  std::vector<Want> want = {{0, "images/pic.png", "image/png"},
                            {1, "images\\x.jpg", "image/jpeg"},
                            {4, "images/logo.svg", "image/svg+xml"},
                            {5, "images/shot.WEBP", "image/webp"}};
  std::vector<PackageImageMatch> got = matchPackageImages(doc, entries);
  // Stops here on a wrong count, since the loop indexes both lists by the same number.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].asset, want[i].asset) << i;
    EXPECT_EQ(got[i].entry, want[i].entry) << i;
    EXPECT_EQ(got[i].mime, want[i].mime) << i;
  }
  // An exact spelling wins over an earlier entry that only matches ignoring case.
  EXPECT_EQ(
      matchPackageImages(J(R"({"assets":[{"u":"images/","p":"Pic.png"}]})"), entries)[0].entry,
      "images/Pic.png");
  // The newer layout: images in i/, referred to from "/i/".
  std::vector<std::string> v2 = {"a/main.json", "i/Logo.svg", "i/dot.png"};
  // "/i/" matches entries under "i/" despite the leading slash, and a bare "dot.png" with an empty
  // folder is also looked up in "i/".
  std::vector<PackageImageMatch> newer = matchPackageImages(
      J(R"({"assets":[{"u":"/i/","p":"logo.svg"},{"u":"","p":"dot.png"}]})"), v2);
  ASSERT_EQ(newer.size(), 2u);
  EXPECT_EQ(newer[0].entry, "i/Logo.svg");
  EXPECT_EQ(newer[0].mime, "image/svg+xml");
  EXPECT_EQ(newer[1].entry, "i/dot.png");
}

TEST_F(DotLottie, InlinesMatchedImages) {
  Value doc = J(R"({"assets":[{"id":"a","u":"images/","p":"a.png","e":0},{"id":"b"}]})");
  // The match for asset 7 points past the two assets and must be ignored rather than grow the
  // list.
  Value out = inlinePackageImages(doc, {{0, "data:image/png;base64,AA=="}, {7, "x"}});
  // Inlining also clears "u" and sets "e" to 1, because a folder prefix would spoil a data URI.
  // Asset b has no match and keeps its exact form.
  EXPECT_EQ(json::write(out["assets"]),
            R"([{"id":"a","u":"","p":"data:image/png;base64,AA==","e":1},{"id":"b"}])");
}

TEST_F(DotLottie, NamesImportedAnimationsOneWay) {
  struct Case {
    const char* name;
    const char* file;
    std::size_t position, count;
    const char* want;
  };
  // An empty, blank or "Untitled animation" name counts as no name, and the file's stem is used.
  // The position, counted from 1, is added only when there are several animations. A stem that is
  // blank too gives "Animation". In "a.lottie.zip" nothing is stripped, because .zip is not a
  // known ending.
  std::vector<Case> cases = {
      {"Intro", "clip.lottie", 1, 3, "Intro"},
      {"", "clip.lottie", 1, 3, "clip 1"},
      {"Untitled animation", "clip.lottie", 3, 3, "clip 3"},
      {"", "Clip.LOTTIE", 1, 1, "Clip"},
      {"  ", " .lottie", 1, 1, "Animation"},
      {"", "logo.json", 1, 1, "logo"},
      {"", "Photo.JPEG", 1, 1, "Photo"},
      {"", "icon.svg", 1, 1, "icon"},
      {"", "a.lottie.zip", 2, 2, "a.lottie.zip 2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(importedProjectName(Value(c.name), c.file, c.position, c.count), c.want) << c.name;
  // A missing name, not just an empty string, must also fall back to the file's stem.
  EXPECT_EQ(importedProjectName(Value(), "x.lottie", 1, 1), "x");
}

TEST_F(DotLottie, MakesAProjectOfAnImage) {
  // The fractional width shows where rounding applies: the composition becomes 320 wide while the
  // asset keeps 320.4. The layer is centred on the rounded size, 320 / 2 = 160 and 200 / 2 = 100.
  Value p = imageProject(
      J(R"({"dataUrl":"data:image/png;base64,AA==","width":320.4,"height":200})"), "sunset.png");
  EXPECT_TRUE(isLottieProject(p));
  EXPECT_EQ(p["w"].as_number(), 320);
  EXPECT_EQ(p["h"].as_number(), 200);
  EXPECT_EQ(p["nm"].as_string(), "sunset");
  EXPECT_EQ(
      json::write(p["assets"]),
      R"([{"id":"image_0","w":320.4,"h":200,"u":"","p":"data:image/png;base64,AA==","e":1,"nm":"sunset.png"}])");
  ASSERT_EQ(p["layers"].size(), 1u);
  EXPECT_EQ(p["layers"][0]["refId"].as_string(), "image_0");
  EXPECT_EQ(p["layers"][0]["nm"].as_string(), "sunset");
  EXPECT_EQ(json::write(p["layers"][0]["ks"]["p"]["k"]), "[160,100,0]");
}

TEST_F(DotLottie, ImportsPackagesWithNamesAndNotice) {
  Value expression = J(
      R"({"fr":30,"op":60,"w":100,"h":100,"layers":[{"ty":4,"ind":1,"ks":{"o":{"a":0,"k":100,"x":"time"}},"ddd":1}]})");
  // The second document has a "layers" that is no array, so it is dropped. Numbering runs over the
  // survivors, which makes the third input "clip 2".
  PackageImport r = importPackageAnimations(
      {docNamed(""), J(R"({"layers":"no"})"), docNamed("Untitled animation"), expression},
      "clip.lottie");
  ASSERT_EQ(r.projects.size(), 3u);
  EXPECT_EQ(r.projects[0]["nm"].as_string(), "clip 1");
  EXPECT_EQ(r.projects[1]["nm"].as_string(), "clip 2");
  EXPECT_EQ(r.projects[2]["nm"].as_string(), "clip 3");
  // The notice gathers features from the imported documents: the "x" on the opacity gives
  // Expressions and "ddd":1 gives 3D layer.
  EXPECT_EQ(r.notice,
            "Imported 3 animations from .lottie; contains Expressions、3D layer, not directly "
            "editable yet");
  // With a single animation the notice names the file instead of a count.
  PackageImport one = importPackageAnimations({docNamed("Logo")}, "logo.lottie");
  EXPECT_EQ(one.notice, "Imported logo.lottie");
  EXPECT_TRUE(importPackageAnimations({J("[]")}, "x.lottie").projects.empty());
}

TEST_F(DotLottie, LaysOutPackagesWithExtractedImages) {
  Value animations = J(R"([
    {"id":"main/../x","document":{"fr":30,"op":60,"w":100,"h":100,"layers":[{"ty":2,"ind":1,"refId":"img 1","locked":true}],
     "assets":[{"id":"img 1","p":"data:image/png;base64,AAAA","u":"","e":1},
               {"id":"img_1","p":"data:image/png;base64,BBBB","u":"","e":1},
               {"id":"vec","p":"data:image/svg+xml;base64,PHN2Zy8+","e":1},
               {"id":"odd","p":"data:image/x-odd;base64,CCCC","e":1},
               {"id":"bad","p":"data:image/png;base64,/InvalidImageBits","e":1},
               {"id":5,"p":"data:image/jpeg;base64,DDDD","e":1},
               {"id":"ext","u":"images/","p":"ext.png","e":0},
               {"id":"ext","p":"data:image/png;base64,EEEE","e":1}]}},
    {"id":"main/../x","document":{"fr":30,"op":60,"w":100,"h":100,"layers":[],
     "assets":[{"id":"img 1","p":"data:image/png;base64,AAAA","e":1}]}}])");
  // Ids become file names: each of the four characters in "/../" turns into an underscore, and a
  // name already taken gets a number. "img 1" thus becomes img_1, and the real "img_1" becomes
  // img_1_2. The numeric id 5 falls back to "image".
  std::vector<PackageFile> files = packageFiles(animations);
  std::vector<std::string> paths;
  for (const PackageFile& f : files) paths.push_back(f.path);
  // The manifest comes first, then the animations, then the images. The embedded "ext" image
  // becomes ext_2.png because an external asset already refers to images/ext.png.
  EXPECT_EQ(paths, (std::vector<std::string>{"manifest.json", "animations/main____x.json",
                                             "animations/main____x_2.json", "images/img_1.png",
                                             "images/img_1_2.png", "images/vec.svg",
                                             "images/image.jpg", "images/ext_2.png"}));
  EXPECT_EQ(
      files[0].text,
      R"({"version":"1.0","generator":"QuillMote","animations":[{"id":"main____x"},{"id":"main____x_2"}]})");
  Value first = J(files[1].text.c_str());
  // The "odd" and "bad" assets stay inline, as no image file is made for them. Existing keys are
  // rewritten in place and a missing "u" is added at the end, which is why the key order differs
  // between assets.
  EXPECT_EQ(
      json::write(first["assets"]),
      R"([{"id":"img 1","p":"img_1.png","u":"images/","e":0},{"id":"img_1","p":"img_1_2.png","u":"images/","e":0},{"id":"vec","p":"vec.svg","e":0,"u":"images/"},{"id":"odd","p":"data:image/x-odd;base64,CCCC","e":1},{"id":"bad","p":"data:image/png;base64,/InvalidImageBits","e":1},{"id":5,"p":"image.jpg","e":0,"u":"images/"},{"id":"ext","u":"images/","p":"ext.png","e":0},{"id":"ext","p":"ext_2.png","e":0,"u":"images/"}])");
  // The "locked" flag is dropped from the exported layer.
  EXPECT_FALSE(first["layers"][0].contains("locked"));
  EXPECT_EQ(files[1].text.substr(0, 4), "{\n  ");
  // The second animation's identical image shares the first one's file.
  EXPECT_EQ(J(files[2].text.c_str())["assets"][0]["p"].as_string(), "img_1.png");
  // The payload is kept as base64 without its data URI prefix. PNG data is marked as stored, since
  // it is already compressed.
  EXPECT_EQ(files[3].base64, "AAAA");
  EXPECT_TRUE(files[3].stored);
  EXPECT_FALSE(files[5].stored);  // SVG text compresses
  // An animation without an id is named by its position, counted from 1.
  EXPECT_EQ(packageFiles(J(R"([{"document":{"layers":[]}}])"))[1].path,
            "animations/animation_1.json");
}

}  // namespace
}  // namespace qm::model
