/*
 * Turns raw workspace JSON into a form the editor can open, builds names and keys for stored data,
 * and moves image data out of a project and back. Normalizing runs from the workspace to each
 * document and on to its cloud link; a bad optional part is dropped, while a bad id or project
 * drops the document. Stripping and restoring are two halves of one exchange: the first leaves a
 * recognisable empty image, the second finds it by that shape and asks the caller for the data by
 * asset id. The functions keep no state of their own and return new values instead of changing
 * their input.
 */
#include "engine/core/workspace_rules.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "engine/i18n/catalogue.h"
#include "engine/model/acceptance.h"
#include "engine/model/document.h"
#include "engine/model/json_access.h"
#include "engine/model/repair.h"

namespace qm::core::rules {

namespace {

// The UTF-16 code units of (generalised) UTF-8 text: a lone surrogate arrives
// as its own three-byte form and leaves as itself; a broken sequence as U+FFFD.
std::vector<char16_t> utf16Units(std::string_view s) {
  std::vector<char16_t> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Starts from the failure result, U+FFFD and one byte. A stray continuation byte or an
    // impossible lead byte matches no branch below and keeps it. Leads C0 and C1 are left out
    // because they could only spell ASCII in two bytes.
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b < 0xE0) {
      len = 2;
    } else if (b >= 0xE0 && b < 0xF0) {
      len = 3;
    } else if (b >= 0xF0 && b < 0xF5) {
      len = 4;
    }
    if (len > 1) {
      // The length check comes first and the loop tests ok before each read, so a sequence cut off
      // by the end of the text is never read past it.
      bool ok = i + len <= s.size();
      // The mask keeps the lead byte's payload bits: for three bytes 0xFF >> 4 is 0x0F. The bytes
      // E4 BD A0 give 4, then 0x13D, then 0x4F60.
      std::uint32_t v = b & (0xFF >> (len + 1));
      for (std::size_t k = 1; ok && k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) ok = false;
        v = (v << 6) | (c & 0x3F);
      }
      if (ok) {
        cp = v;
      } else {
        // Only the lead byte is consumed, so decoding resumes at the very next byte and a valid
        // character after a broken one is not lost.
        len = 1;
      }
    }
    // Code points beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600, which gives D83D
    // and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

// The underscore is excluded on purpose: it introduces escapes in escapeScope and has to be
// escaped itself.
bool isAsciiAlnumOrDash(char16_t u) {
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-';
}

const std::set<std::string_view> kStageBackgrounds{"paper", "white", "dark", "checker"};

// The bound is 2^53 - 1; beyond it a double can no longer tell neighbouring integers apart.
// Infinities and NaN fail too.
bool isSafeInteger(const Value& v) {
  if (!v.is_number()) return false;
  const double d = v.as_number();
  return std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= 9007199254740991.0;
}

// Counts the bytes of the data URL text as it stands in the document, not the size of the decoded
// image.
std::size_t dataLength(const Value& asset) { return asset["p"].as_string().size(); }

}  // namespace

// Different unit sequences give different results, because what follows an underscore tells the
// forms apart: another underscore, two hex digits, or u with four digits, and u is not a hex
// digit. For example a_b becomes a__b, é becomes _e9 and 你 becomes _u4f60.
std::string escapeScope(std::string_view scope) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (char16_t u : utf16Units(scope)) {
    if (isAsciiAlnumOrDash(u)) {
      out.push_back(static_cast<char>(u));
    } else if (u == '_') {
      out += "__";
    } else if (u <= 0xFF) {
      out.push_back('_');
      out.push_back(hex[u >> 4]);
      out.push_back(hex[u & 15]);
    } else {
      out += "_u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(u >> shift) & 15]);
    }
  }
  return out;
}

// A change to the prefix or the escaping yields another name for the same scope, so data stored
// under the old name would no longer be found.
std::string databaseName(std::string_view scope) {
  return "quillmote-assets." + escapeScope(scope);
}

