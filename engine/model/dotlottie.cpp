/*
 * Converts between the entries of a .lottie package and editor projects, without opening or
 * writing an archive itself. On import, matchPackageImages pairs assets with archive entries by
 * asset index, and inlinePackageImages takes data URLs under those same indexes and embeds them.
 * importPackageAnimations then validates each animation, names it and builds one notice for the
 * whole package. On export, packageFiles goes the other way: it pulls embedded images out into
 * entries, points the assets at them and lists the manifest first. Projects are not edited in
 * place; each change yields a new Value.
 */
#include "engine/model/dotlottie.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "engine/model/acceptance.h"
#include "engine/model/create.h"
#include "engine/model/document.h"
#include "engine/model/json_access.h"
#include "engine/model/lottie_writer.h"
#include "engine/model/messages.h"
#include "engine/model/unsupported.h"

namespace qm::model {

namespace {

// importedProjectName treats this name as no name at all, so the file name is used instead.
constexpr std::string_view kDefaultName = "Untitled animation";
constexpr std::string_view kDefaultAnimationId = "animation_1";

// Only ASCII letters change and the length stays the same, so UTF-8 bytes pass through untouched
// and offsets into the result also fit the input.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// Only `s` is lowered, so `prefix` must already be in lower case or it can never match.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == prefix;
}

// A path as an archive entry name: no leading "./" or "/".
std::string relative(std::string_view s) {
  while (startsWith(s, "./") || startsWith(s, "/")) s.remove_prefix(s[0] == '.' ? 2 : 1);
  return std::string(s);
}

// The result is a view into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Image assets that point at a file: those with embedded or remote data are left alone.
bool refersToFile(const Value& asset) {
  // An asset with "layers" is a nested composition, not an image.
  if (!asset.is_object() || !asset["p"].is_string() || asset.contains("layers")) return false;
  std::string_view p = asset["p"].as_string();
  for (std::string_view scheme : {"data:", "blob:", "http:", "https:"})
    if (startsWithNoCase(p, scheme)) return false;
  return true;
}

// Letters, digits, "_" and "-" stay; every other character becomes "_".
std::string safeEntryName(const Value& id, std::string_view fallback) {
  // An id that is not a string, or is empty, gives the fallback, so the result is non-empty
  // whenever the fallback is. "été 1" becomes "_t__1": each two-byte é yields one "_", not two.
  if (!id.is_string()) return std::string(fallback);
  std::string out;
  for (unsigned char c : id.as_string()) {
    if ((c & 0xC0) == 0x80) continue;  // the rest of a character already replaced
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-';
    out += keep ? static_cast<char>(c) : '_';
  }
  return out.empty() ? std::string(fallback) : out;
}

// `base` + extension, or `base_2`, `base_3`... when that name is taken.
std::string freeName(std::set<std::string>& used, const std::string& base, std::string_view ext) {
  // The chosen name is also added to `used`, so repeated calls with one set never return the same
  // name. With "a.png" taken, base "a" and extension "png" give "a_2.png"; the number goes before
  // the extension.
  std::string suffix = ext.empty() ? "" : "." + std::string(ext);
  std::string name = base + suffix;
  for (int n = 2; used.count(name); ++n) name = base + "_" + std::to_string(n) + suffix;
  used.insert(name);
  return name;
}

struct EmbeddedImage {
  std::string mime;
  // A view into the asset's own string, valid only while that asset's Value is alive.
  std::string_view base64;
};

// A data:image/...;base64,... URL split into its type and payload.
std::optional<EmbeddedImage> embeddedImage(const Value& asset) {
  if (!asset.is_object() || asset.contains("layers") || !asset["p"].is_string())
    return std::nullopt;
  std::string_view p = asset["p"].as_string();
  if (!startsWithNoCase(p, "data:image/")) return std::nullopt;
  std::size_t comma = p.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  // Skips the five characters of "data:". For "data:image/png;base64,AAAA" the comma is at 21, so
  // the header is the 16 characters "image/png;base64".
  std::string_view header = p.substr(5, comma - 5);
  if (header.size() < 7 || lower(header.substr(header.size() - 7)) != ";base64")
    return std::nullopt;
  // Cutting at the first ";" drops any further parameters as well as the base64 marker.
  std::string_view mime = header.substr(0, header.find(';'));
  return EmbeddedImage{lower(trim(mime)), p.substr(comma + 1)};
}

// What a browser's base64 decoder accepts: the alphabet, at most two "=" at the
// end, whitespace anywhere. Anything else stays embedded rather than failing the write.
bool decodableBase64(std::string_view text) {
  std::size_t length = 0, padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') continue;
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '+' || c == '/';
    if (c == '=')
      ++padding;
    else if (!letter || padding)
      return false;
    // Padding counts towards the length, while whitespace does not.
    ++length;
  }
  if (padding > 2) return false;
  // Padded text must fill whole groups of four. Unpadded text may end in a group of two or three,
  // but a single leftover character holds only six bits, less than a byte: "QUI=" and "QUI" pass,
  // "QUJDR" does not.
  return padding ? length % 4 == 0 : length % 4 != 1;
}

