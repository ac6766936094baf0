// Private to engine/json: the shared nodes behind a Value.
#pragma once

#include <cstring>
#include <new>

#include "engine/json/value.h"

namespace qm::json {

// Friend of Value: raw access for the node code, the parser and the writer.
struct ValueAccess {
  static detail::Node* node(const Value& v) noexcept { return v.node(); }
  static bool on_heap(const Value& v) noexcept { return v.on_heap(); }
  static void set_node(Value& v, detail::Node* n, Kind k) noexcept { v.set_node(n, k); }
  static std::string_view inline_view(const Value& v) noexcept {
    return {reinterpret_cast<const char*>(v.bytes_), v.aux_};
  }
  // Moves the bits of `from` into raw storage at `to` (Values are trivially
  // relocatable) and leaves `from` null.
  static void relocate(Value* to, Value& from) noexcept {
    std::memcpy(static_cast<void*>(to), static_cast<const void*>(&from), sizeof(Value));
    from.clear_bits();
  }
  static void forget(Value& v) noexcept { v.clear_bits(); }
  static void relocate_raw(Value* to, const Value* from, std::size_t n) noexcept {
    if (n) std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), n * sizeof(Value));
  }
  static Value inline_string(const char* s, std::size_t n) noexcept {
    Value v;
    std::memcpy(v.bytes_, s, n);
    v.kind_ = static_cast<std::uint8_t>(Kind::String);
    v.aux_ = static_cast<std::uint8_t>(n);
    return v;
  }
  static constexpr std::size_t kInlineCapacity = Value::kInlineCapacity;

  // A number that remembers the digits it was read from: a mantissa of at
  // most 15 digits (no trailing zeros; so the shortest round-trip form) times
  // 10^exp10, exp10 in [-16, 15]. The mantissa's low 48 bits sit beside the
  // double, its top 2 bits and the exponent in aux_.
  static constexpr std::uint8_t kDigitsFlag = 0x80;
  static bool can_keep_digits(std::uint64_t mantissa, int exp10) noexcept {
    if (mantissa >= 1000000000000000ull || exp10 < -16 || exp10 > 15) return false;
    return digits_aux(mantissa, exp10) != Value::kHeap;
  }
  static std::uint8_t digits_aux(std::uint64_t mantissa, int exp10) noexcept {
    return static_cast<std::uint8_t>(kDigitsFlag | ((mantissa >> 48) << 5) |
                                     static_cast<unsigned>(exp10 + 16));
  }
  static Value number_with_digits(double d, std::uint64_t mantissa, int exp10) noexcept {
    Value v(d);
    for (int i = 0; i < 6; ++i) v.bytes_[8 + i] = static_cast<unsigned char>(mantissa >> (8 * i));
    v.aux_ = digits_aux(mantissa, exp10);
    return v;
  }
  static bool number_digits(const Value& v, std::uint64_t& mantissa, int& exp10) noexcept {
    if (!(v.aux_ & kDigitsFlag)) return false;
    mantissa = (v.aux_ >> 5) & 3u;
    for (int i = 5; i >= 0; --i) mantissa = (mantissa << 8) | v.bytes_[8 + i];
    exp10 = (v.aux_ & 0x1F) - 16;
    return true;
  }
};

namespace detail {

struct alignas(8) StringNode : Node {
  char* data() noexcept { return reinterpret_cast<char*>(this + 1); }
  const char* data() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  std::string_view view() const noexcept { return {data(), size}; }
  static StringNode* make(std::string_view s);
};

struct alignas(8) ArrayNode : Node {
  Value* items() noexcept { return reinterpret_cast<Value*>(this + 1); }
  const Value* items() const noexcept { return reinterpret_cast<const Value*>(this + 1); }
  // Storage for n values, all null; the caller fills them.
  static ArrayNode* allocate(std::size_t n);
};

// Arrays up to kFlatMax elements are one flat node (nearly every array in an
// animation). Longer ones are trees: inner nodes hold up to kChunk children
// (chunks, or inner nodes one level down), chunks hold up to kChunk values,
// and every chunk but the last is full, so an index splits into kChunkBits
// digits. A tree is only ever built whole and changed by path copy, which
// with narrow nodes copies a few dozen entries whatever the length: that is
// what keeps a one-layer edit in a 5,000-layer list as cheap as in a short one.
constexpr std::size_t kFlatMax = 64;
constexpr std::size_t kChunkBits = 3;
constexpr std::size_t kChunk = std::size_t(1) << kChunkBits;

struct alignas(8) ArrayTreeNode : Node {
  std::uint32_t height = 1;  // 1: the children are chunks
  std::uint32_t count = 0;   // children
  Node** children() noexcept { return reinterpret_cast<Node**>(this + 1); }
  Node* const* children() const noexcept { return reinterpret_cast<Node* const*>(this + 1); }
  static ArrayTreeNode* allocate(std::uint32_t height, std::uint32_t count, std::size_t total);
};

// The chunk holding element i of an array node (flat or tree), with i's
// offset in it.
const ArrayNode* chunk_of(const Node* array, std::size_t i, std::size_t& offset) noexcept;

// Takes n values (leaving them null) into a flat node or a tree.
Node* make_array(Value* values, std::size_t n);
// The same from the values of n members (the parser's stack).
Node* make_array(Member* members, std::size_t n);

// Objects above this many members carry a hash index for lookups; smaller
// ones (nearly every object in an animation) are scanned.
constexpr std::size_t kIndexThreshold = 12;

struct alignas(8) ObjectNode : Node {
  std::uint32_t index_capacity = 0;  // slots in the hash index, a power of two, or 0
  Member* members() noexcept { return reinterpret_cast<Member*>(this + 1); }
  const Member* members() const noexcept { return reinterpret_cast<const Member*>(this + 1); }
  // Slot holds member position + 1, 0 when empty.
  std::uint32_t* index() noexcept { return reinterpret_cast<std::uint32_t*>(members() + size); }
  const std::uint32_t* index() const noexcept {
    return reinterpret_cast<const std::uint32_t*>(members() + size);
  }
  std::size_t find(std::string_view key) const noexcept;  // position or npos
  // Takes the members (which must have distinct keys) and builds the index.
  static ObjectNode* from_unique(Member* members, std::size_t n);
  // Takes the members, merging duplicate keys JSON.parse's way.
  static ObjectNode* from_members(Member* members, std::size_t n);
};

std::uint64_t hash_key(std::string_view key) noexcept;

// Memory for a node of n bytes (released by destroy()).
void* allocate_bytes(std::size_t n);

// Shortest round-trip decimal digits of a finite d > 0 (the closest such
// digits when several are as short), with the exponent of the first digit;
// returns the number of digits, at most 17.
int shortest_digits(double d, char* digits, int& exp10);

// The double nearest to mantissa * 10^exp10 (ties to even), exactly as
// strtod reads it; false when the value is outside what 128-bit arithmetic
// covers here (exp10 below -21 or the product beyond 2^128), for the caller's
// slower exact path.
bool decimal_to_double(std::uint64_t mantissa, int exp10, double& out);

// Drops the last reference without recursion, however deep the tree.
void destroy(Node* node) noexcept;

}  // namespace detail
}  // namespace qm::json