bool isCloudLink(const Value& link) {
  if (!link.is_object()) return false;
  const Value& id = link["id"];
  const Value& version = link["version"];
  if (!id.is_string() || id.as_string().empty()) return false;
  if (!isSafeInteger(version) || version.as_number() < 0) return false;
  // A missing updatedAt is accepted, but one of the wrong type rejects the whole link.
  if (link.contains("updatedAt") && !link["updatedAt"].is_string()) return false;
  return true;
}

// Copies only the known members, so extras disappear. A missing updatedAt becomes empty text, and
// dirty is written only when true, which makes false and absent the same.
Value cleanCloudLink(const Value& link) {
  if (!isCloudLink(link)) return Value();
  Value out =
      Value::object({{"id", link["id"]},
                     {"version", link["version"]},
                     {"updatedAt", link["updatedAt"].is_string() ? link["updatedAt"] : Value("")}});
  if (link["dirty"].is_bool() && link["dirty"].as_bool()) out = out.set("dirty", true);
  return out;
}

Value normalizeDocument(const Value& entry) {
  if (!entry.is_object() || !entry["id"].is_string() || entry["id"].as_string().empty())
    return Value();
  if (!model::isLottieProject(entry["project"])) return Value();
  json::ObjectBuilder out;
  out.set("id", entry["id"]);
  out.set("project", model::normalizeProject(entry["project"]));
  const Value& bg = entry["stageBg"];
  // An unknown background is left out and does not reject the document. The scale links below are
  // filtered the same way, one member at a time, keeping just the booleans.
  if (bg.is_string() && kStageBackgrounds.count(bg.as_string())) out.set("stageBg", bg);
  if (entry["scaleLinks"].is_object()) {
    json::ObjectBuilder links;
    for (const auto& m : entry["scaleLinks"].members())
      if (m.value.is_bool()) links.set(m.name(), m.value);
    out.set("scaleLinks", links.build());
  }
  if (Value cloud = cleanCloudLink(entry["cloud"]); !cloud.is_null()) out.set("cloud", cloud);
  return out.build();
}

std::optional<Value> normalizeWorkspace(const Value& raw) {
  if (!raw.is_object() || !raw["documents"].is_array()) return std::nullopt;
  // Shared by both walks. The documents list goes first, so an id found in both lists stays open
  // and is not repeated among the recent ones.
  std::unordered_set<std::string> seen;
  json::ArrayBuilder documents, recent;
  std::vector<std::string> openIds;
  auto walk = [&](const Value& list, bool open) {
    for (const Value& entry : list.items()) {
      if (!entry.is_object() || !entry["id"].is_string()) continue;
      std::string id(entry["id"].as_string());
      if (seen.count(id)) continue;
      // Skipped before the id is marked as seen, so a document flagged as not open can still be
      // taken from the recent list.
      if (open && entry["open"].is_bool() && !entry["open"].as_bool()) continue;
      Value doc = normalizeDocument(entry);
      if (doc.is_null()) continue;
      // Marked only after the entry proved usable: a broken entry does not block a later good one
      // with the same id.
      seen.insert(id);
      if (open) {
        openIds.push_back(id);
        documents.push(std::move(doc));
      } else {
        recent.push(std::move(doc));
      }
    }
  };
  walk(raw["documents"], true);
  if (raw["recent"].is_array()) walk(raw["recent"], false);
  std::string active(raw["activeId"].as_string());
  // The active id must belong to an open document. One that names a recent or dropped document
  // falls back to the first open one, or to empty text when none is open.
  if (std::find(openIds.begin(), openIds.end(), active) == openIds.end())
    active = openIds.empty() ? "" : openIds.front();
  return Value::object(
      {{"activeId", active}, {"documents", documents.build()}, {"recent", recent.build()}});
}

