// The rules the page's workspace storage follows, free of any storage: the
// database name of an account scope, what a stored workspace may hold
// (normalising), the name a new project gets, cloud links, and which embedded
// images a stored record leaves out and how they come back.
//
// The page does the reading and writing (IndexedDB); it asks these rules what
// to write and what to make of what it read.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/value.h"

namespace qm::core::rules {

using json::Value;

// Embedded image data above this many characters per project is stored apart.
inline constexpr std::size_t kStripLimit = 250000;

// The scope reduced to ASCII letters, digits, "-" and "_", one to one: "_"
// becomes "__"; any other UTF-16 code unit up to U+00FF becomes "_" and two
// lower-case hex digits, and one above that "_u" and four. Every form has a
// fixed width, so no two scopes share a name (with a variable width, ".0"
// and U+02E0 would both read "_2e0").
std::string escapeScope(std::string_view scope);
// "quillmote-assets." + the escaped scope.
std::string databaseName(std::string_view scope);

// A cloud link: a non-empty `id`, an integer `version` >= 0, `updatedAt` text
// ("" when unknown) and `dirty` only when true.
bool isCloudLink(const Value& link);
// The link as stored: the four fields, `dirty` only when true; null when invalid.
Value cleanCloudLink(const Value& link);

// One stored document entry, normalised: {id, project (normalised), stageBg?,
// scaleLinks?, cloud?}; null when the entry cannot be kept.
Value normalizeDocument(const Value& entry);
// A raw workspace {activeId, documents, recent}: entries without a string id,
// with an id seen before, or whose project is not an animation are dropped,
// as are open entries marked `open: false`. `activeId` names a kept open
// document, or falls back to the first one, or "". None when `raw` has no
// `documents` list.
std::optional<Value> normalizeWorkspace(const Value& raw);

// The name for a new project when none is given: the catalogue's "Untitled
// project", or "Untitled project {0}" with the smallest number from 2 that
// no name in `taken` uses.
std::string untitledName(const std::vector<std::string>& taken);

// ---- embedded images
bool isEmbeddedImage(const Value& asset);  // an image asset whose path is a data URL
bool isStrippedImage(const Value& asset);  // an image asset left out: `p` "" and `e` 1
// The key of an asset's data in the image store: document id ":" asset id.
std::string imageKey(std::string_view documentId, std::string_view assetId);
std::string assetIdOf(const Value& asset);

struct StripResult {
  Value project;
  std::vector<std::string> stripped;  // asset ids left out by this call
};
// When the project's embedded image data exceeds `limit` characters, the
// images `isStored` accepts are left out, largest first, until what remains
// is within the limit (limit 0: every stored one). An image not stored is
// never left out.
StripResult stripImages(const Value& project,
                        const std::function<bool(const Value& asset)>& isStored,
                        std::size_t limit = kStripLimit);

// Fills left-out images back from `lookup` (asset id to data URL; a value
// not beginning "data:image/" is ignored). `restored` counts what came back.
Value restoreImages(const Value& project,
                    const std::function<const Value*(std::string_view assetId)>& lookup,
                    std::size_t* restored = nullptr);

// The asset ids whose image-store data the project still needs: the images
// left out and the embedded ones.
std::vector<std::string> imagesInUse(const Value& project);

}  // namespace qm::core::rules
