/*
 * Maps a copy, cut or paste event to one action and carries it out. A choice function first reads
 * the editor state, without changing it, and names the action. clipboardCopy and clipboardPaste
 * then run it, either through another family's command found by name or through pasteText and
 * pasteSvg. A failed inner outcome is returned as it stands; a successful one is nested under
 * `result` beside the name of the choice, so the caller learns both what was picked and what it
 * did.
 */
#include "engine/core/actions/clipboard.h"

#include "engine/core/actions/new_layers.h"
#include "engine/core/actions/svg_paste.h"
#include "engine/core/command.h"
#include "engine/core/commands/define.h"
#include "engine/model/create.h"
#include "engine/model/fonts.h"
#include "engine/model/ids.h"

namespace qm::core {

namespace {

bool ignoresClipboard(const Instance& in) {
  return !in.activeDocument() || in.state.takenOver || in.state.modalOpen || in.state.drawing;
}

// Runs another family's command on the instance, as the page would.
Outcome runCommand(Instance& in, std::string_view name, const Value& raw) {
  const CommandDef* def = instanceCommands().find(name);
  if (!def)
    return Outcome::fail("NOT_AVAILABLE",
                         "The " + std::string(name) + " command is not available in this build.");
  Value input;
  // Input goes through the command's own reader first; when that rejects it, the error is returned
  // and the command never runs.
  if (auto e = def->input.readInput(raw, input)) return {Value(), *e, {}};
  return def->run(in, input);
}

// Puts the choice under `key`, then the extras, then the inner value as `result`. A null inner
// value becomes an empty object, so the caller can read `result` even when the action gave no
// value.
Value answer(std::string_view key, const char* choice, const Outcome& inner,
             std::vector<std::pair<std::string_view, Value>> extra = {}) {
  Value out = Value::object({{key, choice}});
  for (auto& [k, v] : extra) out = out.set(k, std::move(v));
  return out.set("result", inner.value.is_null() ? Value::object() : inner.value);
}

}  // namespace

CopyChoice clipboardCopyChoice(const Instance& in) {
  if (ignoresClipboard(in)) return CopyChoice::Ignored;
  if (!in.state.selectedKeys.empty()) return CopyChoice::Keys;
  // With a shape path or group selected the answer is Nothing, not Layer; otherwise a cut aimed at
  // the shape would take the whole layer holding it.
  if (in.primaryLayer() && in.state.shapePath.is_null() && in.state.shapeGroup.is_null())
    return CopyChoice::Layer;
  return CopyChoice::Nothing;
}

PasteChoice clipboardPasteChoice(const Instance& in, bool hasSvg, const std::string& plainText) {
  if (ignoresClipboard(in)) return PasteChoice::Ignored;
  if (hasSvg) return PasteChoice::Svg;
  if (!isBlank(plainText)) return PasteChoice::Text;
  // Keys paste only where they were copied: the same document and composition.
  if (!in.keyClipboard.empty() && in.keyClipboard.documentId == in.activeProjectId &&
      in.keyClipboard.compPath == in.state.compPath)
    return PasteChoice::Keys;
  // No document or composition is compared here, unlike for keys, so layers can be pasted across
  // documents. Keys copied in another composition fall through to this test.
  if (!in.layerClipboard.empty()) return PasteChoice::Layers;
  return PasteChoice::Nothing;
}

const char* copyChoiceName(CopyChoice c) {
  switch (c) {
    case CopyChoice::Ignored:
      return "ignored";
    case CopyChoice::Keys:
      return "keys";
    case CopyChoice::Layer:
      return "layer";
    case CopyChoice::Nothing:
      break;
  }
  return "none";
}

const char* pasteChoiceName(PasteChoice c) {
  switch (c) {
    case PasteChoice::Ignored:
      return "ignored";
    case PasteChoice::Svg:
      return "svg";
    case PasteChoice::Text:
      return "text";
    case PasteChoice::Keys:
      return "keys";
    case PasteChoice::Layers:
      return "layers";
    case PasteChoice::Nothing:
      break;
  }
  return "none";
}

// Empty text counts as blank too, because the loop finds no character to reject.
bool isBlank(const std::string& text) {
  for (unsigned char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  // Non-ASCII white space (such as U+3000) is not treated as blank: it is rare in
  // pasted text and a layer holding it is easy to delete.
  return true;
}

// A "\r\n" pair yields one "\n" and so does a lone "\r": "a\r\nb\rc" becomes "a\nb\nc".
std::string normaliseLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r') {
      out += '\n';
      if (k + 1 < text.size() && text[k + 1] == '\n') ++k;
    } else {
      out += text[k];
    }
  }
  return out;
}

