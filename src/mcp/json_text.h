// JSON text as the agent server writes it: compact, object members in ascending byte order of
// their keys, numbers and strings spelled by the engine's writer, which writes them exactly as
// the editor's JavaScript does, so agents comparing texts see one spelling of a value.
#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qm::mcp {

// Appends the text of `value` to `out`.
void write_json(const boost::json::value& value, std::string& out);
std::string json_text(const boost::json::value& value);

// Parses one JSON text. Nesting is allowed deeper than Boost.JSON's default (tool schemas can
// be deep), but bounded so hostile input cannot exhaust the stack. Empty on malformed input.
std::optional<boost::json::value> parse_json(std::string_view text);

}  // namespace qm::mcp
