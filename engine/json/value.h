// The document value: an immutable, structurally shared JSON tree.
//
// A `Value` is a 16-byte handle. Null, booleans, numbers and short strings
// live inside the handle; longer strings, arrays and objects live in
// reference-counted nodes that are never modified once built. Every "change"
// (`set`, `set_in`, `erase`, `update_in`, ...) returns a new value that shares
// all untouched nodes with the old one, so an edit deep inside a document
// copies only the nodes on the path from the root to the change, and
// `identical()` (pointer identity) tells cheaply whether a subtree changed.
//
// Objects keep their members in insertion order. Numbers are doubles and are
// written the way JavaScript's JSON.stringify writes them (see writer below).
// Strings are UTF-8; a lone UTF-16 surrogate from a "\udXXX" escape is kept
// as its 3-byte generalised UTF-8 form so that it is written back as the same
// escape.
//
// Values may be read from several threads at once; reference counts are
// atomic. Nothing here includes platform headers, so the same code builds
// natively and to WebAssembly.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace qm::json {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

class Value;
struct Member;
class PathKey;

namespace detail {
// The header every shared node starts with (the rest is private to the module).
enum class NodeType : std::uint8_t { String, Array, ArrayTree, Object };
struct alignas(8) Node {
  std::atomic<std::uint32_t> refs{1};
  NodeType type;
  std::uint32_t size = 0;  // bytes for a string, elements for an array or object
};
// Drops the last reference without recursion, however deep the tree.
void destroy(Node* node) noexcept;
struct StringNode;
struct ArrayNode;
struct ObjectNode;
class ParserImpl;
}  // namespace detail

// A JSON value: a scalar, or a handle on an immutable shared node.
class Value {
 public:
  // Null.
  Value() noexcept { clear_bits(); }
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept {
    clear_bits();
    kind_ = static_cast<std::uint8_t>(Kind::Bool);
    bytes_[0] = b ? 1 : 0;
  }
  Value(double d) noexcept {
    clear_bits();
    kind_ = static_cast<std::uint8_t>(Kind::Number);
    std::memcpy(bytes_, &d, sizeof d);
  }
  Value(int i) noexcept : Value(static_cast<double>(i)) {}
  Value(unsigned i) noexcept : Value(static_cast<double>(i)) {}
  Value(long i) noexcept : Value(static_cast<double>(i)) {}
  Value(unsigned long i) noexcept : Value(static_cast<double>(i)) {}
  Value(long long i) noexcept : Value(static_cast<double>(i)) {}
  Value(unsigned long long i) noexcept : Value(static_cast<double>(i)) {}
  Value(float f) noexcept : Value(static_cast<double>(f)) {}
  Value(std::string_view s);
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(const std::string& s) : Value(std::string_view(s)) {}

