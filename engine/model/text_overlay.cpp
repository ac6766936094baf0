/*
 * Picks out the text layers that need the overlay, hides them in a copy of the composition and
 * builds self-contained drawing items for them. hideOverlayText and textOverlayItems both follow
 * drawnByTextOverlay, so a layer hidden by one is a candidate for the other. An item combines the
 * document sampled at the frame, the world matrix and the masks; its text measures stay in layer
 * units, while mask paths are already mapped to the canvas. Items must be built from the
 * composition as it was before hiding, because `hd` makes isPlainTextLayer fail and the hidden
 * copy would yield none.
 */
#include "engine/model/text_overlay.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/model/fonts.h"
#include "engine/model/json_access.h"
#include "engine/model/keyframes.h"
#include "engine/model/layers.h"
#include "engine/model/path_property.h"
#include "engine/model/text_keys.h"
#include "engine/model/transform.h"

namespace qm::model {

namespace {

// The default text colour, for documents without `fc`.
constexpr double kDefaultFill[] = {0.17, 0.15, 0.2};

// In UTF-8 every code point from U+0100 up starts with a byte of 0xC4 or more; the bytes of
// U+0080..U+00FF (0xC2, 0xC3 and continuation bytes) stay below it.
bool beyondLatin1(std::string_view text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative and never reach
  // 0xC4.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0xC4) return true;
  return false;
}

bool isColour(const Value& v) { return v.is_array() && v.size() >= 3; }

// The views point into `text`, which must outlive them. Empty text gives one empty line, and a
// break at the end gives an empty last line.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '\r' && text[k] != '\n') continue;
    lines.push_back(text.substr(start, k - start));
    // CR followed by LF is one break, so "a\r\nb" gives two lines, not three.
    if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
    start = k + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// [r, g, b, a] from a colour list (alpha 1 when absent); none for a malformed one.
std::optional<Value> rgba(const Value& colour) {
  if (!isColour(colour)) return std::nullopt;
  std::vector<double> out;
  for (std::size_t i = 0; i < 4; ++i) {
    double fallback = i < 3 ? 0 : 1;
    out.push_back(i < colour.size() ? numberOr(colour[i], fallback) : fallback);
  }
  return numberList(out);
}

// The range includes `ip` and excludes `op`: with 0 and 30, frame 29 is drawn and frame 30 is not.
// A bound that is not a finite number does not limit.
bool inTimeRange(const Value& layer, double frame) {
  if (isFinite(layer["ip"]) && frame < layer["ip"].as_number()) return false;
  if (isFinite(layer["op"]) && frame >= layer["op"].as_number()) return false;
  return true;
}

// The layer's masks at the frame in canvas units; masks with mode "n" draw nothing, and a mask
// whose path cannot be read is left out rather than clipping the text away.
Value masksAt(const Value& layer, double frame, const Matrix& m) {
  json::ArrayBuilder out;
  const Value& masks = layer["masksProperties"];
  if (!masks.is_array()) return out.build();
  for (const Value& mask : masks.items()) {
    std::string mode = mask["mode"].is_string() ? std::string(mask["mode"].as_string()) : "a";
    if (mode == "n") continue;
    auto path = pathAtFrame(mask["pt"], frame);
    // A single point encloses nothing, so such a path is left out like an unreadable one.
    if (!path || path->size() < 2) continue;
    std::vector<double> o = valueAtFrame(mask["o"], frame);
    // Stored in percent: 50 becomes 0.5. A mask without `o` is fully opaque.
    double opacity = mask.contains("o") && !o.empty() ? o[0] / 100 : 1;
    out.push(Value::object({{"mode", mode},
                            {"inverted", truthy(mask["inv"])},
                            {"opacity", std::clamp(opacity, 0.0, 1.0)},
                            {"d", svgPathData(*path, m)}}));
  }
  return out.build();
}

}  // namespace

bool textDocumentNeedsOverlay(const Value& doc, const Value& composition) {
  if (!doc.is_object()) return false;
  if (beyondLatin1(doc["t"].as_string())) return true;
  if (fontOfName(composition, doc["f"].as_string()).family != defaultFontFamily()) return true;
  // The colour alone decides; textOverlayItem draws the stroke only when its width is above 0 as
  // well.
  if (isColour(doc["sc"])) return true;
  // The presence of a fourth component counts, even when it is 1.
  return doc["fc"].is_array() && doc["fc"].size() >= 4;
}

bool drawnByTextOverlay(const Value& layer, const Value& composition) {
  // Ignoring parent and matte lets parented layers through, so the matte fields have to be tested
  // again below.
  if (!isPlainTextLayer(layer, true)) return false;
  if (truthy(layer["tt"]) || truthy(layer["td"])) return false;
  for (const Value& key : layer["t"]["d"]["k"].items())
    if (textDocumentNeedsOverlay(key["s"], composition)) return true;
  return false;
}

Value hideOverlayText(const Value& composition) {
  const Value& layers = composition["layers"];
  if (!layers.is_array()) return composition;
  // Decisions are read from the original `layers` while changes gather in `list`, so hiding one
  // layer cannot affect the test of another.
  Value list = layers;
  bool changed = false;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (!drawnByTextOverlay(layers[i], composition)) continue;
    list = list.set(i, layers[i].set("hd", true));
    changed = true;
  }
  return changed ? composition.set("layers", list) : composition;
}

