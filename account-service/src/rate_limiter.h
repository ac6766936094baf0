#pragma once
// Per-client token buckets: `per_minute` requests a minute, in bursts of up to that many.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "clock.h"

namespace qm::account {

class RateLimiter {
 public:
  RateLimiter(const Clock& clock, int per_minute) : clock_(clock), per_minute_(per_minute) {}
  // Takes one request for `client`: none when allowed, else the seconds to wait.
  std::optional<int> take(const std::string& client);
  std::size_t tracked() const;

 private:
  struct Bucket {
    double tokens;
    std::int64_t at;
  };
  const Clock& clock_;
  const int per_minute_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace qm::account