  // Copies share the node; the handle itself is plain bits.
  Value(const Value& other) noexcept {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Value));
    retain();
  }
  Value(Value&& other) noexcept {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Value));
    other.clear_bits();
  }
  Value& operator=(const Value& other) noexcept {
    if (this != &other) {
      other.retain();
      release();
      std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Value));
    }
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Value));
      other.clear_bits();
    }
    return *this;
  }
  ~Value() { release(); }

  // Constructors for containers. Duplicate keys: the last value wins, in the
  // position of the first (as JSON.parse does).
  static Value array(std::initializer_list<Value> items = {});
  static Value array(std::vector<Value> items);
  static Value object(std::initializer_list<std::pair<std::string_view, Value>> members = {});
  static Value object(std::vector<Member> members);
  static Value number_array(const double* numbers, std::size_t count);

  // Kind.
  Kind kind() const noexcept { return static_cast<Kind>(kind_); }
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  bool is_number() const noexcept { return kind() == Kind::Number; }
  bool is_string() const noexcept { return kind() == Kind::String; }
  bool is_array() const noexcept { return kind() == Kind::Array; }
  bool is_object() const noexcept { return kind() == Kind::Object; }
  // A finite number with no fractional part.
  bool is_integer() const noexcept;

  // Scalars. The `as_` accessors return the fallback when the kind differs.
  bool as_bool(bool fallback = false) const noexcept {
    return is_bool() ? bytes_[0] != 0 : fallback;
  }
  double as_number(double fallback = 0) const noexcept {
    if (!is_number()) return fallback;
    double d;
    std::memcpy(&d, bytes_, sizeof d);
    return d;
  }
  // The view points into this value (short strings live inside the handle),
  // so keep the value alive while the view is used.
  std::string_view as_string(std::string_view fallback = {}) const noexcept {
    if (!is_string()) return fallback;
    if (on_heap()) return {reinterpret_cast<const char*>(node() + 1), node()->size};
    return {reinterpret_cast<const char*>(bytes_), aux_};
  }
  std::optional<double> number() const noexcept;
  std::optional<std::string_view> string() const noexcept;

  // Containers. size() is 0 for scalars.
  std::size_t size() const noexcept { return is_array() || is_object() ? node()->size : 0; }
  bool empty() const noexcept { return size() == 0; }

  // Array elements. Out of range (or not an array) gives a null value.
  const Value& operator[](std::size_t index) const noexcept;
  // So that v[0] is an index, not a null key.
  const Value& operator[](int index) const noexcept {
    return index < 0 ? null_value() : (*this)[static_cast<std::size_t>(index)];
  }
  const Value& at(std::size_t index) const noexcept { return (*this)[index]; }
  // Iteration over array elements (nothing for other kinds). Big arrays are
  // kept as a shallow tree of small chunks so that changing one element
  // of a long list (the layers of a big composition) copies a few chunks, not
  // the list; the iterator walks the chunks.
  class ItemIterator {
   public:
    using value_type = Value;
    using reference = const Value&;
    using pointer = const Value*;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;
    ItemIterator() = default;
    reference operator*() const noexcept { return *p_; }
    pointer operator->() const noexcept { return p_; }
    ItemIterator& operator++() noexcept {
      ++p_;
      ++i_;
      if (p_ == chunk_end_ && i_ < n_) seek();
      return *this;
    }
    ItemIterator operator++(int) noexcept {
      ItemIterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const ItemIterator& o) const noexcept { return i_ == o.i_; }
    bool operator!=(const ItemIterator& o) const noexcept { return i_ != o.i_; }
    std::size_t index() const noexcept { return i_; }

   private:
    friend class Value;
    ItemIterator(const detail::Node* root, std::size_t i, std::size_t n) noexcept
        : root_(root), i_(i), n_(n) {
      if (i_ < n_) seek();
    }
    void seek() noexcept;
    const detail::Node* root_ = nullptr;
    std::size_t i_ = 0, n_ = 0;
    const Value* p_ = nullptr;
    const Value* chunk_end_ = nullptr;
  };
  struct Items {
    ItemIterator b;
    ItemIterator e;
    ItemIterator begin() const noexcept { return b; }
    ItemIterator end() const noexcept { return e; }
    std::size_t size() const noexcept { return e.index() - b.index(); }
  };
  Items items() const noexcept;

  // Object members, in insertion order.
  const Value* find(std::string_view key) const noexcept;  // nullptr when absent
  bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
  // Missing key (or not an object) gives a null value.
  const Value& operator[](std::string_view key) const noexcept;
  const Value& operator[](const char* key) const noexcept { return (*this)[std::string_view(key)]; }
  const Value& get(std::string_view key) const noexcept { return (*this)[key]; }
  const Member* members_begin() const noexcept;
  const Member* members_end() const noexcept;
  struct Members {
    const Member* b;
    const Member* e;
    const Member* begin() const noexcept { return b; }
    const Member* end() const noexcept { return e; }
    std::size_t size() const noexcept;
  };
  Members members() const noexcept;
  // The member at a position (index < size()).
  const Member& member(std::size_t index) const noexcept;
  // Position of a key, or npos.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t index_of(std::string_view key) const noexcept;

  // Edits; each returns a new value and leaves this one unchanged. Editing a
  // value of the wrong kind treats it as an empty container of the right one
  // (so set("k", v) on null yields {"k": v}).
  Value set(std::string_view key, Value v) const;  // replace in place, or append
  Value erase(std::string_view key) const;         // no-op when absent
  Value set(std::size_t index, Value v) const;     // index == size() appends; beyond is ignored
  // Several elements replaced at once, `changes` sorted by index, each index
  // below size() (others are ignored): each node on the way to them is copied
  // once, where one set() after another would copy the upper levels each time.
  Value set_elements(std::vector<std::pair<std::size_t, Value>> changes) const;
  Value insert(std::size_t index, Value v) const;  // index clamped to size()
  Value push_back(Value v) const { return insert(size(), std::move(v)); }
  Value erase(std::size_t index) const;  // no-op when out of range
  Value erase_range(std::size_t first, std::size_t last) const;
  // A new object with a member renamed in place (no-op when absent; an existing
  // member called `to` is dropped).
  Value rename(std::string_view from, std::string_view to) const;

  // Deep paths: `doc.set_in({"layers", 3, "ks", "p", "k"}, v)`. Missing
  // intermediate containers are created (an object for a string key, an array
  // for an index); an index beyond the end of an array is ignored.
  using Path = std::vector<PathKey>;
  const Value* get_in(const Path& path) const noexcept;
  const Value* get_in(std::initializer_list<PathKey> path) const noexcept;
  Value set_in(const Path& path, Value v) const;
  Value set_in(std::initializer_list<PathKey> path, Value v) const;
  // The function gets the current value (null when missing). Returning a value
  // identical to the one given leaves the document identical too.
  Value update_in(const Path& path, const std::function<Value(const Value&)>& fn) const;
  Value update_in(std::initializer_list<PathKey> path,
                  const std::function<Value(const Value&)>& fn) const;
  Value erase_in(const Path& path) const;
  Value erase_in(std::initializer_list<PathKey> path) const;

  // Same node (containers and long strings), or same bits (scalars and short
  // strings). This is the change signal: an unchanged subtree is identical.
  bool identical(const Value& other) const noexcept;
  // Deep equality (numbers compare as doubles, so -0 == 0; NaN != NaN).
  // Objects are equal when they hold the same keys with equal values, in any
  // order.
  friend bool operator==(const Value& a, const Value& b) noexcept;
  friend bool operator!=(const Value& a, const Value& b) noexcept { return !(a == b); }

  // Writing (see writer.cpp): the exact text JSON.stringify(value) or
  // JSON.stringify(value, null, 2) gives.
  std::string dump(int indent = 0) const;

  // A stable null to return references to.
  static const Value& null_value() noexcept;

 private:
  friend struct detail::Node;
  friend struct detail::ArrayNode;
  friend struct detail::ObjectNode;
  friend class detail::ParserImpl;
  friend class ArrayBuilder;
  friend class ObjectBuilder;
  friend struct ValueAccess;

  static constexpr std::size_t kInlineCapacity = 14;
  // aux_: for a string, its length when stored inline, or kHeap; for arrays
  // and objects always kHeap; for a number read from text, the digits it was
  // written with (see node.h); 0 otherwise.
  static constexpr std::uint8_t kHeap = 0xFF;

  void clear_bits() noexcept {
    for (auto& b : bytes_) b = 0;
    kind_ = static_cast<std::uint8_t>(Kind::Null);
    aux_ = 0;
  }
  bool on_heap() const noexcept { return aux_ == kHeap; }
  detail::Node* node() const noexcept {
    detail::Node* n;
    std::memcpy(&n, bytes_, sizeof n);
    return n;
  }
  void set_node(detail::Node* n, Kind k) noexcept {
    clear_bits();
    std::memcpy(bytes_, &n, sizeof n);
    kind_ = static_cast<std::uint8_t>(k);
    aux_ = kHeap;
  }
  void retain() const noexcept {
    if (on_heap()) node()->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (on_heap()) {
      detail::Node* n = node();
      if (n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) detail::destroy(n);
    }
  }

  // bytes_ holds a double, a bool, a node pointer, or up to 14 bytes of an
  // inline string. Unused bytes are zero so that identical() can compare bits.
  alignas(8) unsigned char bytes_[kInlineCapacity];
  std::uint8_t kind_;
  std::uint8_t aux_;
};

