/*
 * Keeps the editing state of the open documents and turns edits of the active one into new root
 * documents with undo steps. A mutator returns a new view; if it differs, commitView snapshots the
 * present for the history, writes the view back into the root and drops selected ids that no
 * longer exist. Reads go through a cached composition view and a small cache of layer indexes,
 * both matched by value identity, so a replaced value misses them by itself. The snapshot has to
 * come before the write, because undo and redo swap whole root documents. A drag also holds the
 * root and history it started from, so that it can be rewound or cancelled.
 */
#include "engine/core/instance.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/model/json_access.h"
#include "engine/model/mattes.h"
#include "engine/model/property_path.h"
#include "engine/model/shape_items.h"

namespace qm::core {

using model::isFinite;

std::string idString(LayerId id) { return std::to_string(id); }

// A notice with an empty key becomes JSON null rather than an object without text.
Value Notice::toJson() const {
  if (key.empty()) return Value();
  json::ArrayBuilder list;
  for (const std::string& a : args) list.push(Value(a));
  return Value::object({{"key", key}, {"args", list.build()}});
}

// The default clock is monotonic and counts fractional milliseconds, so setting the system time
// cannot stretch or cut short the merge window in pushHistory.
Instance::Instance(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) {
    clock_ = [] {
      auto since = std::chrono::steady_clock::now().time_since_epoch();
      return std::chrono::duration<double, std::milli>(since).count();
    };
  }
  state.notice = {"所有更改已保存在本地", {}};
}

// ---------------------------------------------------------------- reading

Document* Instance::findDocument(std::string_view id) {
  for (Document& d : documents)
    if (d.id == id) return &d;
  return nullptr;
}

Document* Instance::activeDocument() { return findDocument(activeProjectId); }

const Document* Instance::activeDocument() const {
  for (const Document& d : documents)
    if (d.id == activeProjectId) return &d;
  return nullptr;
}

// Without an active document this is the null value, which lets readers go on without a check of
// their own; refreshView then caches a null view.
const Value& Instance::documentProject() const {
  const Document* d = activeDocument();
  return d ? d->project : Value::null_value();
}

// Rebuilds the view only when the root value or the composition path has changed since the last
// call. Clearing `viewValid_` forces a rebuild whatever the identity check would say.
void Instance::refreshView() const {
  const Value& root = documentProject();
  if (viewValid_ && cachedRoot_.identical(root) && cachedPath_ == state.compPath) return;
  cachedRoot_ = root;
  cachedPath_ = state.compPath;
  cachedView_ = root.is_object() ? model::compositionView(root, state.compPath) : Value();
  viewValid_ = true;
}

const Value& Instance::view() const {
  refreshView();
  return cachedView_;
}

// The cache is ordered by last use: a hit is rotated to the front, a miss is built and inserted
// there, and the oldest entry falls off the end. The reference returned is to the front slot, so
// it must not be kept across a lookup of another list or an insertion.
LayerIndexEntry& Instance::entryFor(const Value& list) const {
  for (std::size_t i = 0; i < indexCache_.size(); ++i) {
    if (!indexCache_[i].layers.identical(list)) continue;
    if (i)
      std::rotate(indexCache_.begin(), indexCache_.begin() + static_cast<long>(i),
                  indexCache_.begin() + static_cast<long>(i) + 1);
    return indexCache_.front();
  }
  auto index = std::make_shared<LayerIndexMap>();
  index->reserve(list.size());
  std::size_t i = 0;
  for (const Value& layer : list.items()) {
    // A layer without an id gets no entry but still advances the position. Ids 5, none, 5, 7 give
    // 5 at 0 and 7 at 3.
    if (auto lid = model::layerIdOf(layer))
      index->emplace(*lid, i);  // the first of a repeated id wins
    ++i;
  }
  indexCache_.insert(indexCache_.begin(),
                     {list, std::move(index), std::make_shared<std::optional<LayerIdSet>>()});
  if (indexCache_.size() > kIndexCacheSize) indexCache_.pop_back();
  return indexCache_.front();
}

