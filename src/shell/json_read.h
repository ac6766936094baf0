// Reading JSON text without losing digits: Boost.JSON 1.81's own number conversion can be one
// unit in the last place off for 17-digit numbers, and values the page hands the host (tool
// results, tool schemas) must reach their readers unchanged.
#pragma once

#include <boost/json/value.hpp>
#include <cstddef>
#include <optional>
#include <string_view>

namespace qm::shell {

// Nesting allowed by default: deeper than Boost.JSON's own default (tool schemas can be deep),
// but bounded so hostile input cannot exhaust the stack.
inline constexpr std::size_t kJsonMaxDepth = 512;

// Parses one JSON text; empty on malformed input or nesting deeper than `max_depth`.
std::optional<boost::json::value> parse_json(std::string_view text,
                                             std::size_t max_depth = kJsonMaxDepth);

}  // namespace qm::shell