static_assert(sizeof(Value) == 16, "a Value is two machine words");

// An object member. The key is always a string value.
struct Member {
  Value key;
  Value value;
  std::string_view name() const noexcept { return key.as_string(); }
};

inline std::size_t Value::Members::size() const noexcept { return static_cast<std::size_t>(e - b); }

// One step of a deep path: an object key or an array index.
class PathKey {
 public:
  PathKey(const char* key) : v_(std::string(key)) {}
  PathKey(std::string_view key) : v_(std::string(key)) {}
  PathKey(const std::string& key) : v_(key) {}
  PathKey(std::string&& key) : v_(std::move(key)) {}
  PathKey(int index) : v_(static_cast<std::size_t>(index < 0 ? 0 : index)) {}
  PathKey(unsigned index) : v_(static_cast<std::size_t>(index)) {}
  PathKey(long index) : v_(static_cast<std::size_t>(index < 0 ? 0 : index)) {}
  PathKey(unsigned long index) : v_(static_cast<std::size_t>(index)) {}
  PathKey(long long index) : v_(static_cast<std::size_t>(index < 0 ? 0 : index)) {}
  PathKey(unsigned long long index) : v_(static_cast<std::size_t>(index)) {}
  bool is_index() const noexcept { return std::holds_alternative<std::size_t>(v_); }
  bool is_key() const noexcept { return !is_index(); }
  std::size_t index() const noexcept { return is_index() ? std::get<std::size_t>(v_) : 0; }
  std::string_view key() const noexcept {
    return is_key() ? std::string_view(std::get<std::string>(v_)) : std::string_view();
  }
  bool operator==(const PathKey& o) const { return v_ == o.v_; }

