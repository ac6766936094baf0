#include "json_text.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "engine/json/value.h"
#include "shell/json_read.h"

namespace qm::mcp {
namespace json = boost::json;

namespace {

constexpr std::size_t kMaxDepth = 512;

// Integers are written with all their digits. Up to 2^53 that is the engine's (and
// JavaScript's) spelling too; beyond it, what matters is that a request id an agent chose comes
// back exactly as sent, which a detour through a double would not give.
template <class Integer>
void write_integer(Integer i, std::string& out) {
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, result.ptr);
}

void write_value(const json::value& v, std::string& out) {
  switch (v.kind()) {
    case json::kind::null:
      out += "null";
      break;
    case json::kind::bool_:
      out += v.get_bool() ? "true" : "false";
      break;
    case json::kind::int64:
      write_integer(v.get_int64(), out);
      break;
    case json::kind::uint64:
      write_integer(v.get_uint64(), out);
      break;
    case json::kind::double_:
      qm::json::write_number(out, v.get_double());
      break;
    case json::kind::string:
      qm::json::write_string(out, v.get_string());
      break;
    case json::kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v.get_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(e, out);
      }
      out.push_back(']');
      break;
    }
    case json::kind::object: {
      const auto& obj = v.get_object();
      std::vector<const json::key_value_pair*> members;
      members.reserve(obj.size());
      for (const auto& kv : obj) members.push_back(&kv);
      // std::string_view compares as unsigned bytes (char_traits<char>::compare uses memcmp).
      std::sort(members.begin(), members.end(),
                [](auto* a, auto* b) { return a->key() < b->key(); });
      out.push_back('{');
      bool first = true;
      for (auto* kv : members) {
        if (!first) out.push_back(',');
        first = false;
        qm::json::write_string(out, kv->key());
        out.push_back(':');
        write_value(kv->value(), out);
      }
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

void write_json(const json::value& value, std::string& out) { write_value(value, out); }

std::string json_text(const json::value& value) {
  std::string out;
  write_value(value, out);
  return out;
}

std::optional<json::value> parse_json(std::string_view text) {
  return qm::shell::parse_json(text, kMaxDepth);
}

}  // namespace qm::mcp
