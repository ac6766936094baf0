// .lottie packages (a ZIP archive: manifest.json, the animations as JSON, their images): the
// animation a headless project edits, read out with its images inlined, and the package
// written back with that animation replaced and every other entry kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::mcp::headless {

// False when this build has no ZIP library; .lottie files are then refused with a clear error.
bool lottie_packages_supported();

struct PackagedAnimation {
  std::string entry;  // the archive entry it was read from, e.g. "animations/intro.json"
  std::string json;   // its Lottie JSON, with the package's images inlined as data URLs
};

// The animations of a package, in manifest order (archive order without a manifest). Empty with
// `error` set when the bytes are not a readable package or it holds no animation.
std::vector<PackagedAnimation> read_lottie_package(std::string_view bytes, std::string& error);

// The package `bytes` with entry `entry` replaced by `json`; none with `error` set on failure.
std::optional<std::string> replace_packaged_animation(std::string_view bytes,
                                                      std::string_view entry, std::string_view json,
                                                      std::string& error);

}  // namespace qm::mcp::headless
