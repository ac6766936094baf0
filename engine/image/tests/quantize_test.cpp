// GIF colour work: preparation keeps fully transparent pixels apart and blends the rest, the
// palette holds the image's colours within the limit, and mapping finds the nearest entry.
#include "engine/image/quantize.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qm::image {
namespace {

std::vector<std::uint8_t> pixels(std::initializer_list<std::array<int, 4>> list) {
  std::vector<std::uint8_t> out;
  for (const auto& p : list)
    for (int c : p) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

TEST(GifPixels, TransparentStaysApartAndTranslucentBlendsOverTheBackground) {
  struct Case {
    bool transparent;
    std::array<int, 4> in, out;
  };
  const Case cases[] = {
      {true, {10, 20, 30, 0}, {244, 241, 235, 0}},
      {true, {0, 0, 0, 128}, {122, 120, 117, 255}},
      {true, {200, 100, 50, 255}, {200, 100, 50, 255}},
      {false, {10, 20, 30, 0}, {244, 241, 235, 255}},
      {false, {255, 255, 255, 51}, {246, 244, 239, 255}},
  };
  for (const Case& c : cases) {
    auto px = pixels({c.in});
    prepareGifPixels(px.data(), 1, c.transparent, Rgb{0xf4, 0xf1, 0xeb});
    for (int k = 0; k < 4; ++k) EXPECT_EQ(px[k], c.out[k]) << c.transparent << " channel " << k;
  }
}

TEST(Quantize, FewColoursComeBackExactlyAndManyAreLimited) {
  auto few = pixels(
      {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 248, 255}, {255, 0, 0, 255}, {9, 9, 9, 0}});
  auto palette = quantize(few.data(), 5, 256);
  ASSERT_EQ(palette.size(), 3u);  // the transparent pixel is not counted
  std::vector<std::uint8_t> index(5);
  mapToPalette(few.data(), 5, palette, true, index.data());
  EXPECT_EQ(index[4], 0);
  EXPECT_EQ(index[0], index[3]);
  for (int i = 0; i < 3; ++i) {
    const Rgb& entry = palette[index[i] - 1];
    EXPECT_EQ(entry.r, few[i * 4]) << i;
    EXPECT_EQ(entry.g, few[i * 4 + 1]) << i;
    EXPECT_EQ(entry.b, few[i * 4 + 2]) << i;
  }

  // A smooth gradient of 65,536 shades: 255 colours, each pixel within a few levels.
  std::vector<std::uint8_t> ramp;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      ramp.insert(ramp.end(), {std::uint8_t(x), std::uint8_t(y), std::uint8_t((x + y) / 2), 255});
  const std::size_t n = ramp.size() / 4;
  auto limited = quantize(ramp.data(), n, 255);
  EXPECT_EQ(limited.size(), 255u);
  std::vector<std::uint8_t> mapped(n);
  mapToPalette(ramp.data(), n, limited, false, mapped.data());
  double error = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Rgb& e = limited[mapped[i]];
    error += std::abs(e.r - ramp[i * 4]) + std::abs(e.g - ramp[i * 4 + 1]) +
             std::abs(e.b - ramp[i * 4 + 2]);
  }
  EXPECT_LT(error / (3.0 * n), 8.0);
  EXPECT_EQ(quantize(ramp.data(), 0, 256).size(), 1u);
}

}  // namespace
}  // namespace qm::image