// These formats are already compressed. The answer goes into the last field of PackageFile; SVG,
// being text, gets false.
bool storedType(std::string_view mime) {
  return mime == "image/png" || mime == "image/jpeg" || mime == "image/webp" || mime == "image/gif";
}

}  // namespace

// Backslashes are turned first, so ".\a.png" loses its prefix too. A leading "/" stays; relative()
// removes that where needed.
std::string normalizeArchivePath(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  if (startsWith(out, "./")) out.erase(0, 2);
  return out;
}

// An unknown or empty extension falls back to PNG.
std::string mimeOfExtension(std::string_view extension) {
  std::string ext = lower(extension);
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "webp") return "image/webp";
  if (ext == "gif") return "image/gif";
  // SVG images keep their type: read as PNG they would not decode.
  if (ext == "svg") return "image/svg+xml";
  return "image/png";
}

// Also accepts the "image/jpg" spelling. An empty result makes packageFiles leave the image
// embedded.
std::optional<std::string> extensionOfMime(std::string_view mime) {
  std::string m = lower(mime);
  if (m == "image/png") return "png";
  if (m == "image/jpeg" || m == "image/jpg") return "jpg";
  if (m == "image/webp") return "webp";
  if (m == "image/gif") return "gif";
  if (m == "image/svg+xml") return "svg";
  return std::nullopt;
}

std::vector<PackageImageMatch> matchPackageImages(const Value& project,
                                                  const std::vector<std::string>& entries) {
  // Both maps lead from a normalized path back to the entry as the archive spells it, because the
  // caller gets that original spelling.
  std::map<std::string, std::string, std::less<>> exact, folded;
  for (const std::string& entry : entries) {
    std::string path = normalizeArchivePath(entry);
    exact.emplace(path, entry);
    folded.emplace(lower(path), entry);  // the first of several spellings wins
  }
  std::vector<PackageImageMatch> out;
  const Value& assets = project["assets"];
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const Value& asset = assets[i];
    if (!refersToFile(asset)) continue;
    std::string p = normalizeArchivePath(asset["p"].as_string());
    std::string u = asset["u"].is_string() ? std::string(asset["u"].as_string()) : "";
    // Removes the folder before it is added again, so "images/a.png" does not turn into
    // "images/images/a.png".
    auto without = [](std::string_view s, std::string_view folder) {
      return std::string(startsWithNoCase(s, folder) ? s.substr(folder.size()) : s);
    };
    // Packages of the newer layout keep images in i/ and refer to them as "/i/".
    std::vector<std::string> candidates = {relative(p), relative(normalizeArchivePath(u + p)),
                                           "images/" + without(p, "images/"),
                                           "i/" + without(relative(p), "i/")};
    // Order decides which entry wins: each candidate is tried exactly, then without regard to
    // case, before the next one. With u "/i/" and p "a.png", "a.png" is looked up first, then
    // "i/a.png".
    for (const std::string& name : candidates) {
      const std::string* found = nullptr;
      if (auto it = exact.find(name); it != exact.end())
        found = &it->second;
      else if (auto f = folded.find(lower(name)); f != folded.end())
        found = &f->second;
      if (!found) continue;
      std::string_view file = *found;
      std::size_t dot = file.rfind('.');
      std::size_t slash = file.rfind('/');
      // A dot before the last slash belongs to a folder: "v1.2/pic" has no extension.
      std::string_view ext =
          dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)
              ? std::string_view()
              : file.substr(dot + 1);
      // The index is the position in "assets", which inlinePackageImages expects back. Assets
      // without a matching entry are left out.
      out.push_back({i, *found, mimeOfExtension(ext)});
      break;
    }
  }
  return out;
}

