// The timeline's arithmetic: ruler ticks and their labels, the frame under a
// pointer, pixel drags turned into frames, layer bar moves and trims with
// their clamps, and the zoom, scroll and overview range of the track area.
// Everything the timeline draws or edits from a pointer position goes
// through here, so that the page only measures and places.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qm::model::timeline {

// The ruler's label area: the track width the ticks use is the track width
// minus this.
constexpr double kRulerInset = 28;

// Frames between ruler ticks for `duration` frames drawn over `width` pixels:
// about one tick per 75 pixels, on a 1-2-5 ladder.
double tickStep(double duration, double width);

struct Tick {
  double frame = 0;
  std::string label;  // "ss:ff"
};
// Multiples of the step from 0 to duration, for a track `trackWidth` wide.
std::vector<Tick> rulerTicks(double duration, double trackWidth, double fps);
// Seconds and frame within the second, each at least two digits.
std::string tickLabel(double frame, double fps);

// The relative frame under x on a track starting at `left`: rounded and
// clamped to 0..duration - 1.
int frameAt(double x, double left, double width, int duration);

// A horizontal pointer distance in whole frames.
double framesFor(double dx, double trackWidth, double duration);

struct FrameRange {
  double ip = 0, op = 0;
};
enum class BarDrag { Move, TrimStart, TrimEnd };
// The layer's range after dragging its bar (or one end) by `delta` frames
// from where it was when the drag began. The bounds stay ordered for layers
// longer than their composition or lying outside it, and a trim never makes
// the range empty.
FrameRange dragBar(BarDrag mode, FrameRange origin, FrameRange comp, double delta);

// `[` and `]`: the layer moved so that it starts at the playhead, or ends
// with it (op = playhead + 1), keeping its length and staying inside the
// composition.
FrameRange placeAtPlayhead(FrameRange layer, FrameRange comp, double playhead, bool atEnd);
// The same keys with Alt: trims `ip` to the playhead or `op` to the
// playhead + 1; none when the range would be empty.
std::optional<FrameRange> trimAtPlayhead(FrameRange layer, double playhead, bool atEnd);
// The part of `delta` every layer can move by without leaving the composition.
double nudgeDelta(const std::vector<FrameRange>& layers, FrameRange comp, double delta);

struct View {
  double zoom = 1, scroll = 0;
};
// Clamped to 1..8.
double clampZoom(double zoom);
// The view after changing the zoom: the playhead keeps its screen position
// when it was visible, else the centre of the view stays.
View zoomTo(View old, double zoom, double baseWidth, double playheadFraction);

struct Span {
  double start = 0, end = 1;
};
// The visible part of the whole as fractions: [start, start + 1/zoom].
Span overview(View view, double baseWidth);
// The view showing a span chosen on the overview strip (at least 1/8 wide).
View fromOverview(Span span, double baseWidth);

}  // namespace qm::model::timeline
