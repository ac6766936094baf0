// Accepting, repairing and writing documents, and the structural operations
// on what comes out: whatever the bytes, no crash; a refused document has its
// message; a repaired one repairs to itself and writes to text that imports
// back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/json/value.h"
#include "engine/model/acceptance.h"
#include "engine/model/document.h"
#include "engine/model/effects.h"
#include "engine/model/ids.h"
#include "engine/model/layer_ops.h"
#include "engine/model/lottie_writer.h"
#include "engine/model/mattes.h"
#include "engine/model/repair.h"
#include "engine/model/shape_style.h"
#include "engine/model/tracks.h"

using namespace qm;
using json::Value;

namespace {

// Aborting turns a failed check into a crash, which is how libFuzzer notices the input and keeps
// it.
void fail(int line) {
  std::fprintf(stderr, "fuzz_model: check on line %d failed\n", line);
  std::abort();
}
// Unlike assert, this still runs when NDEBUG is defined, and __LINE__ names the place of the check
// itself.
#define check(ok) ((ok) ? void() : fail(__LINE__))

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json::ParseOptions options;
  options.max_depth = 2000;
  json::ParseResult parsed = json::parse(text, options);
  if (!parsed.ok()) {
    // The importer must refuse whatever the reader refused, including text refused only for
    // nesting deeper than 2000.
    check(!model::importLottieText(text).ok());
    return 0;
  }
  model::LottieImport imported = model::importLottieValue(parsed.value);
  // Checked before the early return, because an accepted document must carry a notice as well as a
  // refused one.
  check(!imported.notice.empty());
  if (!imported.ok()) return 0;
  const Value& project = *imported.project;
  check(model::isLottieProject(project));
  // The imported project is already repaired, so repairing it once more must change nothing.
  check(model::normalizeProject(project).identical(project));

  const std::string written = model::writeLottie(project);
  model::LottieImport again = model::importLottieText(written);
  check(again.ok());
  check(model::writeLottie(*again.project) == written);

  // Operations on the layers the input's first bytes pick.
  const Value& layers = project["layers"];
  // At most four rounds, each starting from the same project because the results are discarded.
  // One byte picks both the layer and the arguments: with 4 layers, byte 9 takes layer 1, shifts
  // by 2, splits 4 after `ip` and passes 4 to setTrackMatte.
  for (std::size_t i = 0; i < size && i < 4 && !layers.empty(); ++i) {
    const Value& layer = layers[data[i] % layers.size()];
    (void)model::trackList(layer);
    (void)model::shiftLayerTime(layer, data[i] % 7);
    (void)model::setPaintKind(layer, model::PaintFamily::Fill, model::PaintKind::Radial);
    (void)model::insertRepeater(layer);
    (void)model::addLayerEffect(layer, 25);
    // The operations below find their layer by id, so a layer without one stops here.
    auto id = model::layerIdOf(layer);
    if (!id) continue;
    (void)model::duplicateLayerRecord(layer, model::nextLayerId(layers));
    (void)model::splitLayerAt(project, *id, model::numberOr(layer["ip"], 0) + data[i] % 5);
    (void)model::expandPrecomp(project, *id);
    (void)model::ungroupLayer(project, *id);
    (void)model::setTrackMatte(project, *id, data[i] % 5);
    (void)model::precomposeLayers(project, {*id});
    (void)model::groupLayers(project, {*id});
    // repairMattes gets the list before and after the removal; `layers` itself stays whole for the
    // next round.
    if (auto removed = model::layerIndex(layers, *id))
      (void)model::repairMattes(layers, layers.erase(*removed));
  }
  (void)model::matteGroups(layers);
  return 0;
}
