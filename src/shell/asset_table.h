// The front end compiled into the program: request paths with their bytes, stored
// brotli-compressed and decompressed when served. The table is generated at build time from
// the web build output (see tools/pack_assets.cpp); nothing is read from disk at run time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::shell {

struct AssetEntry {
  const char* path;      // request path, with the leading slash: "/desktop.html"
  const char* mime;      // Content-Type value
  std::uint64_t offset;  // into the compressed blob
  std::uint64_t compressed_size;
  std::uint64_t size;  // decompressed
};

class AssetTable {
 public:
  // `entries` sorted by path (the generator writes them that way).
  AssetTable(std::span<const AssetEntry> entries, std::string_view blob)
      : entries_(entries), blob_(blob) {}

  // Exact lookup of a request path ("/assets/index-3f2a.js").
  const AssetEntry* find(std::string_view path) const;
  // The decompressed bytes; nullopt when the stored data is corrupt.
  std::optional<std::string> read(const AssetEntry& entry) const;

  std::span<const AssetEntry> entries() const { return entries_; }
  std::size_t compressed_bytes() const { return blob_.size(); }

 private:
  std::span<const AssetEntry> entries_;
  std::string_view blob_;
};

// Maps the path part of an app:// URL to a table path: strips query and fragment, decodes
// percent escapes and maps "/" to the default page. nullopt for paths that could climb out
// ("..") or carry bad escapes.
std::optional<std::string> asset_path_for_url_path(std::string_view url_path,
                                                   std::string_view default_page);

// The table generated from the web build, linked into the desktop program.
const AssetTable& compiled_assets();

}  // namespace qm::shell
