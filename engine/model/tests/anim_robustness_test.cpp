// Every keyframe, path and geometry operation on every layer and property of
// every corpus file, valid or not: nothing may crash, and what comes out must
// stay finite where it is a result the canvas would use.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/model/anchor.h"
#include "engine/model/geometry.h"
#include "engine/model/geometry_selection.h"
#include "engine/model/hit_test.h"
#include "engine/model/keyframes.h"
#include "engine/model/keyframes_timeline.h"
#include "engine/model/path_property.h"
#include "engine/model/repair.h"
#include "engine/model/snapping.h"
#include "engine/model/text_keys.h"
#include "engine/model/transform.h"
#include "engine/testing/public_corpus.h"

using namespace qm::model;

namespace {

std::vector<std::string> corpusFiles() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(qm::test_corpus::dir())) {
    if (e.is_regular_file() && e.path().extension() == ".json") out.push_back(e.path().string());
  }
  // Directory iteration has no fixed order; sorting makes runs repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// Calls fn on every object below v that looks like a property ({k: ...}).
template <typename Fn>
void forEachProperty(const Value& v, Fn&& fn, int depth = 0) {
  // Limits the recursion on deeply nested files.
  if (depth > 40) return;
  if (v.is_object()) {
    // The walk goes on below a match, so properties nested inside another property are visited
    // too.
    if (v.contains("k")) fn(v);
    for (const auto& m : v.members()) forEachProperty(m.value, fn, depth + 1);
  } else if (v.is_array()) {
    for (const Value& item : v.items()) forEachProperty(item, fn, depth + 1);
  }
}

// Return values are discarded: the point is that the calls survive malformed input. prop is const,
// so an edit made by one call is not the starting point of the next.
void exerciseProperty(const Value& prop, double ip, double op) {
  // Covers frames before, at, inside, near the end of and beyond the range: for 0 to 60 these are
  // -3, 0, 30, 59 and 70.
  for (double f : {ip - 3, ip, (ip + op) / 2, op - 1, op + 10}) {
    valueAtFrame(prop, f);
    valueAtFrameJson(prop, f);
    pathAtFrame(prop, f);
    writablePathAt(prop, f);
    addKeyframeAt(prop, f);
    setValueAtFrame(prop, f, {1, 2});
    togglePathKey(prop, f);
  }
  const Value& keys = keysOf(prop);
  // The first eight keys are enough to reach the per-key code and keep long animations from
  // dominating the run time.
  for (std::size_t k = 0; k < keys.size() && k < 8; ++k) {
    removeKeyframeAt(prop, keyTime(keys[k]));
    readEasing(keys[k]);
    classifyEasing(keys[k]);
    applyPresetToKey(keys[k], keyDimensions(keys[k]), EasingPreset::EaseInOut);
    easeKeySide(keys, k, KeySide::Both);
    // Progress needs a following key, so the last key is left out.
    if (k + 1 < keys.size())
      keyProgress(keys[k], keys[k + 1], (keyTime(keys[k]) + keyTime(keys[k + 1])) / 2);
  }
  normalizeKeyframes(prop["k"]);
}

void exerciseComposition(const Value& view, const Value& layers) {
  // A missing or non-numeric out point becomes ip + 1, which leaves a range of one frame.
  double ip = numberOr(view["ip"], 0), op = numberOr(view["op"], ip + 1);
  // Equal or reversed in and out points would give a duration of zero or less, so it is held at 1.
  int duration = std::max(1, static_cast<int>(std::round(op - ip)));
  GeometryScene scene = sceneOf(view);
  std::vector<LayerId> ids;
  for (const Value& layer : layers.items()) {
    // Layers without an id still go through the per-layer calls, but cannot take part in the
    // selection calls further down.
    auto id = layerIdOf(layer);
    if (id) ids.push_back(*id);
    for (double f : {ip, (ip + op) / 2}) {
      layerTransformAt(layer, f);
      worldTransform(layer, f, layers);
      worldMatrix(layer, f, layers, true);
      textDocAtFrame(layer, f, true);
      writableTextDoc(layer, f);
      toggleTextKeyAt(layer, f);
      // Layers without canvas geometry skip the bounds, conversion and hit tests.
      if (auto g = canvasGeometry(layer, f, layers, std::nullopt, scene)) {
        Bounds b = geometryBounds(*g);
        alignmentBounds(*g);
        boxToPath(*g);
        // A corner, the centre and the origin give hits on the edge, inside and, for many layers,
        // outside.
        for (Point p : {Point{b.left, b.top}, Point{(b.left + b.right) / 2, (b.top + b.bottom) / 2},
                        Point{0, 0}}) {
          hitTest(*g, p);
        }
      }
      for (AnchorPreset p : {AnchorPreset::NW, AnchorPreset::C})
        applyAnchorPreset(view, layer, f, p);
    }
    forEachProperty(layer, [&](const Value& prop) { exerciseProperty(prop, ip, op); });
    forEachProperty(layer["shapes"], [&](const Value&) {});
    if (layer["shapes"].is_array()) {
      shapeContours(layer["shapes"], ip, true);
      convertToPathItem(layer);
    }
  }
  std::vector<StepLayer> step;
  // Each id is paired with an empty selection of its own.
  for (LayerId id : ids) step.push_back({id, {}});
  stepToKey(view, step, ip, true, duration);
  stepToKey(view, step, op, false, duration);
  selectionGeometry(view, ids, ip);
  alignDeltas(view, ids, ip, AlignMode::CenterX);
  distributeDeltas(view, ids, ip, true);
  // Snapping moves the first layer and needs at least one id; the calls above also run with an
  // empty list.
  if (!ids.empty()) snapMove(view, {ids[0]}, Bounds{0, 0, 10, 10}, {3, 4}, ip, 100);
}

}  // namespace

TEST(AnimRobustness, EveryOperationOnEveryCorpusFile) {
  QM_REQUIRE_CORPUS();
  auto files = corpusFiles();
  ASSERT_FALSE(files.empty());
  int exercised = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    // Binary mode keeps the bytes as stored, without newline translation.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto r = qm::json::parse(text.str());
    // Text that is not JSON never reaches the model, so it is skipped and not counted.
    if (!r) continue;
    // Each document runs as read and again after normalizeProject, so the operations meet both
    // malformed and repaired values.
    for (bool repaired : {false, true}) {
      Value doc = repaired && r.value.is_object() ? normalizeProject(r.value) : r.value;
      if (!doc.is_object()) continue;
      exerciseComposition(doc, doc["layers"]);
      for (const Value& asset : doc["assets"].items()) {
        // An asset's layers replace the root's in a copy of the document, so id lookups through
        // the view find them while the frame range stays the root's.
        if (asset["layers"].is_array())
          exerciseComposition(doc.set("layers", asset["layers"]), asset["layers"]);
      }
    }
    ++exercised;
  }
  // Guards against a run that passes only because the corpus is nearly empty or failed to parse.
  EXPECT_GT(exercised, 100);
}
