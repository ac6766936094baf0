// The workspace: creating the instance's documents, opening, switching,
// closing and renaming projects, and what a save needs to write.
#include "engine/core/commands/define.h"
#include "engine/core/workspace_rules.h"
#include "engine/model/acceptance.h"
#include "engine/model/document.h"
#include "engine/model/json_access.h"
#include "engine/model/lottie_writer.h"
#include "engine/model/repair.h"

namespace qm::core {

namespace {

// Shared by createWorkspace and openDocument, so a restored and a newly opened document have the
// same shape. Only `id` and `project` are required. The project passes as any value here;
// documentFrom is what checks that it is an animation.
FieldSpec documentSpec() {
  return field::object(
      {{"id", field::string("Document id.", 128)},
       {"project", field::anyValue("The Lottie document.")},
       {"stageBg", field::optional(field::enumeration("Canvas surround.",
                                                      {"paper", "white", "dark", "checker"}))},
       {"scaleLinks", field::optional(field::anyValue("Layer id to linked-scale flag."))},
       {"cloud", field::optional(field::anyValue("The cloud link."))}});
}

// Gives no document and fills `error` when the project is refused; on success `error` is left
// alone. The message names the document, while the caller adds the input field, which differs
// between a list and a single document.
std::optional<Document> documentFrom(const Value& v, std::string& error) {
  // Checked before normalizeProject, so only a value recognized as a Lottie project is normalized.
  if (!model::isLottieProject(v["project"])) {
    error = "Document " + std::string(v["id"].as_string()) + " is not a Lottie animation.";
    return std::nullopt;
  }
  Document d;
  d.id = std::string(v["id"].as_string());
  d.project = model::normalizeProject(v["project"]);
  d.stageBg = v["stageBg"];
  // Anything but an object, a missing value included, becomes an empty object, so the document
  // always starts with a map of flags.
  d.scaleLinks = v["scaleLinks"].is_object() ? v["scaleLinks"] : Value::object();
  d.cloud = v["cloud"];
  return d;
}

// Leaves out the project and the scale links, which keeps the `workspace` answer small however
// large the documents are. A project whose `nm` is not a string is listed with an empty name.
Value documentSummary(const Document& d) {
  return Value::object({{"id", d.id},
                        {"name", d.project["nm"].is_string() ? d.project["nm"] : Value("")},
                        {"revision", static_cast<double>(d.revision)},
                        {"stageBg", d.stageBg},
                        {"cloud", d.cloud},
                        {"cloudDirty", d.cloudDirty}});
}

// The last step of every command that opens a single document. A duplicate id is refused before
// anything changes, which keeps ids unique for the lookups by id elsewhere.
Outcome addDocument(Instance& in, Document doc) {
  if (in.findDocument(doc.id))
    return Outcome::fail(kInvalidInput, "A document with id " + doc.id + " is already open.",
                         "input.id");
  // The id is copied out first because `doc` is moved into the list before switchTo and the answer
  // need it.
  std::string id = doc.id;
  doc.revision = in.nextDocumentRevision();
  // The document has to be in the list before switchTo is given its id.
  in.documents.push_back(std::move(doc));
  // Opening a document also makes the workspace ready, so createWorkspace need not have run
  // before.
  in.workspaceReady = true;
  in.switchTo(id);
  return Outcome::ok(Value::object({{"id", id}}));
}

}  // namespace

void registerWorkspaceCommands(CommandRegistry& r) {
  action(r, "createWorkspace",
         "Opens the workspace the page restored: its documents, recent list and active one.",
         field::object(
             {{"activeId", field::text("Id of the active document.", 128)},
              {"documents", field::array("Open documents.", documentSpec(), 0, 1000)},
              {"recent", field::optional(field::anyValue("Closed documents still listed."))},
              {"notice", field::optional(field::text("A catalogue key to show first.", 1024))}}),
         "{ ids: string[] }", [](Instance& in, const Value& input) {
           // The documents are collected in a local list first. One that is refused fails the
           // whole command while the instance's workspace is still as it was.
           std::vector<Document> docs;
           json::ArrayBuilder ids;
           for (const Value& v : input["documents"].items()) {
             std::string error;
             auto d = documentFrom(v, error);
             // The field is the list as a whole; the message tells which document by its id.
             if (!d) return Outcome::fail(kInvalidInput, error, "input.documents");
             ids.push(Value(d->id));
             docs.push_back(std::move(*d));
           }
           in.replaceWorkspace(std::move(docs), input["recent"],
                               std::string(input["activeId"].as_string()));
           if (const Value* n = input.find("notice")) in.setNotice(std::string(n->as_string()));
           return Outcome::ok(Value::object({{"ids", ids.build()}}));
         });

  action(r, "openDocument",
         "Adds a document (a Lottie value) to the workspace and makes it active.", documentSpec(),
         "{ id: string }", [](Instance& in, const Value& input) {
           // The command's input is itself the document record, so it goes to documentFrom whole.
           std::string error;
           auto d = documentFrom(input, error);
           // The project is the one thing documentFrom refuses, so the error can name that field.
           // A duplicate id is reported by addDocument against `input.id`.
           if (!d) return Outcome::fail(kInvalidInput, error, "input.project");
           return addDocument(in, std::move(*d));
         });

  action(
      r, "openDocumentText",
      "Reads Lottie JSON text, repairs it and opens it as a new active document.",
      field::object({{"id", field::string("Document id.", 128)},
                     {"text", field::text("Lottie JSON.", 268435456)}}),
      "{ id: string, notice: string, labels: string[] }", [](Instance& in, const Value& input) {
        model::LottieImport imported = model::importLottieText(input["text"].as_string());
        // Text that cannot be imported opens nothing. The message is the import's notice, followed
        // by its detail when there is one.
        if (!imported.ok())
          return Outcome::fail(
              kInvalidInput,
              imported.notice + (imported.detail.empty() ? "" : " " + imported.detail),
              "input.text");
        Document d;
        d.id = std::string(input["id"].as_string());
        d.project = *imported.project;
        // Set to an empty object, as documentFrom does for a document without scale links.
        d.scaleLinks = Value::object();
        Outcome out = addDocument(in, std::move(d));
        // A duplicate id is only found here, after the import. The failure is passed on as it is,
        // because the code below adds to the `id` object of a successful answer.
        if (out.failed()) return out;
        json::ArrayBuilder labels;
        for (const std::string& l : imported.labels) labels.push(Value(l));
        return Outcome::ok(out.value.set("notice", imported.notice).set("labels", labels.build()));
      });

  action(r, "newProject", "Creates an empty animation as a new active document.",
         field::object(
             {{"id", field::string("Document id.", 128)},
              {"name", field::optional(field::text("Project name.", 256))},
              {"width", field::optional(field::integer("Canvas width.", 1, 100000))},
              {"height", field::optional(field::integer("Canvas height.", 1, 100000))},
              {"fps", field::optional(field::number("Frame rate.", 1, 1000))},
              {"totalFrames", field::optional(field::integer("Length in frames.", 1, 10000000))}}),
         "{ id: string }", [](Instance& in, const Value& input) {
           Document d;
           d.id = std::string(input["id"].as_string());
           // Starts from the default project and replaces just the settings the input holds. `set`
           // returns the changed value, so each result must be assigned back.
           d.project = model::createProject();
           if (const Value* w = input.find("width")) d.project = d.project.set("w", *w);
           if (const Value* h = input.find("height")) d.project = d.project.set("h", *h);
           if (const Value* fr = input.find("fps")) d.project = d.project.set("fr", *fr);
           // `op` is an end frame, not a length, so the start is added: 120 frames make `op` 120
           // when `ip` is 0 and 130 when it is 10.
           if (const Value* op = input.find("totalFrames"))
             d.project =
                 d.project.set("op", Value(model::numberOr(d.project["ip"], 0) + op->as_number()));
           // The field accepts an empty text, which is treated like a missing name and replaced by
           // a generated one.
           const Value* name = input.find("name");
           if (name && !name->as_string().empty()) {
             d.project = d.project.set("nm", *name);
           } else {
             // The names of both open and closed projects are gathered, so the generated name is
             // chosen with all listed projects in view. The new document is not in the list yet
             // and does not count itself.
             std::vector<std::string> taken;
             for (const Document& other : in.documents)
               taken.emplace_back(other.project["nm"].as_string());
             for (const Value& r : in.recentDocuments.items())
               taken.emplace_back(r["name"].as_string());
             d.project = d.project.set("nm", rules::untitledName(taken));
           }
           d.scaleLinks = Value::object();
           return addDocument(in, std::move(d));
         });

  action(r, "switchProject",
         "Makes an open document active, restoring its remembered editor state.",
         field::object({{"id", field::string("Document id.", 128)}}), "{}",
         [](Instance& in, const Value& input) {
           if (!in.findDocument(input["id"].as_string()))
             return Outcome::fail(kNotFound, "No open document has this id.", "input.id");
           // Switching to the document that is already active succeeds without calling switchTo,
           // so its editor state is left alone.
           if (in.activeProjectId != input["id"].as_string()) in.switchTo(input["id"].as_string());
           return Outcome::ok();
         });

  action(r, "closeProject",
         "Closes a document; the next one becomes active. `last` is true when none is left. "
         "With `keep`, it is listed first among the kept (closed) projects.",
         field::object({{"id", field::string("Document id.", 128)},
                        {"keep", field::optional(field::boolean("Keep it as a closed project."))}}),
         "{ last: boolean }", [](Instance& in, const Value& input) {
           std::string id(input["id"].as_string());
           auto it = std::find_if(in.documents.begin(), in.documents.end(),
                                  [&](const Document& d) { return d.id == id; });
           if (it == in.documents.end())
             return Outcome::fail(kNotFound, "No open document has this id.", "input.id");
           // Position and active state are noted now because the erase below makes `it` invalid,
           // and both are needed to choose the next document.
           std::size_t index = static_cast<std::size_t>(it - in.documents.begin());
           bool wasActive = in.activeProjectId == id;
           // The entry for the closed list reads the name and cloud link through `it`, so it must
           // be built before the erase.
           if (input["keep"].as_bool()) {
             json::ArrayBuilder recent;
             Value entry = Value::object(
                 {{"id", Value(id)},
                  {"name", it->project["nm"].is_string() ? it->project["nm"] : Value("")}});
             // Kept projects still show whether they are in the cloud.
             if (it->cloud.is_object())
               entry =
                   entry.set("cloud", it->cloudDirty ? it->cloud.set("dirty", true) : it->cloud);
             recent.push(std::move(entry));
             // An earlier entry with the same id is dropped, so closing a project again moves it
             // to the front and does not list it twice.
             for (const Value& r : in.recentDocuments.items())
               if (r["id"].as_string() != id) recent.push(r);
             in.recentDocuments = recent.build();
           }
           in.documents.erase(it);
           in.touch();
           // With no document left there is nothing to switch to, so the active id and the
           // interaction state are cleared directly.
           if (in.documents.empty()) {
             in.activeProjectId.clear();
             in.resetInteractionState();
             return Outcome::ok(Value::object({{"last", true}}));
           }
           // Closing a document in the background leaves the active one as it is.
           if (wasActive) {
             // The id still names the erased document, so it is cleared before switchTo runs.
             in.activeProjectId.clear();
             // After the erase the next document sits at the same index. Closing the first of
             // three picks index 0, the former second. Closing the last of three gives min(2, 1),
             // so the new last one becomes active.
             in.switchTo(in.documents[std::min(index, in.documents.size() - 1)].id);
           }
           return Outcome::ok(Value::object({{"last", false}}));
         });

  action(r, "renameProject", "Renames a document (its `nm`); not an undo step.",
         field::object({{"id", field::string("Document id.", 128)},
                        {"name", field::string("New name.", 256)}}),
         "{}", [](Instance& in, const Value& input) {
           Document* d = in.findDocument(input["id"].as_string());
           if (!d) return Outcome::fail(kNotFound, "No open document has this id.", "input.id");
           // The same name ends here, before the revision rises or the cloud copy is marked as
           // behind.
           if (d->project["nm"] == input["name"]) return Outcome::ok();
           d->project = d->project.set("nm", input["name"]);
           // A new name is a change the cloud copy does not have yet.
           if (d->cloud.is_object()) d->cloudDirty = true;
           // The revision is reported by `workspace` and `documentRecord`, so raising it lets a
           // caller that compares revisions notice the new name.
           ++d->revision;
           in.touch();
           return Outcome::ok();
         });

  action(r, "duplicateProject", "Opens a copy of a document under a new id.",
         field::object({{"id", field::string("Document id.", 128)},
                        {"newId", field::string("The copy's id.", 128)},
                        {"name", field::optional(field::text("The copy's name.", 256))}}),
         "{ id: string }", [](Instance& in, const Value& input) {
           Document* source = in.findDocument(input["id"].as_string());
           if (!source)
             return Outcome::fail(kNotFound, "No open document has this id.", "input.id");
           // The copy is completed before addDocument, which appends to `in.documents`. An append
           // can move the list's elements, and `source` must not be used after that.
           Document copy;
           copy.id = std::string(input["newId"].as_string());
           copy.project = source->project;
           // A given name is stored even when it is empty, unlike in newProject; without one the
           // copy keeps the source's name.
           if (const Value* name = input.find("name")) copy.project = copy.project.set("nm", *name);
           // The canvas surround and scale links go along, but the cloud link does not, so the
           // copy is not tied to the source's cloud entry.
           copy.stageBg = source->stageBg;
           copy.scaleLinks = source->scaleLinks;
           return addDocument(in, std::move(copy));
         });

  query(r, "workspace", "The open documents (without their content) and the active one.",
        field::object({}),
        "{ activeId: string, ready: boolean, documents: DocumentSummary[], recent: unknown[] }",
        [](Instance& in, const Value&) {
          json::ArrayBuilder docs;
          for (const Document& d : in.documents) docs.push(documentSummary(d));
          // This also answers when no document is open, with an empty list; `ready` then tells
          // whether a workspace has been set up.
          return Outcome::ok(Value::object({{"activeId", in.activeProjectId},
                                            {"ready", in.workspaceReady},
                                            {"documents", docs.build()},
                                            {"recent", in.recentDocuments}}));
        });

  query(
      r, "documentText",
      "A document as Lottie JSON text, as saved and exported (editor fields kept).",
      field::object(
          {{"id", field::optional(field::string("Document id (default: the active one).", 128))}}),
      "string", [](Instance& in, const Value& input) {
        // Without an id the active document is used. If there is none, the answer is the same
        // not-found error as for an unknown id.
        const Document* d =
            input.contains("id") ? in.findDocument(input["id"].as_string()) : in.activeDocument();
        if (!d) return Outcome::fail(kNotFound, "No open document has this id.", "input.id");
        // The project is handed over as a value and does not go through writeLottie, which is why
        // the editor fields are still in it.
        return Outcome::ok(d->project);
      });

  query(r, "documentRecord",
        "What the workspace store keeps for a document: its revision, content and settings.",
        field::object({{"id", field::string("Document id.", 128)}}),
        "{ id: string, revision: number, project: unknown, stageBg: string | null, scaleLinks: "
        "Record<string, boolean>, cloud: unknown }",
        [](Instance& in, const Value& input) {
          const Document* d = in.findDocument(input["id"].as_string());
          if (!d) return Outcome::fail(kNotFound, "No open document has this id.", "input.id");
          // Unlike the summary in `workspace`, this carries the content and scale links but not
          // the `cloudDirty` flag.
          return Outcome::ok(Value::object({{"id", d->id},
                                            {"revision", static_cast<double>(d->revision)},
                                            {"project", d->project},
                                            {"stageBg", d->stageBg},
                                            {"scaleLinks", d->scaleLinks},
                                            {"cloud", d->cloud}}));
        });

  query(r, "exportText",
        "The active document as clean Lottie JSON (editor-only fields removed) and its file name.",
        field::object({}), "{ name: string, text: string }", [](Instance& in, const Value&) {
          const Document* d = in.activeDocument();
          if (!d) return noDocument();
          // The text is put in the answer as a string, ready to be written under the name beside
          // it.
          return Outcome::ok(Value::object({{"name", model::exportFileName(d->project, "json")},
                                            {"text", model::writeLottie(d->project)}}));
        });
}

}  // namespace qm::core
