// Giving back to the system the memory of large requests. Agents may send documents of many
// megabytes; without this the process keeps the peak of the largest request for its whole life.
#pragma once

#include <cstddef>

namespace qm::mcp {

// Allocations of at least this size get pages of their own, returned as soon as they are freed.
inline constexpr std::size_t kOwnPagesFrom = 1024 * 1024;

// Sets the allocator so that large blocks are mapped on their own and free space at the top of
// each heap is returned, instead of the thresholds growing with the largest block freed so far
// (which left tens of megabytes resident after a few large requests). Once per process.
void keep_large_blocks_returnable();

// Returns the free pages inside the heaps as well, after a large request.
void trim_heap();

}  // namespace qm::mcp
