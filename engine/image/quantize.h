// Indexed colour for GIF frames: preparing RGBA pixels (GIF transparency is all or nothing),
// choosing a palette by median cut over a 5-6-5 colour histogram, and mapping pixels to it.
// The 65,536-cell tables are kept per thread between frames and only their used cells cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm::image {

struct Rgb {
  std::uint8_t r, g, b;
};

// Makes every pixel opaque: with `transparent`, fully transparent pixels keep alpha 0 (they
// become the transparent index) and get the background colour; every other pixel with alpha
// below 255 is blended over the background. Without `transparent` all pixels are blended.
void prepareGifPixels(std::uint8_t* rgba, std::size_t pixels, bool transparent, Rgb background);

// Up to `maxColors` (1..256) palette colours for the pixels whose alpha is not 0.
std::vector<Rgb> quantize(const std::uint8_t* rgba, std::size_t pixels, int maxColors);

// The nearest palette entry of every pixel. With `transparent`, pixels with alpha 0 get index
// 0 and the others their entry plus one (the palette then follows a transparent entry 0).
void mapToPalette(const std::uint8_t* rgba, std::size_t pixels, const std::vector<Rgb>& palette,
                  bool transparent, std::uint8_t* indices);

}  // namespace qm::image
