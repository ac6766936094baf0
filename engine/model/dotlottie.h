// The document side of .lottie packages: which archive entries hold an
// animation's images, how imported animations are named and reported, and
// how a set of animations is laid out as archive entries. The ZIP and base64
// work happens in the page; these functions decide what goes where.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/value.h"

namespace qm::model {

using json::Value;

// Backslashes become "/" and a leading "./" is dropped.
std::string normalizeArchivePath(std::string_view path);

// The image type of a file extension (png, jpg, jpeg, webp, gif, svg), else image/png.
std::string mimeOfExtension(std::string_view extension);
// The extension for an image type, or none for a type the package does not name.
std::optional<std::string> extensionOfMime(std::string_view mime);

struct PackageImageMatch {
  std::size_t asset = 0;  // index in `assets`
  std::string entry;      // the archive entry, as listed
  std::string mime;
};

// For each image asset that refers to a file, the archive entry it names:
// `p`, then `u` + `p`, then "images/" + `p`, each exactly and then ignoring case.
std::vector<PackageImageMatch> matchPackageImages(const Value& project,
                                                  const std::vector<std::string>& entries);

// The matched assets with their data: URLs in place (`u` "", `e` 1).
Value inlinePackageImages(const Value& project,
                          const std::vector<std::pair<std::size_t, std::string>>& dataUrls);

// The name an imported animation gets: its own, unless it has none or the
// default one; then the file's name (without its .lottie, .json, .svg or image extension),
// "Animation" when that is blank, followed by its 1-based position when the file held several.
std::string importedProjectName(const Value& name, std::string_view fileName, std::size_t position,
                                std::size_t count);

// A new project the size of an image ({dataUrl, width, height}) holding it as
// its one layer, named after the file.
Value imageProject(const Value& image, std::string_view fileName);

struct PackageImport {
  std::vector<Value> projects;
  std::string notice;
};

// The animations read from a package, repaired, named, and the notice.
PackageImport importPackageAnimations(const std::vector<Value>& animations,
                                      std::string_view fileName);

struct PackageFile {
  std::string path;
  std::string text;     // JSON entries
  std::string base64;   // image entries: the decoded bytes are the file
  bool stored = false;  // already compressed formats are stored as they are
};

// The entries of a package holding these animations ([{id, document}]):
// manifest first, then the animations, then the extracted images.
std::vector<PackageFile> packageFiles(const Value& animations);

}  // namespace qm::model
