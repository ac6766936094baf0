// Undo and redo, the interactions that undo cancels, and the clock merges are timed on.
#include "engine/core/commands/define.h"

namespace qm::core {

namespace {

// Compares the name with each table entry in turn; the match is exact, including case, and an
// unknown name gives nullopt.
std::optional<Interaction> interactionNamed(std::string_view name) {
  static const std::pair<std::string_view, Interaction> kinds[] = {
      {"drag", Interaction::Drag},         {"drawing", Interaction::Drawing},
      {"marquee", Interaction::Marquee},   {"maskDrag", Interaction::MaskDrag},
      {"penDrag", Interaction::PenDrag},   {"imageCrop", Interaction::ImageCrop},
      {"textEdit", Interaction::TextEdit}, {"imageImport", Interaction::ImageImport}};
  for (const auto& [n, kind] : kinds)
    if (n == name) return kind;
  return std::nullopt;
}

}  // namespace

// An interaction is opened by beginInteraction and closed by ending or cancelling it. Undo and
// redo go through the instance as well, which is where a running drag is cancelled.
void registerHistoryCommands(CommandRegistry& r) {
  action(r, "undo",
         "Undoes the last step of the active document; during a drag, cancels the drag instead.",
         field::object({}), "{}", [](Instance& in, const Value&) {
           // Without a document the caller gets an error; with one, the answer is ok and doesn't
           // say whether there was a step to undo.
           if (!in.activeDocument()) return noDocument();
           in.undo();
           return Outcome::ok();
         });
  action(r, "redo", "Redoes the next step; during a drag, cancels the drag instead.",
         field::object({}), "{}", [](Instance& in, const Value&) {
           if (!in.activeDocument()) return noDocument();
           in.redo();
           return Outcome::ok();
         });
  action(r, "beginInteraction",
         "A pointer interaction starts on the canvas (a drag can be cancelled by undo).",
         field::object(
             {{"kind", field::enumeration("The interaction.",
                                          {"drag", "drawing", "marquee", "maskDrag", "penDrag",
                                           "imageCrop", "textEdit", "imageImport"})}}),
         "{}", [](Instance& in, const Value& input) {
           // The optional is dereferenced without a test, so the enumeration above and the table
           // in interactionNamed must list the same names. Add a new kind to both.
           in.beginInteraction(*interactionNamed(input["kind"].as_string()));
           return Outcome::ok();
         });
  action(r, "endInteraction", "The interaction finished; its edits stay.", field::object({}), "{}",
         [](Instance& in, const Value&) {
           // Ending when nothing is pending does nothing and still succeeds, so a late or repeated
           // call is harmless to the caller.
           if (in.hasPendingInteraction()) in.endInteraction();
           return Outcome::ok();
         });
  action(r, "cancelInteraction",
         "The interaction is abandoned (Escape); a drag's edits are put back.", field::object({}),
         "{}", [](Instance& in, const Value&) {
           // As with ending, a cancel with nothing pending is accepted and changes nothing.
           if (in.hasPendingInteraction()) in.cancelInteraction();
           return Outcome::ok();
         });
  action(r, "setClock",
         "Replaces the merge clock with a fixed time in milliseconds (replays and tests).",
         field::object({{"now", field::number("Milliseconds.", 0, 9007199254740991.0)}}), "{}",
         [](Instance& in, const Value& input) {
           double now = input["now"].as_number();
           // `now` is captured by value because the clock is called after this handler has
           // returned. Time then stands still until the command runs again.
           in.setClock([now] { return now; });
           return Outcome::ok();
         });
}

}  // namespace qm::core