std::string untitledName(const std::vector<std::string>& taken) {
  const std::string base = i18n::active().translate("未命名项目");
  auto used = [&](const std::string& name) {
    return std::find(taken.begin(), taken.end(), name) != taken.end();
  };
  if (!used(base)) return base;
  // Numbering starts at 2 because the plain name counts as the first. With the plain name and
  // number 2 taken the result is number 3, and a gap is filled first. The loop ends because the
  // taken list is finite.
  for (int n = 2;; ++n) {
    std::string name = i18n::active().translate("未命名项目 {0}", {n});
    if (!used(name)) return name;
  }
}

bool isEmbeddedImage(const Value& asset) {
  const Value& p = asset["p"];
  return model::isImageAsset(asset) && p.is_string() && p.as_string().rfind("data:image/", 0) == 0;
}

// Matches exactly what stripImages leaves behind: empty p, e at 1. The id is required because
// restoring has nothing else to look the data up by.
bool isStrippedImage(const Value& asset) {
  return model::isImageAsset(asset) && asset["p"].as_string() == "" &&
         asset["e"].as_number() == 1 && asset.contains("id");
}

// The document id is part of the key, so image_1 in two documents yields two separate entries.
std::string imageKey(std::string_view documentId, std::string_view assetId) {
  std::string key(documentId);
  key.push_back(':');
  key.append(assetId);
  return key;
}

std::string assetIdOf(const Value& asset) { return model::idText(asset["id"]); }

StripResult stripImages(const Value& project,
                        const std::function<bool(const Value& asset)>& isStored,
                        std::size_t limit) {
  StripResult result{project, {}};
  const Value& assets = project["assets"];
  std::size_t total = 0;
  std::vector<std::size_t> candidates;
  std::size_t i = 0;
  for (const Value& asset : assets.items()) {
    if (isEmbeddedImage(asset)) {
      // The total counts embedded images that are not stored as well, but only stored ones with an
      // id become candidates, since the others' data would be lost. The result can therefore stay
      // above the limit.
      total += dataLength(asset);
      if (asset.contains("id") && isStored(asset)) candidates.push_back(i);
    }
    ++i;
  }
  if (total <= limit || candidates.empty()) return result;
  // Largest first; equal sizes keep their list order, so the result is stable.
  std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
    return dataLength(assets[a]) > dataLength(assets[b]);
  });
  Value next = assets;
  for (std::size_t index : candidates) {
    // Stops as soon as the rest fits. With a limit of 100 and stored images of 80, 50 and 30,
    // removing the 80 leaves 80 and the others stay. A limit of 0 strips all candidates.
    if (total <= limit && limit > 0) break;
    const Value& asset = assets[index];
    total -= dataLength(asset);
    // Replaces the asset in place, so the collected indexes stay valid. Sizes are read from the
    // untouched original list.
    next = next.set(index, asset.set("p", Value("")).set("e", Value(1)));
    result.stripped.push_back(assetIdOf(asset));
  }
  result.project = project.set("assets", next);
  return result;
}

Value restoreImages(const Value& project,
                    const std::function<const Value*(std::string_view assetId)>& lookup,
                    std::size_t* restored) {
  const Value& assets = project["assets"];
  Value next = assets;
  std::size_t count = 0;
  std::size_t i = 0;
  for (const Value& asset : assets.items()) {
    if (isStrippedImage(asset)) {
      const Value* data = lookup(assetIdOf(asset));
      // An image with no data found, or data that is not an image URL, stays stripped, so a later
      // call can try it again.
      if (data && data->is_string() && data->as_string().rfind("data:image/", 0) == 0) {
        next = next.set(i, asset.set("p", *data).set("e", Value(1)));
        ++count;
      }
    }
    ++i;
  }
  if (restored) *restored = count;
  return count ? project.set("assets", next) : project;
}

std::vector<std::string> imagesInUse(const Value& project) {
  std::vector<std::string> out;
  // Stripped images count as in use as well: their data now lives only outside the project, and
  // leaving them out would make it look unneeded.
  for (const Value& asset : project["assets"].items())
    if (isEmbeddedImage(asset) || isStrippedImage(asset)) out.push_back(assetIdOf(asset));
  return out;
}

}  // namespace qm::core::rules
