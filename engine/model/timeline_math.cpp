/*
 * Pure functions that turn pixels into frames and back for the timeline, with no state kept
 * between calls. Ranges are half-open, `op` being the frame after the last one, which is where the
 * playhead + 1 comes from. Drags run from framesFor to dragBar or nudgeDelta, and each is measured
 * from the range at the start of the drag. Zoom and scroll travel together in a View, where
 * `scroll` is in pixels of the zoomed track.
 */
#include "engine/model/timeline_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm::model::timeline {

namespace {

constexpr double kTickPixels = 75;
constexpr double kMaxZoom = 8;

std::string twoDigits(double v) {
  long long n = static_cast<long long>(std::floor(v));
  std::string s = std::to_string(n < 0 ? -n : n);
  if (s.size() < 2) s.insert(0, 2 - s.size(), '0');
  return n < 0 ? "-" + s : s;
}

// Bounds given in either order.
double clampOrdered(double v, double a, double b) {
  // std::clamp is undefined when its lower bound exceeds the upper one, hence the sorting.
  return std::clamp(v, std::min(a, b), std::max(a, b));
}

}  // namespace

double tickStep(double duration, double width) {
  // The frames that 75 pixels cover, at least 1. For 300 frames over 900 pixels it is 25, so r is
  // 10 and the first sufficient step among 10, 20, 50 and 100 is 50.
  double n = std::max(1.0, duration * kTickPixels / std::max(1.0, width));
  double r = std::pow(10.0, std::floor(std::log10(n)));
  double m = 10;
  for (double candidate : {1.0, 2.0, 5.0, 10.0}) {
    if (candidate * r >= n) {
      m = candidate;
      break;
    }
  }
  return std::max(1.0, std::ceil(m * r));
}

std::string tickLabel(double frame, double fps) {
  // The negated test also catches NaN, which would otherwise spread into the division.
  if (!(fps > 0)) fps = 1;
  return twoDigits(frame / fps) + ":" + twoDigits(std::fmod(frame, fps));
}

std::vector<Tick> rulerTicks(double duration, double trackWidth, double fps) {
  std::vector<Tick> out;
  // An infinite duration would never end the loop; for a finite one the step of at least 1 moves
  // it on.
  if (!(duration > 0) || !std::isfinite(duration)) return out;
  double step = tickStep(duration, trackWidth - kRulerInset);
  for (double f = 0; f <= duration; f += step) out.push_back({f, tickLabel(f, fps)});
  return out;
}

int frameAt(double x, double left, double width, int duration) {
  int last = std::max(0, duration - 1);
  if (!(width > 0) || !std::isfinite(x)) return 0;
  // Rounds to the nearest frame boundary, so the right edge gives `duration` itself and the clamp
  // brings it back to the last frame.
  double f = std::round((x - left) / width * duration);
  return static_cast<int>(std::clamp(f, 0.0, static_cast<double>(last)));
}

double framesFor(double dx, double trackWidth, double duration) {
  if (!(trackWidth > 0) || !std::isfinite(dx)) return 0;
  double f = std::round(dx / trackWidth * duration);
  return f == 0 ? 0 : f;  // no negative zero
}

FrameRange dragBar(BarDrag mode, FrameRange origin, FrameRange comp, double delta) {
  FrameRange out = origin;
  // In a composition of 0..100 a bar of length 150 may start anywhere from -50 to 0, which
  // reverses the usual bounds of a move.
  double length = origin.op - origin.ip;
  switch (mode) {
    case BarDrag::Move:
      // A layer longer than its composition slides between the positions
      // where it still covers it.
      out.ip = clampOrdered(origin.ip + delta, comp.ip, comp.op - length);
      out.op = out.ip + length;
      break;
    case BarDrag::TrimStart: {
      // Leaves at least one frame. For a bar that ends before the composition starts, std::min
      // lowers the lower bound to `hi` and keeps the clamp valid.
      double hi = origin.op - 1;
      out.ip = std::clamp(origin.ip + delta, std::min(comp.ip, hi), hi);
      break;
    }
    case BarDrag::TrimEnd: {
      double lo = origin.ip + 1;
      out.op = std::clamp(origin.op + delta, lo, std::max(comp.op, lo));
      break;
    }
  }
  return out;
}

