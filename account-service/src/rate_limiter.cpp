/*
 * Decides per client whether a request may go ahead, topping up a token bucket from the elapsed
 * clock time when it is next used, so no refill timer is needed. Refill, test and spend happen
 * under one mutex, so two threads cannot spend the same token.
 */
#include "rate_limiter.h"

#include <algorithm>
#include <cmath>

namespace qm::account {

namespace {
constexpr std::size_t kMaxTracked = 50'000;
}

std::optional<int> RateLimiter::take(const std::string& client) {
  if (per_minute_ <= 0) return std::nullopt;  // limiting switched off
  const double capacity = per_minute_;
  const double per_ms = per_minute_ / 60'000.0;
  std::int64_t now = clock_.now_ms();
  std::lock_guard lock(mutex_);
  if (buckets_.size() >= kMaxTracked) {
    // Full buckets carry no state worth keeping; dropping them bounds the memory a flood of
    // addresses can take.
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      double refilled = it->second.tokens + (now - it->second.at) * per_ms;
      it = refilled >= capacity ? buckets_.erase(it) : std::next(it);
    }
    if (buckets_.size() >= kMaxTracked) buckets_.clear();
  }
  auto [it, inserted] = buckets_.try_emplace(client, Bucket{capacity, now});
  Bucket& b = it->second;
  if (!inserted) {
    // The clock is read before the lock, so another thread may have stored a later time; the clamp
    // keeps tokens from shrinking then.
    b.tokens = std::min(capacity, b.tokens + std::max<std::int64_t>(0, now - b.at) * per_ms);
    b.at = now;
  }
  if (b.tokens >= 1.0) {
    b.tokens -= 1.0;
    return std::nullopt;
  }
  // At 30 a minute per_ms is 0.0005, so a bucket holding 0.25 tokens lacks 0.75, which takes 1500
  // ms and is reported as 2 seconds.
  double wait_ms = (1.0 - b.tokens) / per_ms;
  return std::max(1, static_cast<int>(std::ceil(wait_ms / 1000.0)));
}

std::size_t RateLimiter::tracked() const {
  std::lock_guard lock(mutex_);
  return buckets_.size();
}

}  // namespace qm::account
