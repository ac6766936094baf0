// The process's open-file limit, which bounds how many connections the agent endpoint may hold
// while leaving descriptors for the rest of the application.
#pragma once

#include <cstddef>

namespace qm::mcp {

// Raises the soft open-file limit to the hard one (as far as the system allows) and returns the
// soft limit in force afterwards.
std::size_t raise_open_file_limit();

// How many connections the endpoint keeps at most under a given open-file limit: a quarter of
// it, so the application keeps the rest, and never more than the agents of one desktop need.
std::size_t connection_cap(std::size_t open_file_limit);

}  // namespace qm::mcp
