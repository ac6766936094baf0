/*
 * Works out the numbers of a rendered export and cuts a composition down to a selection. Sizes,
 * frame times, codec level and bit rate are pure arithmetic, and those that depend on the frame
 * rate pass it through the same clamp, so they agree on it. The selection is grown in steps,
 * descendants first, then matte sources, then hidden ancestors, and each step builds on the set
 * the one before it left.
 */
#include "engine/model/export_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "engine/model/mattes.h"

namespace qm::model {

int scaledExportSide(double side, double scale) {
  return std::max(2, static_cast<int>(std::lround(side * scale)));
}

ExportFrameBox fitExportFrame(double compWidth, double compHeight, double width, double height) {
  ExportFrameBox box;
  auto even = [](double v) {
    // The fraction goes first, then an odd pixel: 1081.7 becomes 1081, then 1080. A non-finite
    // size gives 2.
    long long n = std::isfinite(v) ? static_cast<long long>(std::floor(v)) : 2;
    return static_cast<int>(std::max<long long>(2, n - n % 2));
  };
  box.width = even(width);
  box.height = even(height);
  box.drawWidth = box.width;
  box.drawHeight = box.height;
  // Written as a negation so that a NaN side also ends here, with the drawing filling the output.
  if (!(compWidth > 0) || !(compHeight > 0)) return box;
  const double compAspect = compWidth / compHeight;
  const double outAspect = static_cast<double>(box.width) / box.height;
  if (std::abs(compAspect - outAspect) <= 1e-4) return box;
  // The smaller ratio keeps both sides inside. A 1920 x 1080 composition in 1080 x 1080 has scale
  // 0.5625, is drawn 1080 x 608 and starts 236 pixels down.
  const double scale = std::min(box.width / compWidth, box.height / compHeight);
  box.drawWidth = std::max(1, static_cast<int>(std::lround(compWidth * scale)));
  box.drawHeight = std::max(1, static_cast<int>(std::lround(compHeight * scale)));
  box.left = static_cast<int>(std::floor((box.width - box.drawWidth) / 2.0));
  box.top = static_cast<int>(std::floor((box.height - box.drawHeight) / 2.0));
  return box;
}

double exportFps(double fps) { return std::isfinite(fps) ? std::clamp(fps, 1.0, 60.0) : 30.0; }

std::vector<double> exportFrames(double from, double to, double fps, double sourceRate) {
  const double a = std::min(from, to), b = std::max(from, to);
  const double rate = exportFps(fps);
  const double source = std::isfinite(sourceRate) ? std::max(1.0, sourceRate) : 1.0;
  // The added 1 counts both end frames. Frames 0 to 59 of a 60 fps source exported at 30 give 30
  // frames: 0, 2, 4 and so on up to 58.
  const long long count = std::max(1LL, std::llround(std::max(1.0, b - a + 1) * rate / source));
  std::vector<double> frames;
  frames.reserve(static_cast<std::size_t>(count));
  for (long long i = 0; i < count; ++i)
    frames.push_back(a + static_cast<double>(i) * source / rate);
  return frames;
}

namespace {
struct H264Level {
  int idc;
  double maxFrameMbs;
  double maxMbsPerSecond;
};
// Frame size and macroblock rate limits of the levels a High profile export may name.
constexpr H264Level kLevels[] = {
    {40, 8192, 245760},   {42, 8704, 522240},    {50, 22080, 589824},   {51, 36864, 983040},
    {52, 36864, 2073600}, {60, 139264, 4177920}, {61, 139264, 8355840}, {62, 139264, 16711680}};
}  // namespace

std::string h264CodecFor(int width, int height, double fps) {
  const double mbWide = std::ceil(width / 16.0), mbHigh = std::ceil(height / 16.0);
  const double frameMbs = mbWide * mbHigh;
  const double rate = exportFps(fps);
  // Stays at the highest listed level when none of them fits.
  int idc = kLevels[std::size(kLevels) - 1].idc;
  for (const H264Level& level : kLevels) {
    // A side may not exceed sqrt(8 x MaxFS) macroblocks either.
    const double side = std::sqrt(8 * level.maxFrameMbs);
    // Levels are listed in ascending order, so the first fit is the lowest. 1920 x 1080 is 120 x
    // 68 = 8160 macroblocks: at 30 fps that is 244800 a second and fits level 40, written as hex
    // 28, while 60 fps needs 42.
    if (frameMbs <= level.maxFrameMbs && frameMbs * rate <= level.maxMbsPerSecond &&
        mbWide <= side && mbHigh <= side) {
      idc = level.idc;
      break;
    }
  }
  char text[16];
  std::snprintf(text, sizeof text, "avc1.6400%02X", idc);
  return text;
}

double h264Bitrate(int width, int height, double fps) {
  const double bits = std::round(static_cast<double>(width) * height * exportFps(fps) * 0.15);
  return std::min(12'000'000.0, std::max(2'000'000.0, bits));
}

Value selectionExportComposition(const Value& comp, const std::vector<LayerId>& ids) {
  const Value& layers = layersOf(comp);
  if (!layers.is_array()) return comp;
  std::vector<LayerId> chosen = withDescendants(layers, ids);
  if (chosen.empty()) return comp;
  std::set<LayerId> kept(chosen.begin(), chosen.end());
  // Matte sources the kept layers use, and theirs in turn (a source may itself be matted).
  for (bool grew = true; grew;) {
    // Passes repeat until one adds nothing, because a new source may sit at an index already
    // passed. The set only grows and is bounded by the layers, so this ends.
    grew = false;
    for (std::size_t i = 0; i < layers.size(); ++i) {
      auto id = layerIdOf(layers[i]);
      if (!id || !kept.count(*id)) continue;
      auto source = matteSourceIndex(layers, i);
      if (!source) continue;
      auto sourceId = layerIdOf(layers[*source]);
      if (sourceId && kept.insert(*sourceId).second) grew = true;
    }
  }
  // Ancestors outside the kept set: present but hidden, so their transforms still apply.
  std::set<LayerId> hidden;
  for (LayerId id : std::vector<LayerId>(kept.begin(), kept.end())) {
    // Remembers the ids on this climb, so that parents forming a loop stop it.
    std::set<LayerId> seen{id};
    const Value* layer = findLayer(layers, id);
    while (layer) {
      auto parent = parentOf(*layer);
      if (!parent || !seen.insert(*parent).second) break;
      layer = findLayer(layers, *parent);
      // The climb continues through kept ancestors too, as a hidden one may be needed further up.
      if (layer && !kept.count(*parent)) hidden.insert(*parent);
    }
  }
  json::ArrayBuilder out;
  // Walking the original list keeps the stacking order. Layers without an id are left out.
  for (const Value& layer : layers.items()) {
    auto id = layerIdOf(layer);
    if (!id) continue;
    if (kept.count(*id))
      out.push(layer);
    else if (hidden.count(*id))
      out.push(layer.set("hd", Value(true)));
  }
  return comp.set("layers", out.build());
}

}  // namespace qm::model
