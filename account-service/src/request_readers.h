#pragma once
// Reading what a request carries: headers, query and form pairs, cookies, JSON bodies. Every
// reader answers "none" or empty for input it cannot read, so the routes decide what to refuse.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api.h"

namespace qm::account {

std::string lower(std::string_view s);
std::string trim(std::string_view s);

using Params = std::multimap<std::string, std::string, std::less<>>;

// Form decoding: '+' is a space, %XX a byte; a malformed escape makes the whole text unreadable.
std::optional<std::string> form_decode(std::string_view s);
// A path segment: %XX a byte, '+' itself; none for a malformed escape.
std::optional<std::string> path_decode(std::string_view s);
// Query or form text into its decoded pairs; none when it is not well formed.
std::optional<Params> parse_pairs(std::string_view text);
// The value of a key given exactly once; a key given more than once counts as absent.
std::string single(const Params& p, const std::string& key);
// The query pairs of a request target (an empty set without a query).
std::optional<Params> query_pairs(std::string_view target);

// A cookie this service could have set (43 URL-safe characters), or empty.
std::string cookie(const Request& req, std::string_view name);
// The bearer token of the Authorization header, or empty.
std::string bearer(const Request& req);

bool is_json(const Request& req);
bool is_form(const Request& req);

// The JSON object of a request body whose members named in `fields` are all texts of at most
// `max_len` bytes; none otherwise.
std::optional<std::map<std::string, std::string>> json_fields(
    const Request& req, const std::vector<std::string>& fields, std::size_t max_len);

// The top-level members of a JSON object text that has already been checked to be valid JSON:
// each name (decoded) with the exact text of its value. None when the text is not an object or
// names a member twice.
using RawMembers = std::map<std::string, std::string_view>;
std::optional<RawMembers> raw_members(std::string_view object_text);

// Whether the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view s);

}  // namespace qm::account
