// The GIF worker's quantizer module: the pixel functions of engine/image over a buffer the
// worker fills. Single-threaded: the web view has no shared memory, so each worker has its own.
#include <cstdlib>
#include <vector>

#include "engine/image/quantize.h"

namespace {
std::vector<qm::image::Rgb> palette;
}

extern "C" {

void* qm_q_alloc(std::size_t bytes) { return std::malloc(bytes); }
void qm_q_free(void* p) { std::free(p); }

// Prepares `pixels` RGBA pixels in place, chooses a palette of at most `maxColors` and writes
// one index a pixel into `indices`. Returns the palette size; qm_q_palette reads it.
int qm_q_indexed(std::uint8_t* rgba, std::size_t pixels, int maxColors, int transparent,
                 unsigned backgroundRgb, std::uint8_t* indices) {
  const qm::image::Rgb background{static_cast<std::uint8_t>(backgroundRgb >> 16),
                                  static_cast<std::uint8_t>(backgroundRgb >> 8),
                                  static_cast<std::uint8_t>(backgroundRgb)};
  qm::image::prepareGifPixels(rgba, pixels, transparent != 0, background);
  palette = qm::image::quantize(rgba, pixels, maxColors);
  qm::image::mapToPalette(rgba, pixels, palette, transparent != 0, indices);
  return static_cast<int>(palette.size());
}

// The last palette as RGB bytes.
const std::uint8_t* qm_q_palette() { return reinterpret_cast<const std::uint8_t*>(palette.data()); }
}
