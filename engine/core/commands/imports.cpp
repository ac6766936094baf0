// Import actions: images, SVG paste, pasted text, and the clipboard-event
// procedure. The page reads and prepares files first, holding an import token
// taken before it awaited; the action refuses when the token is stale.
#include "engine/core/actions/clipboard.h"
#include "engine/core/actions/image_import.h"
#include "engine/core/actions/svg_paste.h"
#include "engine/core/commands/define.h"

namespace qm::core {

namespace {

// Embedded SVG files reach about 21 million characters as base64 data URLs.
constexpr std::size_t kMaxDataUrl = 22000000;

// Describes the same three fields as tokenSpec, so the answer of importToken can be sent back
// unchanged as an import's `token`. Keep the two in step.
const char* kTokenType = "{ documentId: string; compPath: string[]; contentRevision: number }";

// A token records where an import began. The path may be empty, which the array's minimum of 0
// allows.
FieldSpec tokenSpec() {
  return field::object(
      {{"documentId", field::text("The active document when the token was taken.", 256)},
       {"compPath",
        field::array("The composition path then.", field::text("Asset id.", 256), 0, 64)},
       {"contentRevision", field::number("The content revision then.", 0, 9007199254740991.0)}});
}

// The page's account of a decoded image: what it will embed, and what the file was before any
// re-encoding. preparedImageOf turns it into the form the actions take.
FieldSpec preparedImageSpec() {
  // The lower bound is just above 0, so a zero or negative side is rejected during validation and
  // never reaches the import.
  auto size = [](const char* d) { return field::number(d, 1e-9, 1e7); };
  return field::object({{"dataUrl", field::string("The image as a data: URL.", kMaxDataUrl)},
                        {"width", size("Width in pixels.")},
                        {"height", size("Height in pixels.")},
                        {"originalWidth", size("The file's width before re-encoding.")},
                        {"originalHeight", size("The file's height before re-encoding.")},
                        {"originalSize", field::number("The file's size in bytes.", 0, 1e12)},
                        {"compressed", field::boolean("Re-encoded to fit.")},
                        {"svg", field::boolean("An SVG image.")},
                        {"mime", field::text("The file's type (may be empty).", 128)},
                        {"name", field::text("The file name.", 1024)}});
}

FieldSpec pointSpec() {
  return field::object({{"x", field::number("x in canvas units.", -1e9, 1e9)},
                        {"y", field::number("y in canvas units.", -1e9, 1e9)}});
}

// Returns an outcome only when the image must be rejected; nullopt means go on. The field path in
// the message is fixed, so callers must take the picture under the input name `image`.
std::optional<Outcome> checkDataUrl(const Value& image) {
  // Searching backwards from position 0 can only match at the very start, so this is a prefix test
  // that doesn't scan a long string. `data:text/plain` fails it.
  if (image["dataUrl"].as_string().rfind("data:image/", 0) != 0)
    return Outcome::fail(kInvalidInput, "input.image.dataUrl must be a data:image/ URL.",
                         "input.image.dataUrl");
  return std::nullopt;
}

// The shared path of the direct import and the dialog's confirm button. The URL is checked first,
// so a bad image returns before the token is looked at or anything is added.
Outcome runImport(Instance& in, const Value& input) {
  if (auto bad = checkDataUrl(input["image"])) return *bad;
  std::optional<model::Point> point;
  // The point stays empty when the page gives none, which keeps "no position" distinct from a drop
  // at 0, 0.
  if (const Value* p = input.find("point"))
    point = model::Point{(*p)["x"].as_number(), (*p)["y"].as_number()};
  return importImage(in, input["token"], preparedImageOf(input["image"]), point);
}

// Used by both commands that run runImport; the names here are the ones it reads.
FieldSpec importSpec() {
  return field::object({{"token", tokenSpec()},
                        {"image", preparedImageSpec()},
                        {"point", field::optional(pointSpec())}});
}

const char* kSvgResult = "{ layerIds: number[]; partial: boolean }";

const char* kImportResult = "{ layerId: number; assetId: string; reused: boolean }";

}  // namespace

// The usual order is to take importToken, read and prepare the file on the page, then send the
// result with that token. The token has to be taken before the waiting starts, or it can't show
// what changed in between.
void registerImportCommands(CommandRegistry& r) {
  query(r, "importToken",
        "What an import re-checks after its asynchronous steps: the document, the composition "
        "and the content revision.",
        field::object({}), kTokenType,
        [](Instance& in, const Value&) { return Outcome::ok(importToken(in)); });
  action(r, "importImageFile",
         "Adds a prepared image as a new image layer (reusing an identical asset).", importSpec(),
         kImportResult, runImport);
  action(r, "openImageImport", "Opens the image import dialog (a pending interaction).",
         field::object({}), "{}", [](Instance& in, const Value&) {
           if (!in.activeDocument()) return noDocument();
           // Opening twice leaves the running interaction alone. Any other current interaction is
           // replaced by a new begin call.
           if (in.state.interaction != Interaction::ImageImport)
             in.beginInteraction(Interaction::ImageImport);
           return Outcome::ok();
         });
  action(r, "confirmImageImport", "Imports the image chosen in the dialog and closes it.",
         importSpec(), kImportResult, [](Instance& in, const Value& input) {
           // The outcome is kept in a variable so that the dialog can be closed before it is
           // returned.
           Outcome out = runImport(in, input);
           // Runs whatever the import answered, so a rejected image or a stale token closes the
           // dialog too. The kind is tested so that another interaction isn't ended by mistake.
           if (in.state.interaction == Interaction::ImageImport) in.endInteraction();
           return out;
         });
  action(r, "closeImageImport", "Closes the image import dialog.", field::object({}), "{}",
         [](Instance& in, const Value&) {
           // Only the dialog's own interaction is ended; with the dialog already closed, this
           // succeeds and changes nothing.
           if (in.state.interaction == Interaction::ImageImport) in.endInteraction();
           return Outcome::ok();
         });
  action(r, "replaceImage",
         "Replaces the image of an image layer (the primary one by default), keeping its "
         "placement and crop; a shared image gets a separate asset.",
         field::object({{"token", tokenSpec()},
                        {"id", field::optional(field::layerId())},
                        {"image", preparedImageSpec()},
                        {"mergeKey", field::mergeKey()}}),
         "{ assetId: string; separate: boolean }", [](Instance& in, const Value& input) {
           // This command doesn't use runImport, so it has to make the URL check itself.
           if (auto bad = checkDataUrl(input["image"])) return *bad;
           // An empty id is passed on as such, and replaceImage then falls back to the primary
           // layer.
           std::optional<LayerId> id;
           if (const Value* v = input.find("id")) id = idOf(*v);
           return replaceImage(in, input["token"], id, preparedImageOf(input["image"]),
                               mergeKeyOf(input));
         });
  action(
      r, "pasteSvg",
      "Imports an SVG the page has parsed (its tree) as layers on top of the composition, "
      "selected, in one undo step. A stale token drops the import silently.",
      field::object({{"token", field::optional(tokenSpec())},
                     {"tree", field::anyValue("The parsed SVG tree.")},
                     {"name", field::optional(field::text("The file name without .svg.", 1024))}}),
      kSvgResult, [](Instance& in, const Value& input) {
        // The tree is passed as the page parsed it: the spec accepts any value there, so its shape
        // isn't checked at this level.
        return pasteSvg(in, input["token"], input["tree"], std::string(input["name"].as_string()));
      });
  // A query that takes no instance: the handler leaves that parameter unnamed, so the result
  // depends on the tree and the name alone.
  query(
      r, "svgProject",
      "A whole document sized to a parsed SVG tree, its layers at 100 %; touches no workspace.",
      field::object({{"tree", field::anyValue("The parsed SVG tree.")},
                     {"name", field::optional(field::text("The file name without .svg.", 1024))}}),
      "{ project: Record<string, unknown>; partial: boolean }", [](Instance&, const Value& input) {
        return svgProject(input["tree"], std::string(input["name"].as_string()));
      });
  action(r, "pasteText",
         "Makes a text layer of non-blank text at the canvas centre (centred, default font).",
         field::object({{"text", field::text("The text.", 1000000)}}), "{ layerId: number }",
         [](Instance& in, const Value& input) {
           return pasteText(in, std::string(input["text"].as_string()));
         });
  action(r, "clipboardCopy",
         "A copy or cut event: copies the selected keys, else the primary layer (not while a "
         "shape path or group is selected). `writeMarker`: put the editor's marker on the "
         "system clipboard.",
         field::object({{"cut", field::optional(field::boolean("Cut instead of copy."))}}),
         "{ copied: \"keys\" | \"layer\" | \"none\" | \"ignored\"; writeMarker: boolean; result: "
         "Record<string, unknown> }",
         [](Instance& in, const Value& input) {
           // An absent `cut` reads as false, so a plain call copies.
           return clipboardCopy(in, input["cut"].as_bool(false));
         });
  action(r, "clipboardPaste",
         "A paste event: SVG first, else text as a text layer, else keys copied in this "
         "composition, else the layer clipboard.",
         field::object({{"token", field::optional(tokenSpec())},
                        {"svg", field::optional(field::anyValue(
                                    "SVG found on the clipboard, as the page read it: { tree, "
                                    "name? } or { error } (the catalogue key of its failure)."))},
                        {"plainText", field::optional(field::text("Plain text on the clipboard.",
                                                                  4 * kMaxSvgText))}}),
         "{ pasted: \"svg\" | \"text\" | \"keys\" | \"layers\" | \"none\" | \"ignored\"; result: "
         "Record<string, unknown> }",
         [](Instance& in, const Value& input) {
           // A page that read the clipboard without waiting may leave the token out; one is then
           // taken on the spot and describes the present state. A page that did wait should send
           // its own, because a fresh token can't reveal a change made meanwhile.
           Value token = input.contains("token") ? input["token"] : importToken(in);
           // SVG and plain text are both handed over, and clipboardPaste makes the choice between
           // them and the internal clipboards.
           return clipboardPaste(in, token, input["svg"],
                                 std::string(input["plainText"].as_string()));
         });
}

}  // namespace qm::core