Outcome pasteText(Instance& in, const std::string& raw) {
  if (!in.activeDocument()) return noDocument();
  if (isBlank(raw))
    return Outcome::fail(kInvalidInput, "The text to paste is blank.", "input.text");
  std::string text = normaliseLineBreaks(raw);
  // The id is taken before the commit because the steps after it (scale link, selection, result)
  // need the same id.
  LayerId id = model::nextLayerId(in.layers());
  model::Point centre = canvasCentre(in);
  in.change([&](const Value& view) {
    model::RegisteredFont font = model::registerFont(view);
    Value doc = model::defaultTextDocument().set("t", text).set("j", 2).set("f", font.fName);
    Value layer =
        model::createTextLayer(id, model::numberOr(view["op"], 0), centre.x, centre.y, doc);
    // The layer goes onto the project registerFont returned, not onto `view`; building on `view`
    // would lose the font entry that the text document's `f` refers to.
    return withLayerOnTop(font.project, std::move(layer));
  });
  linkNewLayerScale(in, id);
  in.setSelection({id});
  in.setNotice("已粘贴图层");
  return Outcome::ok(Value::object({{"layerId", static_cast<double>(id)}}));
}

Outcome clipboardCopy(Instance& in, bool cut) {
  CopyChoice choice = clipboardCopyChoice(in);
  Outcome inner = Outcome::ok();
  if (choice == CopyChoice::Keys) {
    inner = runCommand(in, "copyKeys", Value::object());
    // The keys are deleted only once the copy has succeeded, so a failed copy leaves them in
    // place.
    if (!inner.failed() && cut) inner = runCommand(in, "deleteKey", Value::object());
  } else if (choice == CopyChoice::Layer) {
    // The Layer choice is made only when there is a primary layer, so primary() holds an id here.
    inner = runCommand(in, cut ? "cutLayer" : "copyLayer",
                       Value::object({{"id", static_cast<double>(*in.primary())}}));
  }
  if (inner.failed()) return inner;
  // Copied layers put the private marker on the system clipboard, so a later
  // paste event carries no stale text or SVG and reaches the layer clipboard.
  return Outcome::ok(answer("copied", copyChoiceName(choice), inner,
                            {{"writeMarker", choice == CopyChoice::Layer}}));
}

Outcome clipboardPaste(Instance& in, const Value& token, const Value& svg,
                       const std::string& plainText) {
  PasteChoice choice = clipboardPasteChoice(in, svg.is_object(), plainText);
  Outcome inner = Outcome::ok();
  switch (choice) {
    case PasteChoice::Svg:
      // An `error` member wins over `tree`: the page could not read the SVG, and its message key
      // and arguments become the refusal.
      if (const Value* error = svg.find("error")) {
        std::vector<std::string> args;
        for (const Value& a : svg["args"].items()) args.emplace_back(a.as_string());
        inner = refuse(in, std::string(error->as_string()), std::move(args));
      } else {
        inner = pasteSvg(in, token, svg["tree"], std::string(svg["name"].as_string()));
      }
      break;
    case PasteChoice::Text:
      inner = pasteText(in, plainText);
      break;
    case PasteChoice::Keys:
      inner = runCommand(in, "pasteKeys", Value::object());
      break;
    case PasteChoice::Layers:
      inner = runCommand(in, "pasteLayer", Value::object());
      break;
    // Doing nothing is still a success; the answer then says "ignored" or "none".
    case PasteChoice::Ignored:
    case PasteChoice::Nothing:
      break;
  }
  if (inner.failed()) return inner;
  return Outcome::ok(answer("pasted", pasteChoiceName(choice), inner));
}

}  // namespace qm::core
