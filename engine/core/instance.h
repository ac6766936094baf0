// The engine instance: the open workspace and the editor store over it.
//
// One instance lives per editor page. It holds every open document with its
// own history and remembered editor state, the active document's live editor
// state (composition path, selection, playhead, tools, view, notices), the
// clipboards and the image store. Nothing outside holds the authoritative
// document: the page asks for what it shows and calls actions.
//
// Every document change goes through the commit primitives below, which
// record one undo step unless a merge key merges it, and report whether
// anything changed; a change that changes nothing records nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/history.h"
#include "engine/core/image_store.h"
#include "engine/core/scene_text.h"
#include "engine/json/value.h"
#include "engine/model/document.h"
#include "engine/model/keyframes_timeline.h"
#include "engine/model/layers.h"
#include "engine/model/snapping.h"

namespace qm::core {

using model::CompositionPath;
using model::KeyRef;
using model::LayerId;

// A status text: a catalogue key and its placeholder values; the page translates.
struct Notice {
  std::string key;
  std::vector<std::string> args;
  bool empty() const { return key.empty(); }
  Value toJson() const;
};

struct CanvasView {
  double zoom = 100;  // percent
  double panX = 0, panY = 0;
  bool fitted = true;  // follow the window size until the user zooms or pans
};

// The editor state of a document the user has left, restored when they return.
struct Remembered {
  History history;
  std::vector<LayerId> selectedIds;
  int playheadFrame = 0;
  std::string tool = "select", shapeTool = "rect", penTool = "pen";
  bool drawing = false;
  Value draftPath;
  bool pathMode = false;
  int pointIndex = 0;
  CanvasView view;
};

struct Document {
  std::string id;
  Value project;     // the root document
  Value stageBg;     // string or null
  Value scaleLinks;  // object: layer id (as text) -> boolean
  Value cloud;       // the cloud link, or null
  bool cloudDirty = false;
  // Bumps on every change of what is persisted for this document, so a save
  // writes only documents whose revision moved.
  std::uint64_t revision = 1;
  std::optional<Remembered> remembered;  // none: never visited, starts with defaults
};

// The interaction in progress on the canvas, if any; undo during a drag
// cancels the drag instead of undoing.
enum class Interaction {
  None,
  Drag,
  Drawing,
  Marquee,
  MaskDrag,
  PenDrag,
  ImageCrop,
  TextEdit,
  ImageImport
};

struct EditorState {
  CompositionPath compPath;
  std::vector<LayerId> selectedIds;  // primary first
  int playheadFrame = 0;             // relative to the composition's ip
  bool playing = false;
  std::vector<KeyRef> selectedKeys;
  std::string tool = "select", shapeTool = "rect", penTool = "pen";
  bool pathMode = false;
  std::optional<int> maskIndex;
  std::string handleMode = "independent";
  std::vector<int> selectedPoints;
  int pointIndex = 0;
  Value shapeGroup;  // {layerId, path} or null
  Value shapePath;   // {layerId, path} or null
  std::vector<LayerId> groupPath;
  bool drawing = false;
  Value draftPath;
  CanvasView view;
  bool snapEnabled = true, anchorVisible = true;
  std::string stageBg = "paper";
  std::string tab = "design";
  Notice notice;
  Notice interactionNotice;
  std::uint64_t interactionNoticeId = 0;  // the page clears it 3.5 s after this changes
  double timelineZoom = 1, timelineScroll = 0;
  Value timelineExpansion = Value::object();
  std::string exporting;  // format, or empty
  bool modalOpen = false;
  bool takenOver = false;  // another surface drives the editor: no clipboard or in-place editing
  bool launcherShown = false;  // the project launcher is the visible view
  bool previewReady = false;   // the stage renderer has loaded
  bool cloudSaving = false;    // a cloud save of the workspace is running
  Interaction interaction = Interaction::None;
  // What a drag started from: cancelling it puts the document and its history back.
  Value dragRoot;
  std::optional<History> dragHistory;
  std::string maskShape;  // "rectangle" or "ellipse" while a mask is being drawn
  // What a canvas drag works out once: the snap lines of the layers that stay
  // put, and the axis a Shift-move keeps (decided by its first movement).
  std::optional<model::SnapLines> dragSnapLines;
  model::Axis dragAxis = model::Axis::None;
};

struct LayerClipboard {
  std::vector<Value> layers;  // cleaned copies, list order
  std::string documentId;
  CompositionPath compPath;
  std::vector<Value> assets;  // the image and precomposition assets they need
  bool scaleLinked = false;
  bool empty() const { return layers.empty(); }
};

struct KeyClipboard {
  // Keys name layers by id, which only means something in the composition
  // they came from: the document as well as the composition path.
  std::string documentId;
  CompositionPath compPath;
  std::vector<model::KeyClipboardEntry> entries;
  bool empty() const { return entries.empty(); }
};

// Milliseconds on a monotonic clock; tests inject their own.
using Clock = std::function<double()>;

// How a commit is recorded.
struct CommitOptions {
  std::optional<std::string> mergeKey;
  // The layer list keeps its ids and order (a one-layer edit): caches keyed on
  // the list, such as the id index and the timeline rows, carry over.
  bool sameLayerOrder = false;
  // When a one-layer edit cannot have changed which images are used, pruning is skipped.
  bool imagesUntouched = false;
  // A one-layer edit left the layer's matte fields alone (set by changeLayer).
  bool sameMattes = false;
};

using ViewMutator = std::function<std::optional<Value>(const Value& view)>;
using ValueMutator = std::function<std::optional<Value>(const Value& value)>;

class Instance {
 public:
  explicit Instance(Clock clock = {});

