#pragma once
// Desktop updates: the published release (one at a time) kept in the data directory, the
// manifest the application reads, and publishing a signed package.
//
//   <data>/updates/latest.json                 {version, notes, pub_date, target, package,
//                                               signature}  (written last, by rename)
//   <data>/updates/packages/<package file>     the package, byte for byte
//
// The manifest's `signature` is the base64 of the whole minisign .sig file (four lines: the
// untrusted comment, the signature, the trusted comment and the global signature).
#include <boost/json/object.hpp>
#include <filesystem>
#include <optional>
#include <string>

namespace qm::account {

// The published release's record; nullopt when nothing is published (or it cannot be read).
std::optional<boost::json::object> published_release(const std::filesystem::path& updates_dir);

// The manifest for a record, with the package address under `public_origin`.
boost::json::object update_manifest(const boost::json::object& release,
                                    const std::string& public_origin);

// A package file name as the route takes it: letters, digits, '.', '-' and '_', not starting
// with '.'.
bool is_package_name(std::string_view name);

constexpr std::string_view kPackagesPath = "/api/desktop-updates/packages/";

struct PublishRequest {
  std::filesystem::path package;
  std::filesystem::path secret_key;                    // minisign secret-key file
  std::optional<std::filesystem::path> password_file;  // the key's password, when it has one
  std::string version;
  std::string notes;
  std::string target = "linux-x86_64";
  std::string minisign = "minisign";  // the program that signs
};

// Copies the package into the updates folder, signs it with minisign and publishes it as the
// latest release; returns the record. Throws std::runtime_error with a one-line reason. The
// secret key and its password are handed to minisign only; neither is logged.
boost::json::object publish_update(const std::filesystem::path& updates_dir,
                                   const PublishRequest& request);

}  // namespace qm::account
