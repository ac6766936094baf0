#include "database.h"

#include <charconv>

namespace qm::account {

const std::string& SqlRow::text(std::size_t i) const {
  const auto& cell = cells_.at(i);
  if (!cell) throw DatabaseError("unexpected NULL in column " + std::to_string(i));
  return *cell;
}

std::int64_t SqlRow::integer(std::size_t i) const {
  const std::string& t = text(i);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size())
    throw DatabaseError("column " + std::to_string(i) + " is not an integer");
  return value;
}

std::optional<std::int64_t> SqlRow::optional_integer(std::size_t i) const {
  if (is_null(i)) return std::nullopt;
  return integer(i);
}

bool is_postgres_url(std::string_view text) {
  return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

std::string redact_database_url(std::string_view url) {
  std::string out(url);
  auto scheme = out.find("://");
  if (scheme == std::string::npos) return out;
  auto at = out.find('@', scheme + 3);
  auto slash = out.find('/', scheme + 3);
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return out;
  auto colon = out.find(':', scheme + 3);
  if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
  auto query = out.find('?');
  if (query != std::string::npos && out.find("password", query) != std::string::npos)
    out.erase(query);
  return out;
}

}  // namespace qm::account