Value inlinePackageImages(const Value& project,
                          const std::vector<std::pair<std::size_t, std::string>>& dataUrls) {
  std::vector<std::pair<std::size_t, Value>> changes;
  const Value& assets = project["assets"];
  for (const auto& [index, url] : dataUrls) {
    // Indexes out of range, or pointing at something other than an object, are skipped.
    if (index >= assets.size() || !assets[index].is_object()) continue;
    // Players join "u" and "p", so a folder left in "u" would corrupt the data URL. "e" set to 1
    // marks the asset as embedded.
    changes.emplace_back(index, assets[index].set("p", url).set("u", "").set("e", 1));
  }
  if (changes.empty()) return project;
  return project.set("assets", assets.set_elements(std::move(changes)));
}

std::string importedProjectName(const Value& name, std::string_view fileName, std::size_t position,
                                std::size_t count) {
  // A name of its own is kept exactly, without trimming or a number.
  if (name.is_string() && !trim(name.as_string()).empty() && name.as_string() != kDefaultName)
    return std::string(name.as_string());
  std::string_view base = fileName;
  for (std::string_view ext :
       {".lottie", ".json", ".svg", ".png", ".jpg", ".jpeg", ".webp", ".gif"})
    if (base.size() >= ext.size() && lower(base.substr(base.size() - ext.size())) == ext) {
      base.remove_suffix(ext.size());
      // Only one extension is removed: "a.json.lottie" becomes "a.json".
      break;
    }
  std::string out(trim(base));
  // Reached when nothing but an extension or blanks was given, such as ".lottie".
  if (out.empty()) out = tr("动画");
  // The second of three unnamed animations in "intro.lottie" becomes "intro 2".
  if (count > 1) out += " " + std::to_string(position);
  return out;
}

Value imageProject(const Value& image, std::string_view fileName) {
  // The canvas is whole pixels and at least 1 by 1, while the asset and layer below receive the
  // unrounded size: a width of 100.6 gives a canvas of 101.
  double w = std::max(1.0, std::round(image["width"].as_number(1)));
  double h = std::max(1.0, std::round(image["height"].as_number(1)));
  std::string name = importedProjectName(Value(), fileName, 1, 1);
  constexpr std::string_view kAsset = "image_0";
  Value project = createProject();
  Value asset = makeImageAsset(kAsset, image["width"].as_number(w), image["height"].as_number(h),
                               image["dataUrl"].as_string(), fileName);
  Value layer =
      createImageLayer(1, project["op"].as_number(), kAsset, name, image["width"].as_number(w),
                       image["height"].as_number(h), w / 2, h / 2, 100);
  return project.set("w", w)
      .set("h", h)
      .set("nm", name)
      .set("assets", Value::array({asset}))
      .set("layers", Value::array({layer}));
}

