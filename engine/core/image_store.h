// Embedded image data kept out of history snapshots. A snapshot refers to
// each image by the SHA-256 of its whole data URL and holds a handle on the
// entry, so data lives exactly as long as some snapshot can still restore it,
// and two images that differ in a single byte are never confused.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/json/value.h"

namespace qm::core {

using json::Value;

struct ImageEntry {
  std::string hash;  // hex SHA-256 of the data URL
  Value data;        // the data URL
};
using ImageHandle = std::shared_ptr<const ImageEntry>;

class ImageStore {
 public:
  // The entry for this data URL, shared with every snapshot that holds it.
  ImageHandle intern(const Value& dataUrl);
  // The content key of a data URL (its hex SHA-256), remembered for the data
  // seen lately so that asking again for an unchanged image costs nothing.
  std::string contentKey(const Value& dataUrl);
  // Entries still alive (held by some snapshot).
  std::size_t liveEntries() const;

 private:
  std::unordered_map<std::string, std::weak_ptr<const ImageEntry>> entries_;
  // Hashing a large data URL costs; a string node seen before is not hashed again.
  Value lastData_;
  static constexpr std::size_t kKeyMemo = 64;
  std::vector<std::pair<Value, std::string>> keyMemo_;  // newest last
  ImageHandle lastHandle_;
};

// Hex SHA-256 of bytes.
std::string sha256Hex(std::string_view bytes);

}  // namespace qm::core
