// One HTTPS GET for the updater, bounded in time and size, with the body's arrival reported as
// it comes. Certificates are checked against the system's authorities and, when given, the
// account service's own authority (the local service signs with one of its own).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qm::shell {

class FetchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FetchOptions {
  std::optional<std::string> extra_ca_file;  // PEM; skipped when the file does not exist
  std::chrono::milliseconds limit{15000};    // the whole request, connect to last byte
  std::size_t max_body = 512u * 1024 * 1024;
  // Told the announced size (nullopt without Content-Length) once the header is in, then the
  // size of each piece of the body as it arrives.
  std::function<void(std::optional<std::uint64_t> content_length)> on_start;
  std::function<void(std::size_t chunk)> on_chunk;
};

struct FetchResult {
  unsigned status = 0;
  std::string body;
};

// Throws FetchError for a URL that is not https, a failed connection or handshake, a time-out
// or a body over the limit.
FetchResult https_get(std::string_view url, const FetchOptions& options);

}  // namespace qm::shell
