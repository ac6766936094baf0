// Rendered exports: the frame list, the output box, the H.264 level and the layers an export
// of the selection keeps.
#include "engine/model/export_plan.h"

#include <gtest/gtest.h>

#include "engine/model/tests/model_test_support.h"

namespace qm::model {
namespace {

using testing::J;

// Both ends of the range count, so 0 to 29 is 30 frames, or one second at 30 fps. The export takes
// duration times rate frames, each source / fps after the last: at 60 fps the step is 0.5, and the
// 60th frame is 59 * 0.5 = 29.5.
TEST(ExportFrames, FollowTheRangeRateAndSource) {
  struct Case {
    const char* what;
    double from, to, fps, source;
    std::size_t count;
    // The expected second frame fixes the step, and the last one shows that no error adds up and
    // the range is not passed.
    double second, last;
  };
  const Case cases[] = {
      {"30 frames at 30 exported at 60 give 60, every second a half frame", 0, 29, 60, 30, 60, 0.5,
       29.5},
      {"15 fps from a 60 fps source takes every fourth frame", 0, 59, 15, 60, 15, 4, 56},
      {"the range may run backwards", 59, 0, 15, 60, 15, 4, 56},
      {"a one-frame range gives one frame", 12, 12, 30, 30, 1, 12, 12},
      {"the rate is clamped to 60", 0, 9, 500, 10, 60, 1.0 / 6, 9 + 5.0 / 6},
      {"the rate is clamped to 1", 0, 29, 0, 30, 1, 0, 0},
      {"a source rate below 1 counts as 1", 0, 1, 2, 0, 4, 0.5, 1.5},
  };
  for (const Case& c : cases) {
    auto frames = exportFrames(c.from, c.to, c.fps, c.source);
    ASSERT_EQ(frames.size(), c.count) << c.what;
    // Frames run upwards from the lower end even when the range is given backwards.
    EXPECT_DOUBLE_EQ(frames.front(), std::min(c.from, c.to)) << c.what;
    // A single frame has no second one to look at.
    if (c.count > 1) EXPECT_NEAR(frames[1], c.second, 1e-9) << c.what;
    EXPECT_NEAR(frames.back(), c.last, 1e-9) << c.what;
  }
}

// The output sides are first made even, then the composition is scaled to fit and centred. For
// 100x50 in 151x75 the output is 150x74, the scale is 74 / 50 = 1.48, the picture is 148x74, and
// the gap of 2 leaves 1 on the left.
TEST(ExportFrameBox, IsEvenFittedAndCentred) {
  struct Case {
    const char* what;
    double compW, compH, w, h;
    ExportFrameBox box;
  };
  const Case cases[] = {
      {"512x384 at 301x301: 300x300 with 300x225 drawn 37 below the top",
       512,
       384,
       301,
       301,
       {300, 300, 300, 225, 0, 37}},
      {"the same aspect fills the output", 512, 512, 1024, 1024, {1024, 1024, 1024, 1024, 0, 0}},
      {"odd sides are made even", 100, 50, 151, 75, {150, 74, 148, 74, 1, 0}},
      {"at least 2 x 2", 10, 10, 1, 0, {2, 2, 2, 2, 0, 0}},
      {"a tall composition in a wide frame is centred across",
       100,
       200,
       400,
       200,
       {400, 200, 100, 200, 150, 0}},
  };
  for (const Case& c : cases) {
    ExportFrameBox b = fitExportFrame(c.compW, c.compH, c.w, c.h);
    EXPECT_EQ(b.width, c.box.width) << c.what;
    EXPECT_EQ(b.height, c.box.height) << c.what;
    EXPECT_EQ(b.drawWidth, c.box.drawWidth) << c.what;
    EXPECT_EQ(b.drawHeight, c.box.drawHeight) << c.what;
    EXPECT_EQ(b.left, c.box.left) << c.what;
    EXPECT_EQ(b.top, c.box.top) << c.what;
  }
  // Scaling a side rounds but does not make it even: 375 * 0.75 = 281.25 gives 281. Evenness is
  // left to fitExportFrame.
  EXPECT_EQ(scaledExportSide(512, 3), 1536);
  EXPECT_EQ(scaledExportSide(375, 0.75), 281);
  EXPECT_EQ(scaledExportSide(3, 0.5), 2);
}

TEST(H264, LevelFollowsSizeAndRateAndBitrateIsClamped) {
  // The last two digits of the codec string are the level times ten in hexadecimal: 28 is 40, or
  // level 4.0, and 2A is 42, or level 4.2.
  struct Case {
    int w, h;
    double fps;
    const char* codec;
  };
  const Case cases[] = {
      {512, 512, 30, "avc1.640028"},   {1920, 1080, 30, "avc1.640028"},
      {1920, 1080, 60, "avc1.64002A"}, {1536, 1536, 30, "avc1.640032"},
      {1536, 1536, 60, "avc1.640032"}, {3840, 2160, 30, "avc1.640033"},
      {3840, 2160, 60, "avc1.640034"}, {2, 2, 1, "avc1.640028"},
      {4112, 128, 30, "avc1.64002A"},  // 257 macroblocks across is more than 4.0 allows a side
  };
  for (const Case& c : cases)
    EXPECT_EQ(h264CodecFor(c.w, c.h, c.fps), c.codec) << c.w << "x" << c.h << "@" << c.fps;
  // The bitrate is 0.15 bits per pixel, held between 2 and 12 million. 1280 * 720 * 30 * 0.15 is
  // 4,147,200 and passes unchanged; 512x512 would give about 1.18 million and is raised, and 1080p
  // at 60 would give about 18.7 million and is cut.
  EXPECT_EQ(h264Bitrate(512, 512, 30), 2'000'000);
  EXPECT_EQ(h264Bitrate(1280, 720, 30), 4'147'200);
  EXPECT_EQ(h264Bitrate(1920, 1080, 60), 12'000'000);
}

// Writes the layers in order as ids, with "h" after a hidden one. Each entry ends in a space, so
// the expected strings do too.
std::string layerIds(const Value& comp) {
  std::string out;
  for (const Value& l : comp["layers"].items()) {
    out += std::to_string(static_cast<long long>(l["ind"].as_number()));
    if (l.find("hd") && l["hd"].as_bool()) out += "h";
    out += " ";
  }
  return out;
}

TEST(SelectionExport, KeepsDescendantsMatteSourcesAndHiddenAncestors) {
  // 1 is a matte source used implicitly by 2; 4 uses 6 through tp; 3 is a null parenting 4,
  // 5 a child of 4; 7 is unrelated.
  Value comp = J(R"({"w":100,"h":100,"layers":[
    {"ind":1,"ty":4,"td":1},
    {"ind":2,"ty":4,"tt":1},
    {"ind":3,"ty":3},
    {"ind":4,"ty":4,"parent":3,"tt":1,"tp":6},
    {"ind":5,"ty":4,"parent":4},
    {"ind":6,"ty":4,"td":1},
    {"ind":7,"ty":4}]})");
  struct Case {
    std::vector<LayerId> ids;
    const char* layers;
  };
  // Selecting 4 brings its child 5, its matte source 6 and its parent 3, the last one hidden
  // because it only supplies a transform. Selecting 5 needs 4 only as such an ancestor, so the
  // matte source 6 is left out. Layers keep their composition order, whatever the order of ids. An
  // unknown id or an empty selection keeps the whole composition.
  const Case cases[] = {
      {{2}, "1 2 "},      {{4}, "3h 4 5 6 "},       {{5}, "3h 4h 5 "},      {{7}, "7 "},
      {{7, 2}, "1 2 7 "}, {{99}, "1 2 3 4 5 6 7 "}, {{}, "1 2 3 4 5 6 7 "},
  };
  for (const Case& c : cases) {
    Value out = selectionExportComposition(comp, c.ids);
    // The empty selection is reported as -1, since it has no first id to read.
    EXPECT_EQ(layerIds(out), c.layers) << (c.ids.empty() ? -1 : c.ids[0]);
    EXPECT_EQ(out["w"].as_number(), 100);
  }
}

}  // namespace
}  // namespace qm::model