// An integer `tp` on a matted layer names its source by id and is looked up in the index; an id
// that is not in the list gives no source instead of falling back. Other layers are left to the
// model's own rule.
std::optional<std::size_t> Instance::matteSourceIndex(std::size_t index) const {
  const Value& list = layers();
  if (index >= list.size()) return std::nullopt;
  const Value& tp = list[index]["tp"];
  if (model::matteModeOf(list[index]) > 0 && tp.is_integer()) {
    const LayerIndexMap& ids = indexFor(list);
    auto it = ids.find(static_cast<LayerId>(tp.as_number()));
    return it == ids.end() ? std::nullopt : std::optional<std::size_t>(it->second);
  }
  return model::matteSourceIndex(list, index);
}

bool Instance::isMatteSource(LayerId id) const {
  LayerIndexEntry& entry = entryFor(layers());
  // The set is filled on the first question about a list. Copies of the entry share the slot
  // through its pointer, so a set worked out once also serves the entries carried across edits and
  // those kept in snapshots.
  std::optional<LayerIdSet>& slot = *entry.matteSources;
  if (!slot) {
    LayerIdSet sources;
    const Value& list = entry.layers;
    std::size_t i = 0;
    for (const Value& layer : list.items()) {
      if (model::matteModeOf(layer))
        if (auto source = matteSourceIndex(i))
          if (auto sid = model::layerIdOf(list[*source])) sources.insert(*sid);
      ++i;
    }
    slot = std::move(sources);
  }
  return slot->count(id) > 0;
}

// Files the current layer list under the index of the list it replaced, which saves a rebuild
// after an edit that left ids and order alone. It must run after the root is written, since
// layers() has to return the new list by then, and it does nothing unless the old list is at the
// front of the cache.
void Instance::carryIndex(const Value& oldLayers, bool sameMattes) {
  if (indexCache_.empty() || !indexCache_.front().layers.identical(oldLayers)) return;
  // An edit that touched matte fields starts its own (empty) matte-source slot;
  // a null slot would be dereferenced by the next isMatteSource.
  LayerIndexEntry carried{layers(), indexCache_.front().index,
                          sameMattes ? indexCache_.front().matteSources
                                     : std::make_shared<std::optional<LayerIdSet>>()};
  indexCache_.insert(indexCache_.begin(), std::move(carried));
  if (indexCache_.size() > kIndexCacheSize) indexCache_.pop_back();
}

