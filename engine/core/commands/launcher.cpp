// What the project launcher shows and changes beside the open documents: the facts on a
// project card, the kept (closed) projects' list entries, the name of a copy, and the JSON a
// kept project is saved as.
#include <algorithm>

#include "engine/core/commands/define.h"
#include "engine/i18n/catalogue.h"
#include "engine/model/acceptance.h"
#include "engine/model/lottie_writer.h"

namespace qm::core {

namespace {

// Gives callers a string value in every case: a project whose "nm" is absent or not a string
// counts as named "".
Value nameOf(const Value& project) { return project["nm"].is_string() ? project["nm"] : Value(""); }

// Size, frame rate and layer count, as a card shows them.
Value facts(const Value& project) {
  // Members that are not numbers are shown as 0 rather than failing, so a half-filled project
  // still gets a card. The layer count takes the top-level "layers" only; layers inside
  // precomposition assets are not added.
  return Value::object({{"name", nameOf(project)},
                        {"width", project["w"].is_number() ? project["w"] : Value(0.0)},
                        {"height", project["h"].is_number() ? project["h"] : Value(0.0)},
                        {"frameRate", project["fr"].is_number() ? project["fr"] : Value(0.0)},
                        {"layers", static_cast<double>(project["layers"].items().size())}});
}

// Shared by both actions on kept projects, so that listing and forgetting accept the same ids.
FieldSpec idSpec() { return field::string("Document id.", 128); }

}  // namespace

// The queries only read. The two actions assign recentDocuments directly and call touch()
// themselves, and they do so only when the list really changes.
void registerLauncherCommands(CommandRegistry& r) {
  query(r, "launcherCards",
        "The open documents as the launcher's cards show them: name, size, frame rate, layer "
        "count, background and cloud link, with the revision a thumbnail is keyed by.",
        field::object({}),
        "Array<{ id: string, name: string, width: number, height: number, frameRate: number, "
        "layers: number, revision: number, stageBg: string | null, cloud: unknown, cloudDirty: "
        "boolean }>",
        [](Instance& in, const Value&) {
          json::ArrayBuilder cards;
          // Cards keep the order of in.documents. The project supplies the facts; the chained
          // set() calls add what the Document holds outside its project.
          for (const Document& d : in.documents)
            cards.push(facts(d.project)
                           .set("id", d.id)
                           .set("revision", static_cast<double>(d.revision))
                           .set("stageBg", d.stageBg)
                           .set("cloud", d.cloud)
                           .set("cloudDirty", d.cloudDirty));
          return Outcome::ok(cards.build());
        });

  query(r, "projectFacts", "A stored project's card facts: name, size, frame rate, layer count.",
        field::object({{"project", field::anyValue("The Lottie document.")}}),
        "{ name: string, width: number, height: number, frameRate: number, layers: number }",
        [](Instance&, const Value& input) {
          // The field accepts any value, so the shape is checked here; facts() would otherwise
          // turn unrelated JSON into a card full of zeros.
          if (!model::isLottieProject(input["project"]))
            return Outcome::fail(kInvalidInput, "This is not a Lottie animation.", "input.project");
          return Outcome::ok(facts(input["project"]));
        });

  query(r, "duplicateName",
        "The name of a copy: the name and \" duplicate\", numbered from 2 while a project of the "
        "workspace (open or kept) already has that name.",
        field::object({{"name", field::text("The source's name.", 256)}}), "string",
        [](Instance& in, const Value& input) {
          // Open documents carry their name in the project's "nm", kept ones in the list entry's
          // "name"; both go into one list of names to avoid.
          std::vector<std::string> taken;
          for (const Document& d : in.documents) taken.emplace_back(nameOf(d.project).as_string());
          for (const Value& e : in.recentDocuments.items())
            taken.emplace_back(e["name"].as_string());
          // The suffix comes from the active language's catalogue, so the same source name can
          // give different copies in different languages. With " duplicate" as the suffix, "Logo"
          // becomes "Logo duplicate", then "Logo duplicate 2", then "Logo duplicate 3".
          const std::string base =
              std::string(input["name"].as_string()) + i18n::active().translate(" 副本");
          // Compares whole strings exactly, so names that differ only in case or spacing count as
          // different.
          auto used = [&](const std::string& n) {
            return std::find(taken.begin(), taken.end(), n) != taken.end();
          };
          if (!used(base)) return Outcome::ok(Value(base));
          // Needs no upper bound: each n gives a different name and the taken list is finite, so a
          // free one is reached.
          for (int n = 2;; ++n) {
            std::string name = base + " " + std::to_string(n);
            if (!used(name)) return Outcome::ok(Value(name));
          }
        });

  action(r, "setRecentProject",
         "Lists a kept (closed) project: a new entry goes first; an existing one takes the name "
         "(and goes first with `first`). Not an undo step.",
         field::object({{"id", idSpec()},
                        {"name", field::text("Its name.", 256)},
                        {"first", field::optional(field::boolean("Move it to the front."))}}),
         "{}", [](Instance& in, const Value& input) {
           // A document found among the open ones is refused, so this action does not list it as
           // kept as well.
           if (in.findDocument(input["id"].as_string()))
             return Outcome::fail(kInvalidInput, "This document is open, not kept.", "input.id");
           // The entry is built afresh from id and name, so an existing entry is replaced whole
           // and not merged.
           Value entry = Value::object({{"id", input["id"]}, {"name", input["name"]}});
           bool found = false;
           json::ArrayBuilder rest;
           for (const Value& e : in.recentDocuments.items()) {
             if (e["id"] == input["id"]) {
               found = true;
               // A plain rename puts the entry back in its old place. With `first` it is left out
               // here, because it is pushed at the head below and would otherwise appear twice.
               if (!input["first"].as_bool()) rest.push(entry);
             } else {
               rest.push(e);
             }
           }
           json::ArrayBuilder recent;
           // From [A, B, C], renaming B gives [A, B, C] with B's new name, the same with `first`
           // gives [B, A, C], and a new D gives [D, A, B, C].
           if (!found || input["first"].as_bool()) recent.push(entry);
           for (const Value& e : rest.build().items()) recent.push(e);
           Value next = recent.build();
           // A call that leaves the list as it was succeeds without touch(), so repeating a call
           // does not count as a change.
           if (next == in.recentDocuments) return Outcome::ok();
           in.recentDocuments = std::move(next);
           in.touch();
           return Outcome::ok();
         });

  action(r, "forgetRecentProject",
         "Removes a kept project from the list (it is being opened or deleted). Not an undo step.",
         field::object({{"id", idSpec()}}), "{ removed: boolean }",
         [](Instance& in, const Value& input) {
           json::ArrayBuilder recent;
           bool removed = false;
           // Rebuilds the list without the id, keeping the order of the rest; should several
           // entries share the id, all of them go.
           for (const Value& e : in.recentDocuments.items()) {
             if (e["id"] == input["id"])
               removed = true;
             else
               recent.push(e);
           }
           // An unknown id is not an error: the list stays untouched and the answer is removed =
           // false.
           if (removed) {
             in.recentDocuments = recent.build();
             in.touch();
           }
           return Outcome::ok(Value::object({{"removed", removed}}));
         });

  query(
      r, "exportProjectText",
      "A stored project as clean Lottie JSON (editor-only fields removed) and its file name.",
      field::object({{"project", field::anyValue("The Lottie document.")}}),
      "{ name: string, text: string }", [](Instance&, const Value& input) {
        // As in projectFacts, the field accepts any value, so the check must come before the name
        // and text are derived.
        if (!model::isLottieProject(input["project"]))
          return Outcome::fail(kInvalidInput, "This is not a Lottie animation.", "input.project");
        return Outcome::ok(Value::object({{"name", model::exportFileName(input["project"], "json")},
                                          {"text", model::writeLottie(input["project"])}}));
      });
}

}  // namespace qm::core