// Mapping the control points is enough, since an affine map of a cubic Bézier is the Bézier of its
// mapped points. An empty path gives an empty string.
std::string svgPathData(const PathShape& path, const Matrix& m) {
  std::string d;
  if (path.size() == 0) return d;
  auto put = [&](Point p) {
    d += ' ';
    d += numberText(p.x);
    d += ' ';
    d += numberText(p.y);
  };
  d += 'M';
  put(applyMatrix(m, path.v[0]));
  for (std::size_t k = 0; k < path.segmentCount(); ++k) {
    // The segment's first point is not written: in SVG each curve starts where the previous
    // command ended.
    Cubic c = path.segment(k);
    d += " C";
    put(applyMatrix(m, c.p1));
    put(applyMatrix(m, c.p2));
    put(applyMatrix(m, c.p3));
  }
  if (path.closed) d += " Z";
  return d;
}

// Does not ask drawnByTextOverlay, so a caller can get an item for a plain text layer that the
// list below would skip.
std::optional<Value> textOverlayItem(const Value& layer, double frame, const Value& composition,
                                     const std::optional<std::string>& text) {
  if (!inTimeRange(layer, frame)) return std::nullopt;
  auto doc = textDocAtFrame(layer, frame, true);
  if (!doc) return std::nullopt;
  // Parents hidden in the editor still move their children, as they do in the renderer.
  auto m = worldMatrix(layer, frame, composition["layers"], true);
  if (!m) return std::nullopt;
  std::vector<double> o = valueAtFrame(layer["ks"]["o"], frame);
  double opacity = layer["ks"].contains("o") && !o.empty() ? o[0] / 100 : 1;

  const Value& d = *doc;
  // Needs no fallback, because textDocAtFrame returns only documents with a numeric `s`.
  double size = d["s"].as_number();
  double lh = numberOr(d["lh"], 0);
  // A finite `ls` is taken as it is; otherwise `tr` counts in thousandths of the size, so 50 at
  // size 40 gives 2.
  double spacing = isFinite(d["ls"]) ? d["ls"].as_number() : numberOr(d["tr"], 0) * size / 1000;
  double j = numberOr(d["j"], 0);
  FontRequest font = fontOfName(composition, d["f"].as_string());

  Value fill = Value::array({kDefaultFill[0], kDefaultFill[1], kDefaultFill[2], 1.0});
  // A missing `fc` keeps the default colour, whereas a malformed one gives null, meaning no fill.
  if (d.contains("fc")) fill = rgba(d["fc"]).value_or(Value());
  Value stroke;
  double width = numberOr(d["sw"], 0);
  // Stays null unless there is both a readable colour and a positive width.
  if (auto colour = rgba(d["sc"]); colour && width > 0)
    stroke = Value::object({{"color", *colour}, {"width", width}});

  // Tests for presence, not content: an empty live text replaces the document's text and gives one
  // empty line.
  std::string content = text ? *text : std::string(d["t"].as_string());
  json::ArrayBuilder lines;
  for (std::string_view line : splitLines(content)) lines.push(Value(std::string(line)));

  // `justify` values other than 1 and 2 become 0, and a line height that is not above 0 becomes
  // 1.2 times the size, 48 at size 40.
  return Value::object({{"id", layer["ind"]},
                        {"matrix", Value::array({m->a, m->b, m->c, m->d, m->e, m->f})},
                        {"opacity", std::clamp(opacity, 0.0, 1.0)},
                        {"fontFamily", fontDisplayStack(font.family)},
                        {"fontWeight", font.weight},
                        {"italic", font.italic},
                        {"size", size},
                        {"justify", j == 1 || j == 2 ? j : 0.0},
                        {"lineHeight", lh > 0 ? lh : 1.2 * size},
                        {"letterSpacing", spacing},
                        {"fill", fill},
                        {"stroke", stroke},
                        {"strokeOverFill", truthy(d["of"])},
                        {"lines", lines.build()},
                        {"masks", masksAt(layer, frame, *m)}});
}

Value textOverlayItems(const Value& composition, double frame) {
  json::ArrayBuilder out;
  const Value& layers = composition["layers"];
  if (!layers.is_array()) return out.build();
  // The list is top first; the page paints in order, so the bottom layer comes first.
  for (std::size_t i = layers.size(); i-- > 0;) {
    const Value& layer = layers[i];
    if (!drawnByTextOverlay(layer, composition)) continue;
    // A layer chosen for the overlay still has no item outside its time range or without a usable
    // matrix.
    if (auto item = textOverlayItem(layer, frame, composition)) out.push(std::move(*item));
  }
  return out.build();
}

}  // namespace qm::model
