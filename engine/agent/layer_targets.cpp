#include "engine/agent/layer_targets.h"

#include <algorithm>

#include "engine/model/layers.h"

namespace qm::agent {

std::optional<Error> checkTargets(const Instance& in, const Value& list, TargetRules rules,
                                  std::vector<model::LayerId>& ids) {
  ids.clear();
  for (const Value& v : list.items()) {
    auto id = static_cast<model::LayerId>(v.as_number());
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    LayerLookup l = lookupLayer(in, v.as_number(), rules.unlocked);
    if (l.error) return l.error;
    if (rules.descendants)
      // A locked child would be deleted or moved along with its unlocked parent.
      for (model::LayerId d : model::withDescendants(in.layers(), {id}))
        if (d != id)
          if (LayerLookup c = lookupLayer(in, static_cast<double>(d), rules.unlocked); c.error)
            return c.error;
    ids.push_back(id);
  }
  return std::nullopt;
}

Value layerIdsJson(const std::vector<model::LayerId>& ids) {
  json::ArrayBuilder b(ids.size());
  for (model::LayerId id : ids) b.push(Value(static_cast<double>(id)));
  return b.build();
}

namespace {

// White space as the string fields count it, so a name that passed validation
// trims to what it shows.
bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// The code point starting at `at` and its length in bytes.
std::pair<char32_t, std::size_t> codePointAt(std::string_view s, std::size_t at) {
  unsigned char b = static_cast<unsigned char>(s[at]);
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t c = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t k = 1; k < n && at + k < s.size(); ++k)
    c = (c << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3F);
  return {c, n};
}

}  // namespace

std::optional<std::string> trimmedName(const Value& input) {
  const Value* name = input.find("name");
  if (!name) return std::nullopt;
  std::string_view text = name->as_string();
  std::size_t begin = 0, end = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto [c, n] = codePointAt(text, i);
    if (!isSpace(c)) {
      if (end == 0) begin = i;
      end = i + n;
    }
    i += n;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace qm::agent