FrameRange placeAtPlayhead(FrameRange layer, FrameRange comp, double playhead, bool atEnd) {
  double length = layer.op - layer.ip;
  // Playhead 20 and length 10 at the end give 11..21, so frame 20 is the last one shown.
  double ip = atEnd ? playhead + 1 - length : playhead;
  ip = clampOrdered(ip, comp.ip, comp.op - length);
  return {ip, ip + length};
}

std::optional<FrameRange> trimAtPlayhead(FrameRange layer, double playhead, bool atEnd) {
  FrameRange out = layer;
  (atEnd ? out.op : out.ip) = atEnd ? playhead + 1 : playhead;
  if (!(out.ip < out.op)) return std::nullopt;
  return out;
}

double nudgeDelta(const std::vector<FrameRange>& layers, FrameRange comp, double delta) {
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
  for (const FrameRange& l : layers) {
    // Ordered, for layers longer than the composition.
    double a = comp.ip - l.ip, b = comp.op - l.op;
    // Intersects the shifts allowed to each layer. In 0..100, bars 10..20 and 50..95 allow -10..80
    // and -50..5, together -10..5.
    lo = std::max(lo, std::min(a, b));
    hi = std::min(hi, std::max(a, b));
  }
  // Without a shift that suits every layer, none of them moves.
  if (layers.empty() || lo > hi) return 0;
  return std::clamp(delta, lo, hi);
}

double clampZoom(double zoom) {
  if (!std::isfinite(zoom)) return 1;
  return std::clamp(zoom, 1.0, kMaxZoom);
}

View zoomTo(View old, double zoom, double baseWidth, double playheadFraction) {
  View out{clampZoom(zoom), 0};
  double oldWidth = baseWidth * old.zoom, newWidth = baseWidth * out.zoom;
  double playheadX = oldWidth * playheadFraction;
  bool visible = playheadX >= old.scroll && playheadX <= old.scroll + baseWidth;
  if (visible) {
    // The playhead's distance from the left edge stays equal. At width 100 and fraction 0.5, going
    // from zoom 1 to 2 moves the scroll from 0 to 50.
    out.scroll = newWidth * playheadFraction - (playheadX - old.scroll);
  } else {
    double centre = oldWidth > 0 ? (old.scroll + baseWidth / 2) / oldWidth : 0;
    out.scroll = newWidth * centre - baseWidth / 2;
  }
  // Staying within the track comes last and wins, so near the ends the anchor point can shift on
  // screen.
  out.scroll = std::clamp(out.scroll, 0.0, std::max(0.0, newWidth - baseWidth));
  return out;
}

Span overview(View view, double baseWidth) {
  double zoom = clampZoom(view.zoom);
  double span = 1 / zoom;
  double start = baseWidth > 0 ? view.scroll / (baseWidth * zoom) : 0;
  start = std::clamp(start, 0.0, 1 - span);
  return {start, start + span};
}

View fromOverview(Span span, double baseWidth) {
  double start = std::clamp(span.start, 0.0, 1.0);
  double end = std::clamp(span.end, 0.0, 1.0);
  // A reversed or very narrow span is widened to 1/8, the part visible at the highest zoom. A span
  // of 0.95..1 then starts at 0.875 so that it still fits.
  double width = std::max(end - start, 1 / kMaxZoom);
  start = std::min(start, 1 - width);
  View out{clampZoom(1 / width), 0};
  out.scroll = std::max(0.0, start * baseWidth * out.zoom);
  return out;
}

}  // namespace qm::model::timeline
