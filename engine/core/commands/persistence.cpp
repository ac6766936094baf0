// What the page's workspace storage asks of the instance: the database name of
// a scope, opening a stored workspace (normalised), the record to store for a
// document with its large images left out, the images themselves by content
// key, bringing left-out images back, and the cloud links the cloud client
// sets. The storage itself is the page's.
#include <set>
#include <unordered_map>

#include "engine/core/commands/define.h"
#include "engine/core/workspace_rules.h"

namespace qm::core {

namespace {

// A normalised document entry as an open document of the instance.
Document documentOf(const Value& entry) {
  // Expects an entry that has already been normalised. Members not set here keep their defaults,
  // the revision among them, so addCloudDocument assigns one itself.
  Document d;
  d.id = std::string(entry["id"].as_string());
  d.project = entry["project"];
  // A missing or non-string background becomes null, which setCloudLink later compares as "paper".
  d.stageBg = entry["stageBg"].is_string() ? entry["stageBg"] : Value();
  d.scaleLinks = entry["scaleLinks"].is_object() ? entry["scaleLinks"] : Value::object();
  const Value& cloud = entry["cloud"];
  // Splits the stored link: {id, version, dirty: true} becomes a `cloud` without `dirty` plus the
  // flag cloudDirty. storedCloudLink joins them again, so the two functions have to change
  // together.
  if (cloud.is_object()) {
    d.cloudDirty = cloud["dirty"].as_bool();
    d.cloud = cloud.erase("dirty");
  }
  return d;
}

// The link as stored: the instance keeps `dirty` beside it.
Value storedCloudLink(const Document& d) {
  // Null stands for an unlinked document, and storageRecord then writes no `cloud` member at all.
  if (!d.cloud.is_object()) return Value();
  // A clean link is stored without the key instead of with `dirty: false`.
  return d.cloudDirty ? d.cloud.set("dirty", true) : d.cloud.erase("dirty");
}

Value idsJson(const std::vector<std::string>& ids) {
  json::ArrayBuilder b(ids.size());
  for (const std::string& id : ids) b.push(Value(id));
  return b.build();
}

// Collects the names of open and recent documents alike, so that the choice of a new name can take
// closed projects into account. Open documents keep the name in their project's `nm`, recent
// entries directly in `name`.
std::vector<std::string> projectNames(const Instance& in) {
  std::vector<std::string> names;
  for (const Document& d : in.documents) names.emplace_back(d.project["nm"].as_string());
  for (const Value& r : in.recentDocuments.items()) names.emplace_back(r["name"].as_string());
  return names;
}

Outcome notOpen() { return Outcome::fail(kNotFound, "No open document has this id.", "input.id"); }

}  // namespace

void registerPersistenceCommands(CommandRegistry& r) {
  query(r, "storageNames", "The database name of a storage scope (trimmed; empty: none).",
        field::object({{"scope", field::text("The scope text.", 4096)}}),
        "{ scope: string, database: string }", [](Instance&, const Value& input) {
          std::string_view s = input["scope"].as_string();
          // Only these four characters are trimmed, and only at the ends: " team a\n" becomes
          // "team a", with its inner space kept. The view shrinks in place, so nothing is copied.
          const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
          while (!s.empty() && space(s.front())) s.remove_prefix(1);
          while (!s.empty() && space(s.back())) s.remove_suffix(1);
          return Outcome::ok(Value::object(
              {{"scope", Value(s)}, {"database", s.empty() ? Value("") : rules::databaseName(s)}}));
        });

  query(r, "normalizeWorkspace",
        "A stored workspace as it may be opened (bad entries dropped); null when it is none.",
        field::object({{"workspace", field::anyValue("The raw workspace.")}}),
        "{ activeId: string, documents: StoredDocument[], recent: StoredDocument[] } | null",
        [](Instance&, const Value& input) {
          // Uses the same normalisation as restoreWorkspace but answers null where that command
          // fails, and leaves the open workspace as it is.
          auto w = rules::normalizeWorkspace(input["workspace"]);
          return Outcome::ok(w ? *w : Value());
        });

  action(
      r, "restoreWorkspace",
      "Opens a stored workspace: entries that cannot be opened are dropped and reported.",
      field::object({{"workspace", field::anyValue("{activeId, documents, recent}.")},
                     {"notice", field::optional(field::text("A catalogue key.", 1024))}}),
      "{ valid: boolean, ids: string[], recent: string[], dropped: string[], stripped: "
      "string[] }",
      [](Instance& in, const Value& input) {
        const Value& raw = input["workspace"];
        auto w = rules::normalizeWorkspace(raw);
        if (!w)
          return Outcome::fail(kInvalidInput, "The stored workspace has no document list.",
                               "input.workspace");
        // Everything is gathered in locals first. The failure above returns before this point, so
        // the instance is either replaced as a whole or not touched.
        std::vector<Document> docs;
        std::vector<std::string> ids, recentIds, stripped;
        // The ids that survived normalisation in either list; the input is compared with it later
        // to find what was dropped.
        std::set<std::string> kept;
        for (const Value& entry : (*w)["documents"].items()) {
          docs.push_back(documentOf(entry));
          ids.push_back(docs.back().id);
          kept.insert(docs.back().id);
          for (const Value& asset : docs.back().project["assets"].items())
            if (rules::isStrippedImage(asset)) {
              stripped.push_back(docs.back().id);
              // One left-out image is enough to report the document, so its id appears once
              // however many images are missing.
              break;
            }
        }
        json::ArrayBuilder recent;
        for (const Value& entry : (*w)["recent"].items()) {
          recentIds.emplace_back(entry["id"].as_string());
          // Has to come before the next statement, whose own `kept` hides the id set for the rest
          // of the block.
          kept.insert(recentIds.back());
          // A recent entry is reduced to id, name and link, and its project content is not carried
          // along. An entry without a string name gets an empty one.
          Value kept = Value::object(
              {{"id", entry["id"]},
               {"name", entry["project"]["nm"].is_string() ? entry["project"]["nm"] : Value("")}});
          // The link is taken as stored, with any `dirty` still inside, because recent entries do
          // not go through documentOf.
          if (entry["cloud"].is_object()) kept = kept.set("cloud", entry["cloud"]);
          recent.push(std::move(kept));
        }
        std::vector<std::string> dropped;
        // Reads the raw input, since dropped entries are no longer in the normalised workspace. An
        // entry without a string id cannot be named and goes unreported. An id that survives in
        // one list is not reported for the other, and one refused in both is listed twice.
        for (const char* list : {"documents", "recent"})
          for (const Value& entry : raw[list].items())
            if (entry["id"].is_string() && !kept.count(std::string(entry["id"].as_string())))
              dropped.emplace_back(entry["id"].as_string());
        // The documents are moved away here, which is why the ids for the result were copied out
        // earlier.
        in.replaceWorkspace(std::move(docs), recent.build(),
                            std::string((*w)["activeId"].as_string()));
        if (const Value* n = input.find("notice")) in.setNotice(std::string(n->as_string()));
        return Outcome::ok(Value::object({{"valid", true},
                                          {"ids", idsJson(ids)},
                                          {"recent", idsJson(recentIds)},
                                          {"dropped", idsJson(dropped)},
                                          {"stripped", idsJson(stripped)}}));
      });

  query(r, "documentImages",
        "A document's embedded images with their content keys, and the ones left out.",
        field::object({{"id", field::string("Document id.", 128)}}),
        "{ revision: number, images: { asset: string, key: string, size: number }[], stripped: "
        "string[] }",
        [](Instance& in, const Value& input) {
          const Document* d = in.findDocument(input["id"].as_string());
          if (!d) return notOpen();
          json::ArrayBuilder images;
          std::vector<std::string> stripped;
          for (const Value& asset : d->project["assets"].items()) {
            // An image is reported by its asset id, so an embedded one without an id is not
            // listed.
            if (rules::isEmbeddedImage(asset) && asset.contains("id")) {
              // `size` is the length of the data URL text and not the number of decoded bytes. The
              // key comes from that text too, so it follows the content and not the asset id.
              images.push(
                  Value::object({{"asset", rules::assetIdOf(asset)},
                                 {"key", in.images.contentKey(asset["p"])},
                                 {"size", static_cast<double>(asset["p"].as_string().size())}}));
            } else if (rules::isStrippedImage(asset)) {
              stripped.push_back(rules::assetIdOf(asset));
            }
          }
          // The revision is returned with the list so that a caller can tell which state of the
          // document the list describes.
          return Outcome::ok(Value::object({{"revision", static_cast<double>(d->revision)},
                                            {"images", images.build()},
                                            {"stripped", idsJson(stripped)}}));
        });

  query(r, "imageData", "The data URL of one embedded image of a document.",
        field::object({{"id", field::string("Document id.", 128)},
                       {"asset", field::string("Image asset id.", 256)}}),
        "string", [](Instance& in, const Value& input) {
          const Document* d = in.findDocument(input["id"].as_string());
          if (!d) return notOpen();
          // The first embedded asset with this id wins. A left-out image does not count as
          // embedded, so asking for it ends in the not-found answer below.
          for (const Value& asset : d->project["assets"].items())
            if (rules::isEmbeddedImage(asset) &&
                rules::assetIdOf(asset) == input["asset"].as_string())
              return Outcome::ok(asset["p"]);
          return Outcome::fail(kNotFound, "The document embeds no image with this id.",
                               "input.asset");
        });

  query(r, "storageRecord",
        "The record to store for a document, with stored images left out while the project "
        "holds more image data than the limit. `stored` maps asset ids to the content key "
        "the image store holds for them; an image is left out only when its content is that.",
        field::object(
            {{"id", field::string("Document id.", 128)},
             {"stored", field::anyValue("Asset id to stored content key.")},
             {"limit", field::integer("Characters of image data kept in the record.", 0, 1e15)}}),
        "{ revision: number, record: StoredDocument, stripped: string[], inUse: string[] }",
        [](Instance& in, const Value& input) {
          Document* d = in.findDocument(input["id"].as_string());
          if (!d) return notOpen();
          const Value& stored = input["stored"];
          // The id alone is not enough: an image replaced under the same asset id has another
          // content key than the stored one, so it stays in the record. An id missing from
          // `stored` gives no string and also counts as not stored.
          auto isStored = [&](const Value& asset) {
            const Value& key = stored[rules::assetIdOf(asset)];
            return key.is_string() && key.as_string() == in.images.contentKey(asset["p"]);
          };
          // The shortened project goes only into the record. The open document is not assigned
          // here and keeps its images.
          auto strip = rules::stripImages(d->project, isStored,
                                          static_cast<std::size_t>(input["limit"].as_number()));
          json::ObjectBuilder record;
          record.set("id", d->id);
          record.set("project", strip.project);
          // The optional members are written only when they hold something. An absent one reads
          // back through documentOf as the same null background or empty links.
          if (d->stageBg.is_string()) record.set("stageBg", d->stageBg);
          if (d->scaleLinks.is_object() && d->scaleLinks.size())
            record.set("scaleLinks", d->scaleLinks);
          if (Value cloud = storedCloudLink(*d); !cloud.is_null()) record.set("cloud", cloud);
          // `inUse` is taken from the full project and not from the shortened one, so it describes
          // the document as it is open.
          return Outcome::ok(Value::object({{"revision", static_cast<double>(d->revision)},
                                            {"record", record.build()},
                                            {"stripped", idsJson(strip.stripped)},
                                            {"inUse", idsJson(rules::imagesInUse(d->project))}}));
        });

  action(r, "restoreImages",
         "Puts images read back from storage into a document's left-out assets; not an undo "
         "step, and the document's revision stays (what is stored is unchanged).",
         field::object({{"id", field::string("Document id.", 128)},
                        {"images", field::anyValue("Asset id to data URL.")}}),
         "{ restored: number }", [](Instance& in, const Value& input) {
           Document* d = in.findDocument(input["id"].as_string());
           if (!d) return notOpen();
           const Value& images = input["images"];
           std::size_t restored = 0;
           // The callback returns a pointer into the input, or null for an asset the caller did
           // not supply; `restored` receives the number of images put back.
           Value next = rules::restoreImages(
               d->project, [&](std::string_view asset) { return images.find(asset); }, &restored);
           // With nothing restored the document is left alone. Otherwise it goes through its own
           // instance call, because a normal edit would add an undo step.
           if (restored) in.restoreStoredContent(*d, std::move(next));
           return Outcome::ok(Value::object({{"restored", static_cast<double>(restored)}}));
         });

  query(r, "newProjectName", "The name a new project gets when none is given.", field::object({}),
        "string", [](Instance& in, const Value&) {
          return Outcome::ok(Value(rules::untitledName(projectNames(in))));
        });

  // ---- cloud links (set by the cloud client after an upload or a download)
  action(
      r, "setCloudLink",
      "Links a document to a cloud project. It is dirty when its content differs from what "
      "was saved; any other document linked to the same cloud id loses its link.",
      field::object({{"id", field::string("Document id.", 128)},
                     {"link", field::anyValue("{id, version, updatedAt}.")},
                     {"saved", field::anyValue("{project, stageBg?, scaleLinks?} as uploaded.")}}),
      "{ dirty: boolean }", [](Instance& in, const Value& input) {
        Document* d = in.findDocument(input["id"].as_string());
        if (!d) return notOpen();
        // The cleaned link is null when the id or version is missing, and the check below then
        // stops before any document is changed.
        Value link = rules::cleanCloudLink(input["link"]);
        if (link.is_null())
          return Outcome::fail(kInvalidInput, "A cloud link needs an id and a version.",
                               "input.link");
        const Value& saved = input["saved"];
        // Both sides get the same defaults before comparing: a document without a background
        // equals one saved as "paper", and missing scale links equal an empty object. Otherwise
        // such a document would count as dirty right after its upload.
        auto bg = [](const Value& v) { return v.is_string() ? v : Value("paper"); };
        auto links = [](const Value& v) { return v.is_object() ? v : Value::object(); };
        const bool dirty = !(d->project == saved["project"]) ||
                           !(bg(d->stageBg) == bg(saved["stageBg"])) ||
                           !(links(d->scaleLinks) == links(saved["scaleLinks"]));
        // Keeps at most one open document per cloud id; findByCloudId and addCloudDocument stop at
        // the first match and depend on this. The document being linked is skipped by address.
        for (Document& other : in.documents)
          if (&other != d && other.cloud.is_object() && other.cloud["id"] == link["id"]) {
            other.cloud = Value();
            other.cloudDirty = false;
            // The link is part of the stored record, so losing it has to raise the revision just
            // as gaining one does.
            ++other.revision;
          }
        // `dirty` is kept beside the link and not inside it, the same split that documentOf makes.
        d->cloud = link.erase("dirty");
        d->cloudDirty = dirty;
        ++d->revision;
        in.touch();
        return Outcome::ok(Value::object({{"dirty", dirty}}));
      });

  query(r, "findByCloudId", "The open document linked to a cloud id; null when none is.",
        field::object({{"cloudId", field::string("Cloud project id.", 256)}}), "string | null",
        [](Instance& in, const Value& input) {
          for (const Document& d : in.documents)
            if (d.cloud.is_object() && d.cloud["id"] == input["cloudId"])
              return Outcome::ok(Value(d.id));
          return Outcome::ok(Value());
        });

  action(
      r, "addCloudDocument",
      "A downloaded cloud document joins the workspace: a dirty local copy of it is only "
      "activated; otherwise it takes the place (and id) of the document linked to it, or "
      "opens under its own id, or under `newId` when that is taken.",
      field::object({{"document", field::anyValue("{id, project, stageBg?, scaleLinks?, cloud}.")},
                     {"newId", field::string("An id to use when the document's is taken.", 128)}}),
      "{ id: string, replaced: boolean }", [](Instance& in, const Value& input) {
        Value entry = rules::normalizeDocument(input["document"]);
        if (entry.is_null() || !entry["cloud"].is_object())
          return Outcome::fail(kInvalidInput, "The cloud document is not a linked animation.",
                               "input.document");
        const Value cloudId = entry["cloud"]["id"];
        Document* linked = nullptr;
        for (Document& d : in.documents)
          if (d.cloud.is_object() && d.cloud["id"] == cloudId) {
            linked = &d;
            break;
          }
        // Local changes not yet uploaded win: the downloaded content is discarded, the open copy
        // is activated, and `replaced` false tells the caller that nothing was overwritten.
        if (linked && linked->cloudDirty) {
          std::string id = linked->id;
          in.switchTo(id);
          in.touch();
          return Outcome::ok(Value::object({{"id", id}, {"replaced", false}}));
        }
        Document doc = documentOf(entry);
        if (linked) {
          // Taking over the id and assigning in place keeps the document's position in the list,
          // and ids held elsewhere still find it.
          doc.id = linked->id;
          doc.revision = in.nextDocumentRevision();
          *linked = std::move(doc);
          // Cleared so that switchTo starts with no active document. The replaced one may have
          // been the active one, and its content has just changed under the same id.
          in.activeProjectId.clear();
          in.switchTo(linked->id);
          in.touch();
          return Outcome::ok(Value::object({{"id", linked->id}, {"replaced", true}}));
        }
        // Two tests in a row: with "a" already open, the document becomes `newId`, and the second
        // test then fails if that is open as well. When the first id is free the second test
        // passes.
        if (in.findDocument(doc.id)) doc.id = std::string(input["newId"].as_string());
        if (in.findDocument(doc.id))
          return Outcome::fail(kInvalidInput, "The new id is taken too.", "input.newId");
        // A kept (closed) entry of the same id leaves the recent list.
        json::ArrayBuilder recent;
        // Runs after the id is settled, so the entry removed is the one matching the final id.
        // Otherwise a document could be open and listed as recent at once.
        for (const Value& r : in.recentDocuments.items())
          if (r["id"].as_string() != doc.id) recent.push(r);
        in.recentDocuments = recent.build();
        // Copied before the document is moved into the list, as the moved-from object can no
        // longer be relied on for its id.
        std::string id = doc.id;
        doc.revision = in.nextDocumentRevision();
        in.documents.push_back(std::move(doc));
        // Comes after the push because the document must be in the list before it can be activated
        // by id.
        in.switchTo(id);
        in.touch();
        return Outcome::ok(Value::object({{"id", id}, {"replaced", false}}));
      });
}

}  // namespace qm::core
