/*
 * Finds a compiled asset by its request path and unpacks it. asset_path_for_url_path turns the
 * path of a URL into the decoded, slash-led form that find compares with the table, and read
 * decompresses the slice of the blob the found entry points to. The results are not cached, so
 * each read decompresses again into a new string.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace qm::shell {

const AssetEntry* AssetTable::find(std::string_view path) const {
  // The binary search relies on the entries being sorted by path. It yields the first entry not
  // less than `path`, which may be a different one, hence the equality test below.
  auto it = std::lower_bound(
      entries_.begin(), entries_.end(), path,
      [](const AssetEntry& e, std::string_view p) { return std::string_view(e.path) < p; });
  if (it == entries_.end() || std::string_view(it->path) != path) return nullptr;
  return &*it;
}

std::optional<std::string> AssetTable::read(const AssetEntry& entry) const {
  // Compared by subtraction because offset + compressed_size could wrap around; the first test
  // keeps the subtraction from going below zero.
  if (entry.offset > blob_.size() || entry.compressed_size > blob_.size() - entry.offset)
    return std::nullopt;
  std::string out(entry.size, '\0');
  std::size_t decoded = out.size();
  // One extra byte of room would hide a stream that decodes to more than the recorded size;
  // BrotliDecoderDecompress refuses such a stream with the exact size given.
  const auto* input = reinterpret_cast<const std::uint8_t*>(blob_.data() + entry.offset);
  if (BrotliDecoderDecompress(entry.compressed_size, input, &decoded,
                              reinterpret_cast<std::uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != entry.size)
    return std::nullopt;
  return out;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> asset_path_for_url_path(std::string_view url_path,
                                                   std::string_view default_page) {
  url_path = url_path.substr(0, url_path.find_first_of("?#"));
  if (url_path.empty() || url_path == "/") return "/" + std::string(default_page);
  if (url_path.front() != '/') return std::nullopt;
  std::string path;
  path.reserve(url_path.size());
  for (std::size_t i = 0; i < url_path.size(); ++i) {
    if (url_path[i] != '%') {
      path += url_path[i];
      continue;
    }
    // An escape needs two characters after the '%': "/%4" is refused (1 + 2 >= 3), while "/%41"
    // passes and becomes "/A".
    if (i + 2 >= url_path.size()) return std::nullopt;
    const int hi = hex_value(url_path[i + 1]), lo = hex_value(url_path[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // The table has no such paths, but refuse them outright rather than rely on that.
  for (std::size_t start = 0; start <= path.size();) {
    // Runs on the decoded text, so "/%2e%2e/x" is caught as "..". For "/a" the segments are "" and
    // "a"; start then becomes 3 and the loop ends.
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment(path.data() + start, end - start);
    if (segment == "." || segment == ".." || segment.find('\\') != std::string_view::npos)
      return std::nullopt;
    start = end + 1;
  }
  return path;
}

}  // namespace qm::shell
