// The arithmetic of rendered exports: which frames are rendered, how large the output is and
// where the animation sits in it, which H.264 level a video needs, and which layers an export
// of the selection keeps.
#pragma once

#include <string>
#include <vector>

#include "engine/model/layers.h"

namespace qm::model {

// An output frame and where the animation is drawn in it (pixels, from the top left).
struct ExportFrameBox {
  int width = 2, height = 2;
  int drawWidth = 1, drawHeight = 1;
  int left = 0, top = 0;
};

// A size choice of the dialog: a factor of the composition size, at least 2 pixels a side.
int scaledExportSide(double side, double scale);

// The output made even (at least 2 x 2) with the composition fitted in: when the aspect
// ratios differ by more than 1e-4, the largest size that fits, centred (offsets floored);
// otherwise the whole output.
ExportFrameBox fitExportFrame(double compWidth, double compHeight, double width, double height);

// The frame rate an export uses: clamped to 1..60 (30 when not a number).
double exportFps(double fps);

// The frames rendered for the range from..to (either order, both included) at `fps`, from a
// source running at `sourceRate` frames a second: count = max(1, round(max(1, b - a + 1) x
// fps / r)) with r = max(1, sourceRate), frame i = a + i x r / fps (fractions interpolate).
std::vector<double> exportFrames(double from, double to, double fps, double sourceRate);

// The H.264 High profile codec string ("avc1.6400" and the level in hex) for the lowest level,
// from 4.0 up, whose frame size and macroblock rate hold `width` x `height` at `fps`.
std::string h264CodecFor(int width, int height, double fps);
// The bit rate: width x height x fps x 0.15, within 2 to 12 Mbit/s.
double h264Bitrate(int width, int height, double fps);

// The composition reduced to the selected layers with their descendants and the matte sources
// they use (so mattes still apply), plus the ancestors of those outside the selection kept
// hidden (so parent transforms still apply). The whole composition when no id names a layer.
Value selectionExportComposition(const Value& comp, const std::vector<LayerId>& ids);

}  // namespace qm::model