 private:
  std::variant<std::string, std::size_t> v_;
};

// Building containers without intermediate copies.
class ArrayBuilder {
 public:
  ArrayBuilder() = default;
  explicit ArrayBuilder(std::size_t reserve) { items_.reserve(reserve); }
  ArrayBuilder& push(Value v) {
    items_.push_back(std::move(v));
    return *this;
  }
  std::size_t size() const noexcept { return items_.size(); }
  Value build();

 private:
  std::vector<Value> items_;
};

class ObjectBuilder {
 public:
  ObjectBuilder() = default;
  explicit ObjectBuilder(std::size_t reserve) { members_.reserve(reserve); }
  // Duplicate keys: last value wins, in the first key's position.
  ObjectBuilder& set(std::string_view key, Value v);
  std::size_t size() const noexcept { return members_.size(); }
  Value build();

 private:
  std::vector<Member> members_;
  std::unordered_map<std::string, std::size_t> positions_;  // only for big objects
};

// Parsing: strict RFC 8259 JSON (what JSON.parse accepts), UTF-8 input.
struct ParseError {
  std::string message;     // e.g. "Unexpected character ',' at line 3, column 7"
  std::size_t offset = 0;  // byte offset from the start of the text
  std::size_t line = 1;    // 1-based
  std::size_t column = 1;  // 1-based, counted in characters
};

struct ParseOptions {
  // Containers nested deeper than this are refused rather than risking the stack.
  std::size_t max_depth = 10000;
};

struct ParseResult {
  Value value;
  std::optional<ParseError> error;
  bool ok() const noexcept { return !error.has_value(); }
  explicit operator bool() const noexcept { return ok(); }
};

ParseResult parse(std::string_view text, const ParseOptions& options = {});

// Writing: exactly the text JSON.stringify produces for the same value.
// Numbers: shortest round-trip digits, integers without a fraction, exponent
// forms "1e+21" / "1e-7", -0 as "0", NaN and infinities as "null".
struct WriteOptions {
  int indent = 0;          // 0: compact; 2: JSON.stringify(v, null, 2)
  bool sort_keys = false;  // members in ascending byte order of their keys
};

std::string write(const Value& value, const WriteOptions& options = {});
void write_to(std::string& out, const Value& value, const WriteOptions& options = {});
// JSON.stringify of one number or string, appended to `out`.
void write_number(std::string& out, double d);
void write_string(std::string& out, std::string_view s);

}  // namespace qm::json