  // The workspace: documents open in tabs, recent (closed but listed) ones,
  // and which one is active.
  std::vector<Document> documents;
  Value recentDocuments = Value::array();
  std::string activeProjectId;
  bool workspaceReady = false;

  EditorState state;
  LayerClipboard layerClipboard;
  KeyClipboard keyClipboard;
  ImageStore images;
  // The renderer scene's text, rewritten only where the composition changed.
  SceneText sceneText;
  // The composition as last handed to the draft renderer in full, so that a
  // later change can be sent as the few layers that differ from it.
  struct DraftBase {
    std::uint64_t contentRevision = 0;
    Value view;
  } draftBase;
  // The children a null layer's hide switched off, each with its own `hd`
  // before, so showing the null again leaves a child hidden that was hidden on
  // its own. Keyed by document id, composition path and the null's id.
  std::map<std::string, std::vector<std::pair<LayerId, bool>>> hiddenWithNull;

  // ---- reading
  Document* activeDocument();
  const Document* activeDocument() const;
  Document* findDocument(std::string_view id);
  const Value& documentProject() const;  // the active root document (null without one)
  // The composition being edited, project-shaped (its own layers, ip, op, w, h).
  const Value& view() const;
  const Value& layers() const { return view()["layers"]; }
  const Value* findLayer(LayerId id) const;  // in the current composition
  // The ids that name layers of the current composition, each once, in the given order.
  std::vector<LayerId> presentLayers(const std::vector<LayerId>& ids) const;
  // Whether some matted layer of the current composition uses this layer as its source.
  bool isMatteSource(LayerId id) const;
  // The list position of the matte source of the layer at `index` (as the
  // model's matteSourceIndex answers, through the id index).
  std::optional<std::size_t> matteSourceIndex(std::size_t index) const;
  std::optional<std::size_t> layerIndex(LayerId id) const;
  std::optional<LayerId> primary() const;
  const Value* primaryLayer() const;
  int duration() const;  // of the current composition
  double frame() const;  // absolute: ip + playhead
  double now() const { return clock_(); }
  void setClock(Clock clock) { clock_ = std::move(clock); }
  bool hasPendingInteraction() const { return state.interaction != Interaction::None; }
  bool scaleLinked(LayerId id) const;
  History& history();

