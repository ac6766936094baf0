// Reading and writing documents: whatever the bytes, the reader answers
// (value or positioned error) without crashing; an accepted value writes to
// text that reads back to the same value and writes identically; edits keep
// the original unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/value.h"

using namespace qm::json;

namespace {

void fail(int line) {
  std::fprintf(stderr, "fuzz_json: check on line %d failed\n", line);
  std::abort();
}
#define check(ok) ((ok) ? void() : fail(__LINE__))

bool has_non_finite(const Value& root) {
  std::vector<const Value*> work{&root};
  while (!work.empty()) {
    const Value* v = work.back();
    work.pop_back();
    if (v->is_number() && !std::isfinite(v->as_number())) return true;
    for (const Value& item : v->items()) work.push_back(&item);
    for (const Member& m : v->members()) work.push_back(&m.value);
  }
  return false;
}

// A path into the value steered by the input's first bytes.
Value::Path pick_path(const Value& root, const std::uint8_t* data, std::size_t size) {
  Value::Path path;
  const Value* cur = &root;
  for (std::size_t i = 0; i < size && i < 8; ++i) {
    if (cur->is_array() && !cur->empty()) {
      std::size_t at = data[i] % cur->size();
      path.emplace_back(at);
      cur = &(*cur)[at];
    } else if (cur->is_object() && !cur->empty()) {
      const Member& m = cur->member(data[i] % cur->size());
      path.emplace_back(std::string(m.name()));
      cur = &m.value;
    } else {
      break;
    }
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ParseOptions options;
  options.max_depth = 2000;  // deep enough to matter, shallow enough for fast runs
  ParseResult r = parse(text, options);
  if (!r.ok()) {
    check(r.error->offset <= size);
    check(r.error->line >= 1 && r.error->column >= 1);
    check(!r.error->message.empty());
    return 0;
  }
  const std::string compact = write(r.value);
  const std::string pretty = r.value.dump(2);
  ParseResult again = parse(compact, options);
  check(again.ok());
  // Out-of-range numbers read as infinities, which are written as null.
  check(again.value == r.value || has_non_finite(r.value));
  check(write(again.value) == compact);
  ParseResult from_pretty = parse(pretty, options);
  check(from_pretty.ok());
  check(write(from_pretty.value) == compact);
  WriteOptions sorted;
  sorted.sort_keys = true;
  ParseResult from_sorted = parse(write(r.value, sorted), options);
  check(from_sorted.ok() && (from_sorted.value == r.value || has_non_finite(r.value)));

  // Structural edits: the old value is untouched and the new one holds the change.
  Value::Path path = pick_path(r.value, data, size);
  Value edited = r.value.set_in(path, Value("fuzz"));
  check(write(r.value) == compact);
  const Value* at = edited.get_in(path);
  check(at && at->as_string() == "fuzz");
  Value removed = r.value.erase_in(path);
  check(write(r.value) == compact);
  (void)removed;
  return 0;
}
