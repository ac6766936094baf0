// The updater the page drives: it checks the account service's manifest, downloads and
// verifies the package, and installs it beside the running version. Updates and downloaded
// packages are held here under numeric handles until the page closes them.
//
// A package is verified when its download finishes, before the page gets a handle to it, and
// again right before it is installed; a package that fails either check is never written to
// disk and its bytes are dropped, so the update stays available and is fetched again.
#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/update_fetch.h"
#include "shell/update_manifest.h"
#include "shell/update_signature.h"

namespace qm::shell {

struct UpdaterSettings {
  std::string endpoint;           // the manifest's https address
  std::string public_key;         // build setting: base64 of the minisign public-key file
  std::string current_version;    // this build's version
  std::optional<std::string> ca;  // the account service's authority (PEM), when there is one
  std::optional<std::filesystem::path> install_root;  // nullopt when not installed
  // How a request is made (https_get; the tests hand in their own server).
  std::function<FetchResult(std::string_view url, const FetchOptions& options)> fetch = https_get;
};

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  // The update handle {rid, currentVersion, version, date, body, rawJson}, or null when the
  // published version is not newer. Throws (FetchError, ManifestError) when the check fails.
  boost::json::value check(std::chrono::milliseconds limit);

  // Downloads and verifies the update `rid`; returns the bytes handle. `on_event` gets the
  // progress events {event: "Started", data: {contentLength?}}, {event: "Progress",
  // data: {chunkLength}}, {event: "Finished"}. Throws when the download or the check fails.
  std::uint64_t download(std::uint64_t rid, std::chrono::milliseconds limit,
                         const std::function<void(boost::json::object)>& on_event);

  // Verifies the bytes again and installs them as the update's version.
  void install(std::uint64_t rid, std::uint64_t bytes_rid);

  // Releases an update or bytes handle; false for an unknown one.
  bool close(std::uint64_t rid);

  // The program a restart starts, once an install has succeeded; nullopt before.
  std::optional<std::filesystem::path> restart_program() const;

  // How many handles are held (tests and the leak check).
  std::size_t held() const;

 private:
  std::shared_ptr<const UpdateManifest> update(std::uint64_t rid) const;
  std::shared_ptr<const std::string> bytes(std::uint64_t rid) const;
  void verify_or_throw(const UpdateManifest& manifest, const std::string& data) const;

  const UpdaterSettings settings_;
  const std::optional<MinisignKey> key_;
  mutable std::mutex mutex_;
  std::uint64_t next_rid_ = 1;
  std::map<std::uint64_t, std::shared_ptr<const UpdateManifest>> updates_;
  std::map<std::uint64_t, std::shared_ptr<const std::string>> bytes_;
  bool installed_ = false;
};

}  // namespace qm::shell