std::optional<std::size_t> Instance::layerIndex(LayerId id) const {
  const LayerIndexMap& index = indexFor(layers());
  auto it = index.find(id);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

const Value* Instance::findLayer(LayerId id) const {
  auto i = layerIndex(id);
  if (!i) return nullptr;
  return &layers()[*i];
}

// Keeps the given order and the first of each repeated id: 4, 9, 4, 2 with layer 9 gone gives 4,
// 2. The order matters because the first selected id is the primary one.
std::vector<LayerId> Instance::presentLayers(const std::vector<LayerId>& ids) const {
  std::vector<LayerId> out;
  for (LayerId id : ids)
    if (findLayer(id) && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  return out;
}

std::optional<LayerId> Instance::primary() const {
  if (state.selectedIds.empty()) return std::nullopt;
  return state.selectedIds.front();
}

const Value* Instance::primaryLayer() const {
  auto id = primary();
  return id ? findLayer(*id) : nullptr;
}

int Instance::duration() const { return model::compositionDuration(view()); }

// The playhead is counted from the composition's first frame, so `ip` 10 with the playhead at 5 is
// frame 15.
double Instance::frame() const { return model::numberOr(view()["ip"], 0) + state.playheadFrame; }

bool Instance::scaleLinked(LayerId id) const {
  const Document* d = activeDocument();
  return d && d->scaleLinks[idString(id)].as_bool(false);
}

// A document's history is created on first use. With no active document a scratch history stands
// in, so callers can use the reference without a check.
History& Instance::history() {
  Document* d = activeDocument();
  if (!d) return scratchHistory_;
  if (!d->remembered) d->remembered.emplace();
  return d->remembered->history;
}

// ---------------------------------------------------------------- commits

void Instance::pushHistory(const std::optional<std::string>& mergeKey) {
  // Each merged edit renews the merge time, so the window runs from the latest edit and not from
  // the first. With one key, edits at 0, 800 and 1600 ms are a single step, and one at 2700 ms
  // starts another, 1100 ms being past the window.
  History& h = history();
  double t = now();
  // A pointer drag is one step however long it pauses: while it lasts, its
  // key merges without the time window.
  bool merged =
      mergeKey && h.merge && h.merge->key == *mergeKey &&
      (t - h.merge->time < History::kMergeWindowMs || state.interaction == Interaction::Drag);
  if (!merged) {
    h.past.push_back(snapshotNow());
    while (h.past.size() > History::kLimit) h.past.pop_front();
  }
  // An edit without a key clears the merge state, so a keyed edit right after it starts a step of
  // its own.
  if (mergeKey)
    h.merge = MergeState{*mergeKey, t};
  else
    h.merge.reset();
  // Redo steps are dropped for merged edits too, because they lead on from a root that this edit
  // has just left behind.
  h.future.clear();
}

// Replaces the active root and raises its revision, but records no undo step; callers deal with
// the history themselves. Only a document whose `cloud` is an object is marked dirty for it.
void Instance::writeRoot(Value root, bool contentChanged) {
  Document* d = activeDocument();
  if (!d) return;
  d->project = std::move(root);
  ++d->revision;
  if (d->cloud.is_object() && !d->cloudDirty) d->cloudDirty = true;
  touch();
  if (contentChanged) ++contentRevision_;
}

namespace {

// The root document with the composition view written back into it.
Value writeViewIntoRoot(const Value& root, const CompositionPath& path, const Value& view) {
  // With an empty path the root itself is the shown composition, so the view already is the new
  // root.
  if (path.empty()) return view;
  const std::string& assetId = path.back();
  Value assets = model::mapItems(root["assets"], [&](const Value& asset, std::size_t) {
    if (model::idText(asset["id"]) != assetId) return asset;
    Value next = asset.set("layers", view["layers"]);
    if (isFinite(view["ip"])) next = next.set("ip", view["ip"]);
    if (isFinite(view["op"])) next = next.set("op", view["op"]);
    // An asset that has no finite width and height of its own does not gain them from the view.
    if (isFinite(asset["w"]) && isFinite(asset["h"]))
      next = next.set("w", view["w"]).set("h", view["h"]);
    return next;
  });
  // The view carries the root's assets; edits to other assets made in the view
  // (an image added from inside a precomposition) land in the root too.
  Value viewAssets = view["assets"];
  // When the assets were edited, the view's list becomes the base, which carries additions and
  // removals over. Its copy of the shown composition need not hold the layers written above, so
  // that one asset is replaced with the updated one; otherwise the layer edit would be lost.
  if (!viewAssets.identical(root["assets"])) {
    assets = model::mapItems(viewAssets, [&](const Value& asset, std::size_t) {
      if (model::idText(asset["id"]) != assetId) return asset;
      for (const Value& a : assets.items())
        if (model::idText(a["id"]) == assetId) return a;
      return asset;
    });
  }
  Value next = root.set("assets", assets);
  if (const Value* fonts = view.find("fonts")) next = next.set("fonts", *fonts);
  return next;
}

// Layers without an id count as 0, so adding or removing one still shows up as a difference.
std::vector<LayerId> idOrder(const Value& layers) {
  std::vector<LayerId> ids;
  ids.reserve(layers.size());
  for (const Value& l : layers.items()) ids.push_back(model::layerIdOf(l).value_or(0));
  return ids;
}

}  // namespace

void Instance::commitView(Value newView, const CommitOptions& options) {
  // Must come first, since it snapshots the root that is about to be replaced.
  pushHistory(options.mergeKey);
  Value root = writeViewIntoRoot(documentProject(), state.compPath, newView);
  if (!options.imagesUntouched) root = model::pruneUnusedImages(root);
  // Held by value and read before the write: afterwards layers() returns the new list, and
  // carryIndex needs the old one to recognise the cached index.
  const Value oldLayers = layers();
  writeRoot(std::move(root), true);
  if (options.sameLayerOrder) carryIndex(oldLayers, options.sameMattes);
  dropMissingSelection();
}

bool Instance::change(const ViewMutator& mutate, const CommitOptions& options) {
  if (!activeDocument()) return false;
  const Value before = view();
  std::optional<Value> after = mutate(before);
  // An empty result is the mutator's way to decline. Declined or unchanged, the call returns false
  // before any history or revision is touched.
  if (!after || after->identical(before)) return false;
  Value next = *after;
  // Mattes need repair only when the ids or their order moved (an unchanged list cannot).
  if (!before["layers"].identical(next["layers"]) &&
      idOrder(before["layers"]) != idOrder(next["layers"]))
    next = next.set("layers", model::repairMattes(before["layers"], next["layers"]));
  // The deep comparison comes after the cheap identity checks and the matte repair, so a mutator
  // that rebuilt equal values leaves no empty undo step.
  if (next == before) return false;
  commitView(std::move(next), options);
  return true;
}

// Replaces one layer in place and commits directly, without the matte repair in change(). The
// mutator must keep the layer's id, because the old id index is carried over to the new list as it
// stands.
bool Instance::changeLayer(LayerId id, const ValueMutator& mutate, const CommitOptions& options) {
  auto index = layerIndex(id);
  if (!index) return false;
  const Value& layer = layers()[*index];
  std::optional<Value> next = mutate(layer);
  if (!next || next->identical(layer) || *next == layer) return false;
  CommitOptions o = options;
  o.sameLayerOrder = true;
  // Only `refId`s decide which assets are used.
  o.imagesUntouched = options.imagesUntouched || layer["refId"] == (*next)["refId"];
  // Which layer masks which depends on these fields (visibility too: a hidden layer is no source).
  o.sameMattes = true;
  for (std::string_view key : {"tt", "tp", "td", "hd", "ty"})
    if (!(layer[key] == (*next)[key])) o.sameMattes = false;
  Value newView = view().set("layers", layers().set(*index, *next));
  commitView(std::move(newView), o);
  return true;
}

// One locked layer among the refs refuses the whole change, so keys are never moved on only part
// of them. Refs to layers that no longer exist do not block it.
bool Instance::changeKeyLayers(const std::vector<KeyRef>& refs, const ViewMutator& mutate,
                               const CommitOptions& options) {
  for (const KeyRef& ref : refs) {
    const Value* layer = findLayer(ref.layerId);
    if (layer && (*layer)["locked"].as_bool(false)) return false;
  }
  CommitOptions o = options;
  o.imagesUntouched = true;  // keys never change which images are used
  return change(mutate, o);
}

// A path that leads to no property, or a mutator that returns nothing, ends the edit with false
// and no undo step.
bool Instance::changePaintProperty(LayerId id, std::string_view propertyPath,
                                   const ValueMutator& mutate, const CommitOptions& options) {
  return changeLayer(
      id,
      [&](const Value& layer) -> std::optional<Value> {
        const Value* prop = model::propertyAt(layer, propertyPath);
        if (!prop) return std::nullopt;
        std::optional<Value> next = mutate(*prop);
        if (!next) return std::nullopt;
        return model::setPropertyAt(layer, propertyPath, *next);
      },
      options);
}

bool Instance::changeAssetPaint(std::string_view assetId, std::string_view paintKey,
                                const ValueMutator& mutate, const CommitOptions& options) {
  // The key is "<inner layer id>::<index path of the paint item>", e.g. "3::0.it.1".
  std::size_t sep = paintKey.find("::");
  if (sep == std::string_view::npos) return false;
  // For "3::0.it.1" the layer text is "3" and the item path "0.it.1", which is resolved below as
  // "shapes.0.it.1" inside that layer.
  std::string layerText(paintKey.substr(0, sep));
  std::string itemPath(paintKey.substr(sep + 2));
  return change(
      [&](const Value& view) -> std::optional<Value> {
        const Value& assets = view["assets"];
        for (std::size_t a = 0; a < assets.size(); ++a) {
          if (model::idText(assets[a]["id"]) != assetId) continue;
          const Value& inner = assets[a]["layers"];
          for (std::size_t l = 0; l < inner.size(); ++l) {
            if (model::idText(inner[l]["ind"]) != layerText) continue;
            std::optional<Value::Path> path =
                model::resolvePropertyPath(inner[l], "shapes." + itemPath);
            if (!path) return std::nullopt;
            const Value* item = inner[l].get_in(*path);
            if (!item || !item->is_object()) return std::nullopt;
            std::optional<Value> next = mutate(*item);
            if (!next) return std::nullopt;
            // The resolved path starts at the inner layer, so the steps from the view down to that
            // layer go in front of it.
            Value::Path full{"assets", a, "layers", l};
            full.insert(full.end(), path->begin(), path->end());
            return view.set_in(full, *next);
          }
        }
        return std::nullopt;
      },
      options);
}

// Writes a view without an undo step of its own: the next undo returns to the snapshot taken
// before the previous recorded edit. Redo steps and the merge state are cleared, so the next edit
// cannot join an older one.
void Instance::setProject(const Value& newView) {
  Document* d = activeDocument();
  if (!d) return;
  Value root = writeViewIntoRoot(d->project, state.compPath, newView);
  if (root.identical(d->project)) return;
  History& h = history();
  h.future.clear();
  h.merge.reset();
  writeRoot(std::move(root), true);
  dropMissingSelection();
}

namespace {

// The longest prefix of the path that still names precompositions.
CompositionPath resolvablePrefix(const Value& root, const CompositionPath& path) {
  // For a path a, b, c where c no longer resolves, the result is a, b. The loop ends at the empty
  // path at the latest, which is the root composition.
  CompositionPath prefix = path;
  while (!prefix.empty() && !model::resolveCompositionPath(root, prefix)) prefix.pop_back();
  return prefix;
}

}  // namespace

Snapshot Instance::snapshotNow() {
  Snapshot snapshot = takeSnapshot(documentProject(), images);
  const Value& list = layers();
  // The index is attached only if it is already cached; a snapshot never builds one.
  for (const LayerIndexEntry& entry : indexCache_)
    if (entry.layers.identical(list)) {
      snapshot.layerIndex = entry;
      break;
    }
  return snapshot;
}

void Instance::restore(const Snapshot& snapshot) {
  writeRoot(restoreSnapshot(snapshot), true);
  // The snapshot may have been taken while another composition was shown, so its index is reused
  // only if it belongs to the very list now in view.
  if (snapshot.layerIndex && snapshot.layerIndex->layers.identical(layers())) {
    indexCache_.insert(indexCache_.begin(), *snapshot.layerIndex);
    if (indexCache_.size() > kIndexCacheSize) indexCache_.pop_back();
  }
}

bool Instance::undo() {
  // During a drag, undo gives up the drag and takes no step back in the history.
  if (state.interaction == Interaction::Drag) {
    cancelInteraction();
    return true;
  }
  History& h = history();
  if (h.past.empty()) return false;
  h.merge.reset();
  // The present is saved for redo before restore overwrites it. With A, B in the past and C
  // current, undo leaves A in the past, B current and C as the next redo.
  h.future.push_front(snapshotNow());
  Snapshot previous = std::move(h.past.back());
  h.past.pop_back();
  restore(previous);
  // Undoing a precompose from inside it leaves no composition to stand in.
  CompositionPath kept = resolvablePrefix(documentProject(), state.compPath);
  // Changing the path resets selection, playhead and tool, so it is done only when the path had to
  // be shortened; a plain undo keeps them.
  if (kept != state.compPath) setCompPath(std::move(kept));
  dropMissingSelection();
  setNotice("已撤销");
  return true;
}

bool Instance::redo() {
  if (state.interaction == Interaction::Drag) {
    cancelInteraction();
    return true;
  }
  History& h = history();
  if (h.future.empty()) return false;
  h.merge.reset();
  // The mirror of undo: the present joins the past, under the same limit, before the next future
  // step replaces it.
  h.past.push_back(snapshotNow());
  while (h.past.size() > History::kLimit) h.past.pop_front();
  Snapshot next = std::move(h.future.front());
  h.future.pop_front();
  restore(next);
  CompositionPath kept = resolvablePrefix(documentProject(), state.compPath);
  if (kept != state.compPath) setCompPath(std::move(kept));
  dropMissingSelection();
  setNotice("已重做");
  return true;
}

// ---------------------------------------------------------------- notices

void Instance::setNotice(std::string key, std::vector<std::string> args) {
  state.notice = {std::move(key), std::move(args)};
  touch();
}

// The id rises even when the text repeats, so two equal warnings in a row can be told apart.
void Instance::warn(std::string key, std::vector<std::string> args) {
  state.interactionNotice = {std::move(key), std::move(args)};
  ++state.interactionNoticeId;
  touch();
}

// ---------------------------------------------------------------- selection

void Instance::setSelection(std::vector<LayerId> ids) {
  std::vector<LayerId> unique = presentLayers(ids);
  // Compared before the assignment below, while primary() still reads the old selection.
  bool primaryChanged = (unique.empty() ? std::optional<LayerId>()
                                        : std::optional<LayerId>(unique.front())) != primary();
  state.selectedIds = std::move(unique);
  state.shapeGroup = Value();
  state.shapePath = Value();
  state.selectedPoints.clear();
  if (!state.selectedKeys.empty())
    state.selectedKeys.pop_back();  // the selected key is the last one
  if (state.selectedIds.size() > 1) state.pathMode = false;
  if (primaryChanged) {
    // Keys of other layers and node editing belong to the former primary layer.
    auto p = primary();
    // With nothing selected there is no primary layer, so every remaining key is dropped.
    std::erase_if(state.selectedKeys, [&](const KeyRef& k) { return !p || k.layerId != *p; });
    state.pathMode = false;
    // The timeline opens the new primary layer's row (all its tracks) unless
    // the row already has a view of its own.
    if (p && !state.timelineExpansion.contains(idString(*p)))
      state.timelineExpansion = state.timelineExpansion.set(idString(*p), true);
  }
  touch();
}

// findLayer looks only in the shown composition, so ids that exist elsewhere in the document are
// dropped as well. It has to run after the root or the path has been replaced.
void Instance::dropMissingSelection() {
  auto before = state.selectedIds.size();
  std::erase_if(state.selectedIds, [&](LayerId id) { return !findLayer(id); });
  std::erase_if(state.selectedKeys, [&](const KeyRef& k) { return !findLayer(k.layerId); });
  std::erase_if(state.groupPath, [&](LayerId id) { return !findLayer(id); });
  if (state.selectedIds.size() != before) touch();
}

// Returns the state to that of a freshly opened composition. The chosen shape and pen tools are
// left alone, as is the composition path, which callers set first.
void Instance::resetInteractionState() {
  state.timelineExpansion = Value::object();  // rows belong to the composition left
  state.selectedIds.clear();
  state.selectedKeys.clear();
  state.shapeGroup = Value();
  state.shapePath = Value();
  state.selectedPoints.clear();
  state.pointIndex = 0;
  state.pathMode = false;
  state.maskIndex.reset();
  state.groupPath.clear();
  state.drawing = false;
  state.draftPath = Value();
  state.tool = "select";
  state.playing = false;
  state.playheadFrame = 0;
  state.view.fitted = true;
  state.interaction = Interaction::None;
  state.dragRoot = Value();
  state.dragHistory.reset();
  state.dragSnapLines.reset();
  state.dragAxis = model::Axis::None;
  touch();
}

void Instance::setCompPath(CompositionPath path) {
  state.compPath = std::move(path);
  resetInteractionState();
  // The document is unchanged, but what is shown is not, so the content revision rises without the
  // document's own.
  ++contentRevision_;
}

void Instance::beginInteraction(Interaction kind) {
  state.interaction = kind;
  if (kind == Interaction::Drag) {
    // A drag is a step of its own: it merges neither into the edit before it (typing
    // in the same field) nor, once over, into the next drag of the same control.
    if (activeDocument()) history().merge.reset();
    state.dragRoot = documentProject();
    // Copied after the merge state was cleared, so a rewound drag starts with no merge key and its
    // next edit pushes a fresh snapshot.
    state.dragHistory = history();
  }
  touch();
}

void Instance::endInteraction() {
  if (state.interaction == Interaction::Drag && activeDocument()) history().merge.reset();
  state.interaction = Interaction::None;
  state.dragRoot = Value();
  state.dragHistory.reset();
  state.dragSnapLines.reset();
  state.dragAxis = model::Axis::None;
  touch();
}

// Puts back the root and history from the start of the drag but leaves the drag running. The saved
// history is therefore copied and not moved, and the call can be repeated for each new pointer
// position.
bool Instance::rewindDrag() {
  Document* d = activeDocument();
  if (state.interaction != Interaction::Drag || !d || !state.dragHistory) return false;
  if (!d->project.identical(state.dragRoot)) writeRoot(state.dragRoot, true);
  history() = *state.dragHistory;
  return true;
}

void Instance::cancelInteraction() {
  Document* d = activeDocument();
  if (state.interaction == Interaction::Drag && d && state.dragHistory) {
    if (!d->project.identical(state.dragRoot)) writeRoot(state.dragRoot, true);
    // The drag is over after this, so the saved history can be moved out. It must happen before
    // endInteraction, which discards it.
    history() = std::move(*state.dragHistory);
    dropMissingSelection();
  }
  if (state.interaction == Interaction::Drawing) {
    state.drawing = false;
    state.draftPath = Value();
  }
  endInteraction();
}

// ---------------------------------------------------------------- workspace

bool Instance::switchTo(std::string_view id) {
  // Looked up before anything is saved or cleared, so an unknown id leaves the current document
  // and its state untouched.
  Document* target = findDocument(id);
  if (!target) return false;
  if (Document* current = activeDocument(); current && current != target) {
    if (!current->remembered) current->remembered.emplace();
    Remembered& r = *current->remembered;
    r.selectedIds = state.selectedIds;
    r.playheadFrame = state.playheadFrame;
    r.tool = state.tool;
    r.shapeTool = state.shapeTool;
    r.penTool = state.penTool;
    r.drawing = state.drawing;
    r.draftPath = state.draftPath;
    r.pathMode = state.pathMode;
    r.pointIndex = state.pointIndex;
    r.view = state.view;
  }
  activeProjectId = std::string(id);
  target->project = model::pruneUnusedImages(target->project);
  state.compPath.clear();
  // Must run before the remembered values are read back, since it clears several of the same
  // fields. The composition path is not remembered: a document always opens at its root.
  resetInteractionState();
  if (target->remembered) {
    const Remembered& r = *target->remembered;
    state.selectedIds = r.selectedIds;
    state.playheadFrame = r.playheadFrame;
    state.tool = r.tool;
    state.shapeTool = r.shapeTool;
    state.penTool = r.penTool;
    state.drawing = r.drawing;
    state.draftPath = r.draftPath;
    state.pathMode = r.pathMode;
    state.pointIndex = r.pointIndex;
    state.view = r.view;
  } else {
    // On a first visit the canvas view starts from its defaults, while the shape and pen tools
    // carry over from the document left.
    target->remembered.emplace();
    state.view = CanvasView{};
  }
  if (target->stageBg.is_string()) state.stageBg = std::string(target->stageBg.as_string());
  // The remembered selection may have been made inside a precomposition; ids that the root
  // composition does not have are removed here.
  dropMissingSelection();
  ++contentRevision_;
  touch();
  return true;
}

void Instance::replaceWorkspace(std::vector<Document> docs, Value recent, std::string activeId) {
  documents = std::move(docs);
  for (Document& d : documents) d.revision = nextDocumentRevision();
  recentDocuments = recent.is_array() ? std::move(recent) : Value::array();
  // Cleared before switchTo, which would otherwise store the old workspace's selection and tools
  // in a new document that happens to have the same id.
  activeProjectId.clear();
  viewValid_ = false;
  workspaceReady = true;
  // An unknown active id falls back to the first document; with no documents, none is active.
  if (!switchTo(activeId) && !documents.empty()) switchTo(documents.front().id);
  touch();
}

// Swaps in content without a new revision, undo step or cloud mark, so it does not count as an
// edit. The cached view is dropped only if the document is the active one.
void Instance::restoreStoredContent(Document& doc, Value root) {
  doc.project = std::move(root);
  if (&doc == activeDocument()) {
    viewValid_ = false;
    ++contentRevision_;
  }
  touch();
}

void Instance::setScaleLink(LayerId id, bool on) {
  Document* d = activeDocument();
  if (!d) return;
  const std::string key = idString(id);
  Value links = d->scaleLinks.is_object() ? d->scaleLinks : Value::object();
  // Switching off erases the entry instead of storing false, which scaleLinked reads the same way.
  // Links sit beside the root document, so undo does not affect them.
  Value next = on ? links.set(key, true) : links.erase(key);
  if (next == links) return;
  d->scaleLinks = std::move(next);
  ++d->revision;
  touch();
}

}  // namespace qm::core
