#include "engine/image/quantize.h"

#include <algorithm>
#include <array>

namespace qm::image {

namespace {

inline unsigned key565(const std::uint8_t* p) {
  return (static_cast<unsigned>(p[0] >> 3) << 11) | (static_cast<unsigned>(p[1] >> 2) << 5) |
         static_cast<unsigned>(p[2] >> 3);
}

// One occupied histogram cell: its pixel count and the sums of its pixels' channels.
struct Cell {
  std::uint32_t count;
  std::uint64_t sum[3];
  std::uint8_t mean[3];
};

// A run of cells [begin, end) of the cell list and its channel extents.
struct Box {
  std::size_t begin, end;
  std::uint64_t count;
  int lo[3], hi[3];
  int widest() const {
    int axis = 0;
    for (int c = 1; c < 3; ++c)
      if (hi[c] - lo[c] > hi[axis] - lo[axis]) axis = c;
    return axis;
  }
  // Splitting the box that is both large and populous first keeps the error even.
  double priority() const {
    int axis = widest();
    return end - begin < 2 ? -1.0 : static_cast<double>(hi[axis] - lo[axis]) * count;
  }
};

Box makeBox(const std::vector<Cell>& cells, std::size_t begin, std::size_t end) {
  Box box{begin, end, 0, {255, 255, 255}, {0, 0, 0}};
  for (std::size_t i = begin; i < end; ++i) {
    box.count += cells[i].count;
    for (int c = 0; c < 3; ++c) {
      box.lo[c] = std::min<int>(box.lo[c], cells[i].mean[c]);
      box.hi[c] = std::max<int>(box.hi[c], cells[i].mean[c]);
    }
  }
  return box;
}

}  // namespace

void prepareGifPixels(std::uint8_t* rgba, std::size_t pixels, bool transparent, Rgb background) {
  const int bg[3] = {background.r, background.g, background.b};
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint8_t* p = rgba + i * 4;
    const int a = p[3];
    if (a == 255) continue;
    if (a == 0 && transparent) {
      p[0] = background.r, p[1] = background.g, p[2] = background.b;
      continue;
    }
    for (int c = 0; c < 3; ++c)
      p[c] = static_cast<std::uint8_t>((p[c] * a + bg[c] * (255 - a) + 127) / 255);
    p[3] = 255;
  }
}

std::vector<Rgb> quantize(const std::uint8_t* rgba, std::size_t pixels, int maxColors) {
  maxColors = std::clamp(maxColors, 1, 256);
  // The histogram lives across calls (one frame after another) and only the cells a frame
  // touched are cleared again: zeroing all 65,536 cells every frame costs more than the rest.
  thread_local std::vector<Cell> grid(1 << 16, Cell{0, {0, 0, 0}, {0, 0, 0}});
  thread_local std::vector<std::uint16_t> touched;
  touched.clear();
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = rgba + i * 4;
    if (p[3] == 0) continue;
    const unsigned key = key565(p);
    Cell& cell = grid[key];
    if (cell.count++ == 0) touched.push_back(static_cast<std::uint16_t>(key));
    cell.sum[0] += p[0], cell.sum[1] += p[1], cell.sum[2] += p[2];
  }
  std::vector<Cell> cells;
  cells.reserve(touched.size());
  for (std::uint16_t key : touched) {
    Cell& cell = grid[key];
    for (int c = 0; c < 3; ++c) cell.mean[c] = static_cast<std::uint8_t>(cell.sum[c] / cell.count);
    cells.push_back(cell);
    cell = Cell{0, {0, 0, 0}, {0, 0, 0}};
  }
  if (cells.empty()) return {Rgb{0, 0, 0}};

  std::vector<Box> boxes{makeBox(cells, 0, cells.size())};
  while (static_cast<int>(boxes.size()) < maxColors) {
    auto best = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
      return a.priority() < b.priority();
    });
    if (best->priority() < 0) break;  // every box is a single cell
    const Box box = *best;
    const int axis = box.widest();
    std::sort(cells.begin() + box.begin, cells.begin() + box.end,
              [axis](const Cell& a, const Cell& b) { return a.mean[axis] < b.mean[axis]; });
    // Split at the pixel-weighted median, leaving at least one cell on each side.
    std::uint64_t half = box.count / 2, seen = 0;
    std::size_t split = box.begin + 1;
    for (std::size_t i = box.begin; i < box.end - 1; ++i) {
      seen += cells[i].count;
      split = i + 1;
      if (seen >= half) break;
    }
    *best = makeBox(cells, box.begin, split);
    boxes.push_back(makeBox(cells, split, box.end));
  }

  std::vector<Rgb> palette;
  palette.reserve(boxes.size());
  for (const Box& box : boxes) {
    std::uint64_t sum[3] = {0, 0, 0}, count = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) {
      for (int c = 0; c < 3; ++c) sum[c] += cells[i].sum[c];
      count += cells[i].count;
    }
    palette.push_back({static_cast<std::uint8_t>(sum[0] / count),
                       static_cast<std::uint8_t>(sum[1] / count),
                       static_cast<std::uint8_t>(sum[2] / count)});
  }
  return palette;
}

void mapToPalette(const std::uint8_t* rgba, std::size_t pixels, const std::vector<Rgb>& palette,
                  bool transparent, std::uint8_t* indices) {
  // The nearest entry is searched once per 5-6-5 cell: neighbouring shades share it. The
  // cache lives across calls; only the cells this frame filled are cleared afterwards.
  thread_local std::vector<std::int16_t> cache(1 << 16, -1);
  thread_local std::vector<std::uint16_t> filled;
  filled.clear();
  const int shift = transparent ? 1 : 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = rgba + i * 4;
    if (transparent && p[3] == 0) {
      indices[i] = 0;
      continue;
    }
    const unsigned key = key565(p);
    int best = cache[key];
    if (best < 0) {
      int bestDistance = 1 << 30;
      for (std::size_t k = 0; k < palette.size(); ++k) {
        const int dr = p[0] - palette[k].r, dg = p[1] - palette[k].g, db = p[2] - palette[k].b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) bestDistance = d, best = static_cast<int>(k);
      }
      cache[key] = static_cast<std::int16_t>(best);
      filled.push_back(static_cast<std::uint16_t>(key));
    }
    indices[i] = static_cast<std::uint8_t>(best + shift);
  }
  for (std::uint16_t key : filled) cache[key] = -1;
}

}  // namespace qm::image
