// The update manifest the account service publishes, and how versions compare.
//
//   {"version": "0.1.6", "notes": "...", "pub_date": "2026-12-20T18:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .sig>"}}}
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qm::shell {

// This build's target key in `platforms`.
inline constexpr std::string_view kUpdateTarget = "linux-x86_64";

class ManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct UpdateManifest {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // the .sig file's text, decoded from the manifest's base64
  std::string raw_json;
};

// Reads a manifest for `target`; throws ManifestError when it is not JSON of that shape, or the
// target has no `url` or `signature`.
UpdateManifest parse_manifest(std::string_view json_text, std::string_view target = kUpdateTarget);

// Compares dotted versions ("0.1.10" > "0.1.9"); a pre-release ("0.2.0-beta.1") comes before
// its release. nullopt when either is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace qm::shell
