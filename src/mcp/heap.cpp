#include "heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <mutex>

namespace qm::mcp {

void keep_large_blocks_returnable() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    // Setting either threshold also stops the allocator from raising both on its own.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnPagesFrom));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kOwnPagesFrom));
  });
#endif
}

void trim_heap() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace qm::mcp
