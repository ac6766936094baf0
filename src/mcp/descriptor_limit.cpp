#include "descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>

namespace qm::mcp {

std::size_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // An unlimited hard limit may still be more than the kernel hands out; then a large finite
    // value is the next best.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      limit = raised;
    } else if (limit.rlim_max == RLIM_INFINITY) {
      raised.rlim_cur = std::max<rlim_t>(limit.rlim_cur, 65536);
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
  }
  if (limit.rlim_cur == RLIM_INFINITY) return 1u << 20;
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t connection_cap(std::size_t open_file_limit) {
  return std::clamp<std::size_t>(open_file_limit / 4, 8, 512);
}

}  // namespace qm::mcp
