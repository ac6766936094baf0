/*
 * Validates an animation update, applies it to the root composition and answers with the settings
 * read back afterwards. The root's fields and its layers' ends are computed by one pure function,
 * which runs first as a trial and then inside the instance's change, so a call that alters nothing
 * makes no edit. The background is stored outside the root and handled separately.
 */
#include "engine/agent/animation_settings.h"

#include <cmath>

#include "engine/agent/kinds.h"
#include "engine/core/instance.h"
#include "engine/model/json_access.h"

namespace qm::agent {

namespace {

// The new root with the settings the input gives; layers that ended with the
// animation follow a new length (those that start before the new end).
Value withSettings(const Value& root, const Value& input) {
  Value next = root;
  if (const Value* name = input.find("name")) next = next.set("nm", *name);
  if (const Value* w = input.find("width")) next = next.set("w", *w);
  if (const Value* h = input.find("height")) next = next.set("h", *h);
  if (const Value* fr = input.find("fps")) next = next.set("fr", *fr);
  if (const Value* total = input.find("totalFrames")) {
    double ip = model::numberOr(root["ip"], 0);
    double oldOp = model::numberOr(root["op"], 0);
    // The length counts from the start frame: with ip 10, op 70 and totalFrames 90 the new end is
    // 100. A layer ending at 70 moves to 100, one ending at 50 stays.
    double op = ip + total->as_number();
    if (op == oldOp) return next;
    next = next.set("op", op);
    next = next.set("layers", model::mapItems(root["layers"], [&](const Value& layer, std::size_t) {
                      const Value& lop = layer["op"];
                      if (!lop.is_number() || lop.as_number() != oldOp) return layer;
                      // A layer that starts at or after the new end keeps its old end, since
                      // moving it would leave the layer empty or reversed.
                      if (!(model::numberOr(layer["ip"], 0) < op)) return layer;
                      return layer.set("op", op);
                    }));
  }
  return next;
}

// Must cover each key withSettings can write, or a change to that key alone would be dropped.
bool sameValues(const Value& a, const Value& b) {
  for (const char* key : {"nm", "w", "h", "fr", "op"})
    if (!(a[key] == b[key])) return false;
  return a["layers"].identical(b["layers"]);
}

}  // namespace

ToolOutcome updateAnimation(Instance& in, const Value& input) {
  // These checks come before any write, so a refused call leaves the instance as it was.
  if (auto e = resolveEditor(in, &input, true)) return toolError(e->code, e->message);
  if (!in.state.compPath.empty())
    return toolError("ROOT_REQUIRED",
                     "Open the root composition before changing animation settings.");
  bool any = false;
  for (const char* key : {"name", "width", "height", "fps", "totalFrames", "background"})
    any = any || input.contains(key);
  if (!any) return invalidInput("Supply at least one animation setting.");

  const Value& root = in.view();
  if (!sameValues(root, withSettings(root, input))) {
    in.change([&](const Value& view) -> std::optional<Value> { return withSettings(view, input); });
    // The playhead stays inside a shortened animation, on its last frame.
    int last = std::max(0, in.duration() - 1);
    // Runs after the change, so duration() is already the new one: 60 frames put the last at 59.
    if (in.state.playheadFrame > last) {
      in.state.playheadFrame = last;
      in.touch();
    }
  }
  if (const Value* bg = input.find("background")) {
    core::Document* d = in.activeDocument();
    // Document and editor state each hold a background and are compared separately, so only the
    // one that differs is marked as changed.
    if (d && d->stageBg != *bg) {
      d->stageBg = *bg;
      ++d->revision;
    }
    if (in.state.stageBg != bg->as_string()) {
      in.state.stageBg = std::string(bg->as_string());
      in.touch();
    }
  }
  const Value& after = in.documentProject();
  return ToolOutcome::ok(
      withScope(in, {{Value("name"), after["nm"].is_string() ? after["nm"] : Value("")},
                     {Value("width"), after["w"]},
                     {Value("height"), after["h"]},
                     {Value("fps"), after["fr"]},
                     {Value("totalFrames"),
                      Value(model::numberOr(after["op"], 0) - model::numberOr(after["ip"], 0))},
                     {Value("background"), Value(in.state.stageBg)}}));
}

}  // namespace qm::agent
