/*
 * Takes an update from the check to the install by way of handles. check stores a newer manifest
 * under one handle, download needs that handle and stores the verified bytes under a second, and
 * install needs both. The mutex guards the two maps, the handle counter and the installed flag. It
 * is not held while fetching, verifying or unpacking, so other calls can go on meanwhile.
 */
#include "shell/updater.h"

#include <boost/json/parse.hpp>
#include <stdexcept>

#include "shell/update_fetch.h"
#include "shell/update_install.h"

namespace qm::shell {

namespace json = boost::json;

// A key setting that does not parse raises nothing here: key_ stays empty, check still works, and
// download and install throw.
Updater::Updater(UpdaterSettings settings)
    : settings_(std::move(settings)), key_(parse_public_key_setting(settings_.public_key)) {}

json::value Updater::check(std::chrono::milliseconds limit) {
  FetchOptions options;
  options.extra_ca_file = settings_.ca;
  options.limit = limit;
  // The manifest is short text, so 1 MiB is allowed for it; download leaves this option at its
  // default.
  options.max_body = 1024 * 1024;
  FetchResult answer = settings_.fetch(settings_.endpoint, options);
  if (answer.status == 204) return nullptr;  // nothing published
  if (answer.status != 200)
    throw FetchError("the update service answered " + std::to_string(answer.status));
  auto manifest = std::make_shared<UpdateManifest>(parse_manifest(answer.body));
  // parse_manifest has already accepted the manifest's version, so nullopt here means
  // current_version does not parse, and no update is offered.
  auto order = compare_versions(manifest->version, settings_.current_version);
  if (!order || *order <= 0) return nullptr;
  std::lock_guard lock(mutex_);
  // Both maps draw from this one counter, so a number never names an update and a package at once:
  // after a first check gives 1, its download gives 2.
  const std::uint64_t rid = next_rid_++;
  updates_[rid] = manifest;
  json::error_code ec;
  return json::object{{"rid", rid},
                      {"currentVersion", settings_.current_version},
                      {"version", manifest->version},
                      {"date", manifest->pub_date},
                      {"body", manifest->notes},
                      {"rawJson", json::parse(manifest->raw_json, ec)}};
}

std::uint64_t Updater::download(std::uint64_t rid, std::chrono::milliseconds limit,
                                const std::function<void(json::object)>& on_event) {
  // Holding the shared pointer keeps the manifest alive even if the page closes `rid` during the
  // download.
  auto manifest = update(rid);
  // Tested before the fetch so that a build without a key does not download a package it must
  // refuse.
  if (!key_) throw std::runtime_error("this build has no update-signing key");
  FetchOptions options;
  options.extra_ca_file = settings_.ca;
  options.limit = limit;
  options.on_start = [&](std::optional<std::uint64_t> length) {
    json::object data;
    if (length) data["contentLength"] = *length;
    on_event({{"event", "Started"}, {"data", std::move(data)}});
  };
  options.on_chunk = [&](std::size_t chunk) {
    on_event({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
  };
  FetchResult answer = settings_.fetch(manifest->url, options);
  if (answer.status != 200)
    throw FetchError("the update package could not be downloaded (" +
                     std::to_string(answer.status) + ")");
  // This says only that the bytes have arrived. Verification follows, so the call can still throw
  // after the event.
  on_event({{"event", "Finished"}});
  auto data = std::make_shared<const std::string>(std::move(answer.body));
  verify_or_throw(*manifest, *data);
  std::lock_guard lock(mutex_);
  const std::uint64_t bytes_rid = next_rid_++;
  bytes_[bytes_rid] = std::move(data);
  return bytes_rid;
}

void Updater::install(std::uint64_t rid, std::uint64_t bytes_rid) {
  auto manifest = update(rid);
  auto data = bytes(bytes_rid);
  // The caller picks the two handles separately, so the bytes may come from another update's
  // download. This check ties them to this manifest before its version names the folder.
  verify_or_throw(*manifest, *data);
  if (!settings_.install_root)
    throw InstallError("this copy of the program was not installed by its updater");
  install_package(*settings_.install_root, manifest->version, *data);
  // Reached only when install_package did not throw, so a failed install does not make
  // restart_program offer a path.
  std::lock_guard lock(mutex_);
  installed_ = true;
}

bool Updater::close(std::uint64_t rid) {
  std::lock_guard lock(mutex_);
  // At most one of the two maps holds `rid`, so the sum is 0 or 1.
  return updates_.erase(rid) + bytes_.erase(rid) > 0;
}

std::optional<std::filesystem::path> Updater::restart_program() const {
  std::lock_guard lock(mutex_);
  if (!installed_ || !settings_.install_root) return std::nullopt;
  return stable_program(*settings_.install_root);
}

std::size_t Updater::held() const {
  std::lock_guard lock(mutex_);
  return updates_.size() + bytes_.size();
}

std::shared_ptr<const UpdateManifest> Updater::update(std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = updates_.find(rid);
  if (it == updates_.end()) throw std::runtime_error("no such update handle");
  return it->second;
}

std::shared_ptr<const std::string> Updater::bytes(std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = bytes_.find(rid);
  if (it == bytes_.end()) throw std::runtime_error("no such downloaded package");
  return it->second;
}

void Updater::verify_or_throw(const UpdateManifest& manifest, const std::string& data) const {
  if (!key_) throw std::runtime_error("this build has no update-signing key");
  auto verdict = verify(*key_, manifest.signature, data);
  if (!verdict.ok) throw std::runtime_error("the update package was refused: " + verdict.reason);
}

}  // namespace qm::shell