  // ---- revisions
  // `revision` moves on every change of any state; `contentRevision` only when
  // the composition being shown changes (document edit, another document or
  // composition), which is what the renderer's scene depends on.
  std::uint64_t revision() const { return revision_; }
  std::uint64_t contentRevision() const { return contentRevision_; }
  void touch() { ++revision_; }
  // The first revision of a document joining the workspace: above any revision a document
  // has had, so a document closed and opened again under its id never repeats one (a save
  // takes an unchanged revision for an unchanged document).
  std::uint64_t nextDocumentRevision() { return ++revision_; }

  // ---- commit primitives (Interfaces of the store)
  // Each returns true when a change was committed.
  bool change(const ViewMutator& mutate, const CommitOptions& options = {});
  bool changeLayer(LayerId id, const ValueMutator& mutate, const CommitOptions& options = {});
  bool changeKeyLayers(const std::vector<KeyRef>& refs, const ViewMutator& mutate,
                       const CommitOptions& options = {});
  bool changePaintProperty(LayerId id, std::string_view propertyPath, const ValueMutator& mutate,
                           const CommitOptions& options = {});
  bool changeAssetPaint(std::string_view assetId, std::string_view paintKey,
                        const ValueMutator& mutate, const CommitOptions& options = {});
  // Replaces the current view without a history entry (and clears redo, whose
  // steps no longer follow from what is shown).
  void setProject(const Value& view);
  bool undo();
  bool redo();

  // ---- notices
  void setNotice(std::string key, std::vector<std::string> args = {});
  void warn(std::string key, std::vector<std::string> args = {});  // the interaction notice

  // ---- selection and navigation helpers actions share
  void setSelection(std::vector<LayerId> ids);
  void dropMissingSelection();
  void resetInteractionState();  // on entering or leaving a composition, switching documents
  void setCompPath(CompositionPath path);
  void beginInteraction(Interaction kind);
  void endInteraction();     // the interaction finished: its edits stay
  void cancelInteraction();  // the interaction is abandoned: a drag's edits are undone
  // During a drag: the document and its history as they were when the drag
  // started, the drag going on. A drag step rewinds and then applies the whole
  // movement since the press, so the drag stays one undo step and never drifts.
  bool rewindDrag();

  // ---- workspace
  // Stores the active document's editor state and makes `id` active.
  bool switchTo(std::string_view id);
  void replaceWorkspace(std::vector<Document> docs, Value recent, std::string activeId);
  // Puts a document's stored content back in place (images brought back from
  // storage): no undo step, and the document's revision stays, because what
  // is stored has not changed.
  void restoreStoredContent(Document& doc, Value root);
  // Switches a layer's scale link in the active document (not an undo step).
  void setScaleLink(LayerId id, bool on);

 private:
  void commitView(Value newView, const CommitOptions& options);
  void pushHistory(const std::optional<std::string>& mergeKey);
  void writeRoot(Value root, bool contentChanged);
  void refreshView() const;

  Clock clock_;
  std::uint64_t revision_ = 1;
  std::uint64_t contentRevision_ = 1;
  History scratchHistory_;  // when no document is open

  // The view cache: the same (root, compPath) pair yields the same view object.
  mutable Value cachedRoot_;
  mutable CompositionPath cachedPath_;
  mutable Value cachedView_;
  mutable bool viewValid_ = false;
  // id -> list position, for the layer lists seen lately (an undo returns to
  // the list before the edit, so it should not cost a rebuild). One-layer edits
  // share their list's index with the new list.
  LayerIndexEntry& entryFor(const Value& layers) const;
  const LayerIndexMap& indexFor(const Value& layers) const { return *entryFor(layers).index; }
  // After a one-layer edit: the new list shares the old one's index, and its
  // matte sources too unless the edit touched the layer's matte fields.
  void carryIndex(const Value& oldLayers, bool sameMattes);
  // The snapshot of the current root, with the shown list's index when one is at hand.
  Snapshot snapshotNow();
  void restore(const Snapshot& snapshot);
  // The lists seen lately; history snapshots carry their own entry back in.
  static constexpr std::size_t kIndexCacheSize = 8;
  mutable std::vector<LayerIndexEntry> indexCache_;  // newest first
};

// Helpers every action uses.
std::string idString(LayerId id);

}  // namespace qm::core