PackageImport importPackageAnimations(const std::vector<Value>& animations,
                                      std::string_view fileName) {
  PackageImport out;
  std::vector<std::string> labels;
  std::vector<Value> accepted;
  for (const Value& animation : animations) {
    LottieImport imported = importLottieValue(animation);
    // A rejected animation is dropped without failing the package, and numbering counts only
    // accepted ones: if one of three fails, the others are 1 and 2.
    if (!imported.ok()) continue;
    for (const std::string& label : imported.labels)
      if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    accepted.push_back(std::move(*imported.project));
  }
  for (std::size_t i = 0; i < accepted.size(); ++i)
    out.projects.push_back(accepted[i].set(
        "nm", importedProjectName(accepted[i]["nm"], fileName, i + 1, accepted.size())));
  // With nothing accepted the notice stays unset, so an empty project list is the sign of failure.
  if (out.projects.empty()) return out;
  out.notice = out.projects.size() > 1
                   ? tr("已从 .lottie 导入 {0} 个动画", {std::to_string(out.projects.size())})
                   : tr("已导入 {0}", {std::string(fileName)});
  if (!labels.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < labels.size(); ++i) joined += (i ? "、" : "") + labels[i];
    out.notice += tr("；含{0}，暂不支持直接编辑", {joined});
  }
  return out;
}

std::vector<PackageFile> packageFiles(const Value& animations) {
  // The first slot is held for the manifest, which can only be written once all ids are settled.
  std::vector<PackageFile> files(1);
  std::set<std::string> ids, imageNames;
  // The same image under the same name in several animations is written once.
  std::map<std::pair<std::string, std::string>, std::string> written;
  // Files the animations already refer to under images/ keep their names, so an
  // extracted image never takes the place of one of them when read back.
  for (const Value& animation : animations.items())
    for (const Value& asset : animation["document"]["assets"].items())
      if (refersToFile(asset)) {
        std::string u = asset["u"].is_string() ? std::string(asset["u"].as_string()) : "";
        std::string path = relative(normalizeArchivePath(u + std::string(asset["p"].as_string())));
        // Seven is the length of "images/". This pass must cover all animations before the first
        // name is handed out below.
        if (startsWith(path, "images/")) imageNames.insert(path.substr(7));
      }
  json::ArrayBuilder manifest;
  std::vector<PackageFile> images;
  for (const Value& animation : animations.items()) {
    // The same id goes into the manifest and the animation's entry name, which must agree for a
    // reader to find it.
    std::string id = freeName(ids, safeEntryName(animation["id"], kDefaultAnimationId), "");
    manifest.push(Value::object({{"id", id}}));
    Value project = stripEditorFields(animation["document"]);
    const Value& assets = project["assets"];
    // Changes wait until the loop ends, because the base64 views point into the current project's
    // assets.
    std::vector<std::pair<std::size_t, Value>> changes;
    for (std::size_t i = 0; i < assets.size(); ++i) {
      std::optional<EmbeddedImage> image = embeddedImage(assets[i]);
      if (!image) continue;
      // A type the package cannot name stays embedded rather than being misfiled.
      std::optional<std::string> ext = extensionOfMime(image->mime);
      if (!ext || !decodableBase64(image->base64)) continue;
      std::string base = safeEntryName(assets[i]["id"], "image");
      std::string& name = written[{base + "." + *ext, std::string(image->base64)}];
      // A new map slot starts out empty, which means this image has not been written yet.
      if (name.empty()) {
        name = freeName(imageNames, base, *ext);
        images.push_back(
            {"images/" + name, "", std::string(image->base64), storedType(image->mime)});
      }
      // "e" set to 0 tells players to load the file at "u" plus "p".
      changes.emplace_back(i, assets[i].set("u", "images/").set("p", name).set("e", 0));
    }
    if (!changes.empty()) project = project.set("assets", assets.set_elements(std::move(changes)));
    files.push_back({"animations/" + id + ".json", json::write(project, {2, false}), "", false});
  }
  files[0] = {
      "manifest.json",
      json::write(Value::object(
          {{"version", "1.0"}, {"generator", "QuillMote"}, {"animations", manifest.build()}})),
      "", false};
  for (PackageFile& image : images) files.push_back(std::move(image));
  return files;
}

}  // namespace qm::model
