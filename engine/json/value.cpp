/*
 * Implements the immutable JSON value: storage for its nodes, construction, lookup, edits, and
 * comparison. Strings, arrays and objects live in reference-counted nodes; a long array is a tree
 * of chunks and a big object carries a hash index. An edit builds new nodes for what changes,
 * takes extra references to the rest and leaves its source as it was, so versions share structure.
 * Path edits recurse down to the target and rebuild containers on the way back, stopping where
 * nothing changed. When a last reference goes, destroy frees the tree from a work list.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/json/node.h"

namespace qm::json {
namespace detail {

// Nodes come from per-thread pools of 16-byte size classes. A document is
// hundreds of thousands of small nodes; the general allocator defers merging
// their freed chunks and then spends as long merging them as building the
// next document. Pool memory is kept for reuse (never returned), so a node
// may be released on another thread than the one that made it: it simply
// joins that thread's lists.
namespace {

// Sizes are rounded up to this unit, so pieces cut from a block start at multiples of 16 bytes
// from its start.
constexpr std::size_t kGranule = 16;
// Larger requests go straight to operator new and are returned with operator delete.
constexpr std::size_t kPooledMax = 512;
constexpr std::size_t kPoolBlock = 256 * 1024;

// Written into the freed node's own memory, so a free list needs no storage of its own. The
// smallest class, 16 bytes, has room for the pointer.
struct FreeSlot {
  FreeSlot* next;
};

// One free list per size class, indexed by size / 16 rounded up, and the unused part of the
// current block from bump to end.
struct Pool {
  FreeSlot* free[kPooledMax / kGranule + 1];
  char* bump;
  char* end;
};

// Starts out zeroed: the lists are empty, and bump equals end, so the first request fetches a
// block.
thread_local Pool t_pool;  // trivially destructible: nothing runs at thread exit

}  // namespace

// Returns raw memory for n bytes, taking a freed piece of the class first and cutting a new one
// otherwise. A request for 40 bytes falls in class 3 and gets 48. The memory must go back through
// free_bytes with a size of the same class.
void* allocate_bytes(std::size_t n) {
#ifndef QM_JSON_NO_POOL
  if (n <= kPooledMax) {
    const std::size_t c = (n + kGranule - 1) / kGranule;
    Pool& pool = t_pool;
    if (FreeSlot* slot = pool.free[c]) {
      pool.free[c] = slot->next;
      return slot;
    }
    const std::size_t bytes = c * kGranule;
    // Whatever is left in the old block is smaller than this request, so at most 496 bytes; a new
    // block replaces it.
    if (static_cast<std::size_t>(pool.end - pool.bump) < bytes) {
      pool.bump = static_cast<char*>(::operator new(kPoolBlock));
      pool.end = pool.bump + kPoolBlock;
    }
    void* p = pool.bump;
    pool.bump += bytes;
    return p;
  }
#endif
  return ::operator new(n);
}

namespace {

// Pushes the piece on this thread's list for its class. The class is worked out from n again, so a
// wrong size would later hand out a piece that is too short.
void free_bytes(void* p, std::size_t n) noexcept {
#ifndef QM_JSON_NO_POOL
  if (n <= kPooledMax) {
    const std::size_t c = (n + kGranule - 1) / kGranule;
    auto* slot = static_cast<FreeSlot*>(p);
    slot->next = t_pool.free[c];
    t_pool.free[c] = slot;
    return;
  }
#endif
  (void)n;
  ::operator delete(p);
}

// Nodes do not store their byte size; it is worked out here from the header. The sums must match
// those used at allocation, and size, count and index_capacity must not change during a node's
// life. For a tree node, size counts elements and count its direct children.
std::size_t node_bytes(const Node* n) noexcept {
  switch (n->type) {
    case NodeType::String:
      return sizeof(StringNode) + n->size;
    case NodeType::Array:
      return sizeof(ArrayNode) + n->size * sizeof(Value);
    case NodeType::ArrayTree:
      return sizeof(ArrayTreeNode) + static_cast<const ArrayTreeNode*>(n)->count * sizeof(Node*);
    case NodeType::Object: {
      auto* o = static_cast<const ObjectNode*>(n);
      return sizeof(ObjectNode) + o->size * sizeof(Member) +
             o->index_capacity * sizeof(std::uint32_t);
    }
  }
  return 0;
}

void free_node_memory(Node* n) noexcept {
  // The size is taken from the header, so it has to be read before the destructor ends the node's
  // life.
  std::size_t bytes = node_bytes(n);
  n->~Node();
  free_bytes(n, bytes);
}

}  // namespace

// The characters follow the header in the same allocation, without a terminating NUL. The length
// is kept in 32 bits. The new node starts with one reference, which belongs to whoever wraps it.
StringNode* StringNode::make(std::string_view s) {
  void* mem = allocate_bytes(sizeof(StringNode) + s.size());
  auto* n = new (mem) StringNode();
  n->type = NodeType::String;
  n->size = static_cast<std::uint32_t>(s.size());
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!s.empty()) std::memcpy(n->data(), s.data(), s.size());
  return n;
}

ArrayNode* ArrayNode::allocate(std::size_t count) {
  void* mem = allocate_bytes(sizeof(ArrayNode) + count * sizeof(Value));
  auto* n = new (mem) ArrayNode();
  n->type = NodeType::Array;
  n->size = static_cast<std::uint32_t>(count);
  Value* items = n->items();
  // Sets each element to null first, because callers assign to them, and assigning to raw memory
  // would treat leftover bytes as a value to release.
  for (std::size_t i = 0; i < count; ++i) new (items + i) Value();
  return n;
}

// The child pointers are left unset: the caller must fill all count of them before the node is
// read or released. The total is the number of elements below the node, not of children.
ArrayTreeNode* ArrayTreeNode::allocate(std::uint32_t height, std::uint32_t count,
                                       std::size_t total) {
  void* mem = allocate_bytes(sizeof(ArrayTreeNode) + count * sizeof(Node*));
  auto* n = new (mem) ArrayTreeNode();
  n->type = NodeType::ArrayTree;
  n->size = static_cast<std::uint32_t>(total);
  n->height = height;
  n->count = count;
  return n;
}

// Finds the leaf holding element i and the position inside it. Each level uses kChunkBits of the
// index, highest bits first; at height 1 the child number is simply i / kChunk. The index is not
// checked, so callers must keep it below the array's size.
const ArrayNode* chunk_of(const Node* array, std::size_t i, std::size_t& offset) noexcept {
  const Node* n = array;
  while (n->type == NodeType::ArrayTree) {
    auto* t = static_cast<const ArrayTreeNode*>(n);
    n = t->children()[(i >> (kChunkBits * t->height)) & (kChunk - 1)];
  }
  // A leaf inside a tree holds at most kChunk elements, so the low bits give the place. A flat
  // array is one node that may be longer, and there the index is used whole.
  offset = array->type == NodeType::ArrayTree ? (i & (kChunk - 1)) : i;
  return static_cast<const ArrayNode*>(n);
}

namespace {

// Builds an array from n values taken through at(i) (each left null).
template <class At>
Node* build_array(std::size_t n, At at) {
  // Short arrays stay in one node. Longer ones are cut into leaves, then grouped level by level
  // under parents until one root remains.
  if (n <= kFlatMax) {
    ArrayNode* flat = ArrayNode::allocate(n);
    for (std::size_t i = 0; i < n; ++i) ValueAccess::relocate(flat->items() + i, at(i));
    return flat;
  }
  std::vector<Node*> level;
  level.reserve((n + kChunk - 1) / kChunk);
  for (std::size_t first = 0; first < n; first += kChunk) {
    // Only the last leaf may be short. chunk_of depends on this, since it finds a leaf by shifting
    // the index and does not consult any sizes.
    std::size_t len = n - first < kChunk ? n - first : kChunk;
    ArrayNode* chunk = ArrayNode::allocate(len);
    for (std::size_t i = 0; i < len; ++i) ValueAccess::relocate(chunk->items() + i, at(first + i));
    level.push_back(chunk);
  }
  std::uint32_t height = 1;
  for (;;) {
    std::vector<Node*> up;
    up.reserve((level.size() + kChunk - 1) / kChunk);
    // At height 1 a child is a leaf of up to kChunk elements; each further level multiplies that
    // by kChunk.
    std::size_t span = std::size_t(1) << (kChunkBits * height);  // elements under one child
    for (std::size_t c = 0; c < level.size(); c += kChunk) {
      std::size_t len = level.size() - c < kChunk ? level.size() - c : kChunk;
      std::size_t first = c * span;
      // The last parent may cover less than its full range, so the end is capped at n before its
      // first index is taken off.
      std::size_t total = (first + len * span < n ? first + len * span : n) - first;
      ArrayTreeNode* t = ArrayTreeNode::allocate(height, static_cast<std::uint32_t>(len), total);
      for (std::size_t i = 0; i < len; ++i) t->children()[i] = level[c + i];
      up.push_back(t);
    }
    // A single node covers everything and is the root; otherwise this level becomes the children
    // of the next.
    if (up.size() == 1) return up[0];
    level = std::move(up);
    ++height;
  }
}

}  // namespace

// The values are moved out, not copied: the source slots are left null and their later destruction
// releases nothing.
Node* make_array(Value* values, std::size_t n) {
  return build_array(n, [values](std::size_t i) -> Value& { return values[i]; });
}

// Takes only the values of the members and leaves the keys where they are.
Node* make_array(Member* members, std::size_t n) {
  return build_array(n, [members](std::size_t i) -> Value& { return members[i].value; });
}

// Mixes in one byte at a time by xor and multiplication. Callers keep only the low bits, so the
// last step folds higher bits into them. The index must be filled and searched with the same hash.
std::uint64_t hash_key(std::string_view key) noexcept {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h ^ (h >> 29);
}

namespace {

// Gives a power of two of at least 2n, or 0 for an object small enough to scan. A power of two
// lets a mask replace the remainder, and keeping half the slots empty guarantees that a search
// ends. For n = 20 above the threshold, 16 and 32 are too small and 64 is taken.
std::uint32_t index_capacity_for(std::size_t n) {
  if (n <= kIndexThreshold) return 0;
  std::uint32_t cap = 16;
  while (cap < n * 2) cap <<= 1;
  return cap;
}

// Header, members and index share one allocation. Members and index are still raw here, and the
// caller fills both.
ObjectNode* allocate_object(std::size_t n, std::uint32_t cap) {
  void* mem = allocate_bytes(sizeof(ObjectNode) + n * sizeof(Member) + cap * sizeof(std::uint32_t));
  auto* node = new (mem) ObjectNode();
  node->type = NodeType::Object;
  node->size = static_cast<std::uint32_t>(n);
  node->index_capacity = cap;
  return node;
}

// Inserts position i into the index; returns the position already holding
// the same key, or npos.
std::size_t index_insert(ObjectNode* node, std::size_t i) {
  // A slot holds the member's position plus 1, so that 0 can mean empty.
  std::uint32_t* slots = node->index();
  const std::uint32_t mask = node->index_capacity - 1;
  std::string_view key = node->members()[i].key.as_string();
  std::size_t s = hash_key(key) & mask;
  for (;;) {
    std::uint32_t at = slots[s];
    if (at == 0) {
      slots[s] = static_cast<std::uint32_t>(i + 1);
      return Value::npos;
    }
    if (node->members()[at - 1].key.as_string() == key) return at - 1;
    // The slot belongs to another key: try the next one, wrapping round at the end of the table.
    s = (s + 1) & mask;
  }
}

}  // namespace

// Returns the member's position or npos. Small objects are scanned in order; larger ones are
// probed from the hashed slot, and the first empty slot proves that the key is absent. That holds
// because a finished node is not changed, so no slot is ever cleared.
std::size_t ObjectNode::find(std::string_view key) const noexcept {
  const Member* m = members();
  if (index_capacity == 0) {
    for (std::size_t i = 0; i < size; ++i)
      if (m[i].key.as_string() == key) return i;
    return Value::npos;
  }
  const std::uint32_t* slots = index();
  const std::uint32_t mask = index_capacity - 1;
  std::size_t s = hash_key(key) & mask;
  for (;;) {
    std::uint32_t at = slots[s];
    if (at == 0) return Value::npos;
    if (m[at - 1].key.as_string() == key) return at - 1;
    s = (s + 1) & mask;
  }
}

// Takes over n members whose keys must be distinct strings. Neither path below looks for
// duplicates, and a second member with the same key would be stored but not found.
ObjectNode* ObjectNode::from_unique(Member* src, std::size_t n) {
  std::uint32_t cap = index_capacity_for(n);
  ObjectNode* node = allocate_object(n, cap);
  if (n)
    std::memcpy(static_cast<void*>(node->members()), static_cast<const void*>(src),
                n * sizeof(Member));
  for (std::size_t i = 0; i < n; ++i) {
    // The bytes now belong to the node. The source handles are blanked without dropping a
    // reference, or each reference would be released twice.
    ValueAccess::forget(src[i].key);
    ValueAccess::forget(src[i].value);
  }
  if (cap) {
    // Memory reused from the pool still holds old bytes, which would look like taken slots.
    std::memset(node->index(), 0, cap * sizeof(std::uint32_t));
    for (std::size_t i = 0; i < n; ++i) index_insert(node, i);
  }
  return node;
}

ObjectNode* ObjectNode::from_members(Member* src, std::size_t n) {
  // Duplicates are rare: look for one first, and take the fast path without.
  bool has_duplicates = false;
  // Few members: comparing each key with those before it needs no extra memory.
  if (n > 1 && n <= kIndexThreshold) {
    for (std::size_t i = 1; i < n && !has_duplicates; ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (src[i].key.as_string() == src[j].key.as_string()) {
          has_duplicates = true;
          break;
        }
  } else if (n > kIndexThreshold) {
    // Many members: a temporary table, probed like the node's own index, finds a repeated key
    // without comparing all pairs.
    std::uint32_t cap = index_capacity_for(n);
    std::vector<std::uint32_t> slots(cap, 0);
    const std::uint32_t mask = cap - 1;
    for (std::size_t i = 0; i < n && !has_duplicates; ++i) {
      std::string_view key = src[i].key.as_string();
      std::size_t s = hash_key(key) & mask;
      for (;;) {
        std::uint32_t at = slots[s];
        if (at == 0) {
          slots[s] = static_cast<std::uint32_t>(i + 1);
          break;
        }
        if (src[at - 1].key.as_string() == key) {
          has_duplicates = true;
          break;
        }
        s = (s + 1) & mask;
      }
    }
  }
  if (!has_duplicates) return from_unique(src, n);

  // Rare path: merge duplicates (last value wins, first position kept).
  ObjectBuilder builder(n);
  for (std::size_t i = 0; i < n; ++i) {
    builder.set(src[i].key.as_string(), std::move(src[i].value));
    // Leaves the source members blank on this path as well, as from_unique does on the other.
    src[i].key = Value();
  }
  Value built = builder.build();
  auto* node = static_cast<ObjectNode*>(ValueAccess::node(built));
  // The value built above owns the node's only reference. Without one more, the node would be
  // freed when that value goes out of scope.
  node->refs.fetch_add(1, std::memory_order_relaxed);
  return node;  // `built` drops its reference on return; ours remains
}

namespace {

// Gives up one child reference, and acts only if it was the last. A string has no children and is
// freed at once; a container is queued. The acquire and release ordering makes writes by other
// former owners visible before the memory is reused.
void drop_child(Value& v, std::vector<Node*>& pending) noexcept {
  if (!ValueAccess::on_heap(v)) return;
  Node* n = ValueAccess::node(v);
  if (n->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (n->type == NodeType::String) {
    free_node_memory(n);
  } else {
    pending.push_back(n);
  }
}

// The same for the children of a tree node, which are plain node pointers and not values.
void drop_node(Node* n, std::vector<Node*>& pending) noexcept {
  if (n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) pending.push_back(n);
}

// Releases what the node refers to and then its memory. The order matters, since the children are
// found through that memory.
void free_node(Node* n, std::vector<Node*>& pending) noexcept {
  if (n->type == NodeType::ArrayTree) {
    auto* t = static_cast<ArrayTreeNode*>(n);
    for (std::uint32_t i = 0; i < t->count; ++i) drop_node(t->children()[i], pending);
  } else if (n->type == NodeType::Array) {
    auto* a = static_cast<ArrayNode*>(n);
    Value* items = a->items();
    for (std::size_t i = 0; i < a->size; ++i) drop_child(items[i], pending);
  } else if (n->type == NodeType::Object) {
    auto* o = static_cast<ObjectNode*>(n);
    Member* m = o->members();
    for (std::size_t i = 0; i < o->size; ++i) {
      drop_child(m[i].key, pending);
      drop_child(m[i].value, pending);
    }
  }
  free_node_memory(n);
}

}  // namespace

// Expects a node whose last reference is already gone: its count is not looked at again, while
// each child's count is.
void destroy(Node* node) noexcept {
  // The children's Value destructors never run: drop_child releases their
  // references and queues containers here, so depth costs heap, not stack.
  std::vector<Node*> pending;
  free_node(node, pending);
  while (!pending.empty()) {
    Node* n = pending.back();
    pending.pop_back();
    free_node(n, pending);
  }
}

}  // namespace detail

using detail::ArrayNode;
using detail::Node;
using detail::ObjectNode;
using detail::StringNode;

// ---- handle basics -------------------------------------------------------

Value::Value(std::string_view s) {
  // identical compares the raw bytes of two handles, so bytes that a short string does not use
  // must be zero and not leftovers.
  clear_bits();
  if (s.size() <= kInlineCapacity) {
    if (!s.empty()) std::memcpy(bytes_, s.data(), s.size());
    kind_ = static_cast<std::uint8_t>(Kind::String);
    // For a string kept in the handle, this byte holds the length. No terminator is stored, so NUL
    // bytes inside are kept.
    aux_ = static_cast<std::uint8_t>(s.size());
  } else {
    set_node(StringNode::make(s), Kind::String);
  }
}

// One shared null for lookups that return a reference and find nothing. It lasts as long as the
// program, so the reference does not dangle.
const Value& Value::null_value() noexcept {
  static const Value null;
  return null;
}

// ---- construction --------------------------------------------------------

Value Value::array(std::initializer_list<Value> items) {
  // Elements of an initializer list are const and cannot be moved from, so each is copied, taking
  // a new reference.
  ArrayBuilder b(items.size());
  for (const Value& v : items) b.push(v);
  return b.build();
}

Value Value::array(std::vector<Value> items) {
  Value v;
  // The vector is the function's own copy, so its elements can be moved straight into the nodes.
  v.set_node(detail::make_array(items.data(), items.size()), Kind::Array);
  return v;
}

Value Value::number_array(const double* numbers, std::size_t count) {
  // Skips the temporary vector for short lists. An empty or longer list takes the general path
  // below.
  if (count > 0 && count <= detail::kFlatMax) {  // one flat node, filled in place
    ArrayNode* node = ArrayNode::allocate(count);
    for (std::size_t i = 0; i < count; ++i) node->items()[i] = Value(numbers[i]);
    Value v;
    v.set_node(node, Kind::Array);
    return v;
  }
  std::vector<Value> items(numbers, numbers + count);
  return array(std::move(items));
}

Value Value::object(std::initializer_list<std::pair<std::string_view, Value>> members) {
  // The builder merges repeated keys, which from_unique on its own would not do: a=1, b=2, a=3
  // becomes a=3, b=2.
  ObjectBuilder b(members.size());
  for (const auto& [k, v] : members) b.set(k, v);
  return b.build();
}

Value Value::object(std::vector<Member> members) {
  // Lookups compare keys as strings, so a key of another kind is replaced by a string first.
  // Several of these then count as duplicates, and the last one's value is kept.
  for (Member& m : members)
    if (!m.key.is_string()) m.key = Value("");
  ObjectNode* n = ObjectNode::from_members(members.data(), members.size());
  Value v;
  v.set_node(n, Kind::Object);
  return v;
}

Value ArrayBuilder::build() {
  Value v = Value::array(std::move(items_));
  // A moved-from vector has unspecified contents; clearing it lets the builder start again.
  items_.clear();
  return v;
}

ObjectBuilder& ObjectBuilder::set(std::string_view key, Value v) {
  // Builders fill small objects; a big one is built by the parser's path.
  if (members_.size() <= 4 * detail::kIndexThreshold) {
    // While there are few members, a scan is enough to find an earlier one with this key.
    for (Member& m : members_)
      if (m.key.as_string() == key) {
        m.value = std::move(v);
        return *this;
      }
  } else {
    // The map of positions is filled once, from the members already present, when the builder
    // first outgrows scanning. Members are only appended until build, so stored positions stay
    // right.
    if (positions_.empty())
      for (std::size_t i = 0; i < members_.size(); ++i)
        positions_.emplace(std::string(members_[i].key.as_string()), i);
    auto it = positions_.find(std::string(key));
    if (it != positions_.end()) {
      // The new value goes into the old place, so a repeated key keeps its first position.
      members_[it->second].value = std::move(v);
      return *this;
    }
    positions_.emplace(std::string(key), members_.size());
  }
  members_.push_back(Member{Value(key), std::move(v)});
  return *this;
}

Value ObjectBuilder::build() {
  // No duplicate check is needed, as set has kept the keys distinct. Clearing both containers
  // afterwards leaves an empty builder.
  ObjectNode* n = ObjectNode::from_unique(members_.data(), members_.size());
  members_.clear();
  positions_.clear();
  Value v;
  v.set_node(n, Kind::Object);
  return v;
}

// ---- reading -------------------------------------------------------------

bool Value::is_integer() const noexcept {
  if (!is_number()) return false;
  double d = as_number();
  // The finite test is needed because truncating an infinity returns it unchanged and would make
  // it pass for an integer.
  return std::isfinite(d) && std::trunc(d) == d;
}

std::optional<double> Value::number() const noexcept {
  if (!is_number()) return std::nullopt;
  return as_number();
}

std::optional<std::string_view> Value::string() const noexcept {
  if (!is_string()) return std::nullopt;
  return as_string();
}

// The wrong kind and an index out of range both end at the shared null, so lookups can be chained
// without checks between them.
const Value& Value::operator[](std::size_t index) const noexcept {
  if (!is_array()) return null_value();
  const Node* n = node();
  if (index >= n->size) return null_value();
  std::size_t offset;
  return detail::chunk_of(n, index, offset)->items()[offset];
}

Value::Items Value::items() const noexcept {
  if (!is_array()) return {};
  const Node* n = node();
  return {ItemIterator(n, 0, n->size), ItemIterator(n, n->size, n->size)};
}

// Points p_ at element i_ and chunk_end_ just past the last element in the same leaf, the range
// over which elements lie side by side in memory.
void Value::ItemIterator::seek() noexcept {
  std::size_t offset;
  const ArrayNode* chunk = detail::chunk_of(root_, i_, offset);
  p_ = chunk->items() + offset;
  chunk_end_ = chunk->items() + chunk->size;
}

// The pointer leads into the object's node, so it is valid only while some value still holds that
// node. Null means the key is absent or this is no object.
const Value* Value::find(std::string_view key) const noexcept {
  if (!is_object()) return nullptr;
  auto* o = static_cast<const ObjectNode*>(node());
  std::size_t i = o->find(key);
  return i == npos ? nullptr : &o->members()[i].value;
}

std::size_t Value::index_of(std::string_view key) const noexcept {
  if (!is_object()) return npos;
  return static_cast<const ObjectNode*>(node())->find(key);
}

const Value& Value::operator[](std::string_view key) const noexcept {
  const Value* v = find(key);
  return v ? *v : null_value();
}

// For anything but an object both ends are null, which makes an empty range.
const Member* Value::members_begin() const noexcept {
  if (!is_object()) return nullptr;
  return static_cast<const ObjectNode*>(node())->members();
}

const Member* Value::members_end() const noexcept {
  if (!is_object()) return nullptr;
  auto* o = static_cast<const ObjectNode*>(node());
  return o->members() + o->size;
}

Value::Members Value::members() const noexcept { return {members_begin(), members_end()}; }

// Unlike the lookups above this checks nothing: the value must be an object and the index below
// its size.
const Member& Value::member(std::size_t index) const noexcept { return members_begin()[index]; }

// ---- edits ---------------------------------------------------------------

namespace {

// A fresh object node holding copies (new references) of `src` members,
// with room for `extra` more members appended by the caller.
ObjectNode* copy_object(const ObjectNode* src, std::size_t n_from_src, std::size_t extra) {
  // The index gets its size here but no contents. Callers must call rebuild_index once all keys
  // are in place, or lookups would read raw memory.
  std::size_t n = n_from_src + extra;
  std::uint32_t cap = n > detail::kIndexThreshold ? 16 : 0;
  while (cap && cap < n * 2) cap <<= 1;
  void* mem =
      detail::allocate_bytes(sizeof(ObjectNode) + n * sizeof(Member) + cap * sizeof(std::uint32_t));
  auto* node = new (mem) ObjectNode();
  node->type = detail::NodeType::Object;
  node->size = static_cast<std::uint32_t>(n);
  node->index_capacity = cap;
  Member* m = node->members();
  // Blank members are constructed first so that the assignments here and in the callers have
  // something valid to overwrite. With a null source all of them stay blank for the caller.
  for (std::size_t i = 0; i < n; ++i) new (m + i) Member();
  if (src)
    for (std::size_t i = 0; i < n_from_src; ++i) m[i] = src->members()[i];
  return node;
}

// Fills the index of a finished object without comparing keys, so the caller must have made sure
// that they differ. Small objects have no index, and nothing is done.
void rebuild_index(ObjectNode* node) {
  if (!node->index_capacity) return;
  std::uint32_t* slots = node->index();
  std::memset(slots, 0, node->index_capacity * sizeof(std::uint32_t));
  const std::uint32_t mask = node->index_capacity - 1;
  for (std::size_t i = 0; i < node->size; ++i) {
    std::size_t s = detail::hash_key(node->members()[i].key.as_string()) & mask;
    while (slots[s]) s = (s + 1) & mask;
    slots[s] = static_cast<std::uint32_t>(i + 1);
  }
}

// The value takes over the reference that the new node was created with.
Value wrap(Node* n, Kind k) {
  Value v;
  ValueAccess::set_node(v, n, k);
  return v;
}

const ObjectNode* object_node(const Value& v) {
  return v.is_object() ? static_cast<const ObjectNode*>(ValueAccess::node(v)) : nullptr;
}

}  // namespace

// Replaces the value in place if the key exists and appends a member otherwise. Anything that is
// not an object counts as an empty one, so setting k on the number 3 gives an object holding only
// k.
Value Value::set(std::string_view key, Value v) const {
  const ObjectNode* src = object_node(*this);
  std::size_t n = src ? src->size : 0;
  std::size_t at = src ? src->find(key) : npos;
  if (at != npos) {
    // The same handle is there already, so the object itself is returned and callers see no
    // change.
    if (src->members()[at].value.identical(v)) return *this;
    ObjectNode* node = copy_object(src, n, 0);
    node->members()[at].value = std::move(v);
    rebuild_index(node);
    return wrap(node, Kind::Object);
  }
  ObjectNode* node = copy_object(src, n, 1);
  // The copy has one blank member at position n, which becomes the new one. The index is built
  // only after its key is set.
  node->members()[n].key = Value(key);
  node->members()[n].value = std::move(v);
  rebuild_index(node);
  return wrap(node, Kind::Object);
}

// A missing key returns the same object; a value of another kind becomes an empty object.
Value Value::erase(std::string_view key) const {
  const ObjectNode* src = object_node(*this);
  if (!src) return is_object() ? *this : Value::object();
  std::size_t at = src->find(key);
  if (at == npos) return *this;
  ObjectNode* node = copy_object(nullptr, 0, src->size - 1);
  // i runs over the source and j over the smaller copy; j stays behind by one after the erased
  // member.
  for (std::size_t i = 0, j = 0; i < src->size; ++i)
    if (i != at) node->members()[j++] = src->members()[i];
  rebuild_index(node);
  return wrap(node, Kind::Object);
}

Value Value::rename(std::string_view from, std::string_view to) const {
  const ObjectNode* src = object_node(*this);
  if (!src) return is_object() ? *this : Value::object();
  std::size_t at = src->find(from);
  if (at == npos || from == to) return *this;
  // Another member may already have the new name. It is left out of the copy, which is then one
  // shorter, and the renamed member stays in its own place: renaming a to c in a=1, b=2, c=3 gives
  // c=1, b=2.
  std::size_t clash = src->find(to);
  ObjectNode* node = copy_object(nullptr, 0, src->size - (clash == npos ? 0 : 1));
  for (std::size_t i = 0, j = 0; i < src->size; ++i) {
    if (i == clash) continue;
    node->members()[j] = src->members()[i];
    if (i == at) node->members()[j].key = Value(to);
    ++j;
  }
  rebuild_index(node);
  return wrap(node, Kind::Object);
}

namespace {

// The elements as a list of new references, for edits that reshape an array.
std::vector<Value> elements(const Value& a) {
  // A value that is not an array gives an empty list, so inserting into null makes an array of one
  // element.
  std::vector<Value> out;
  out.reserve(a.size());
  for (const Value& v : a.items()) out.push_back(v);
  return out;
}

// Moves the values out of the list, leaving its slots null.
Value array_from(std::vector<Value>& items) {
  Value v;
  ValueAccess::set_node(v, detail::make_array(items.data(), items.size()), Kind::Array);
  return v;
}

// Path copy: new nodes from the root to the element's chunk, every other
// chunk shared.
Node* set_element(const Node* n, std::size_t i, Value& v, bool in_tree = false) {
  if (n->type == detail::NodeType::Array) {
    auto* src = static_cast<const ArrayNode*>(n);
    // Only the low bits count for a leaf below a tree node. A flat array is reached directly with
    // in_tree false, and its index may go beyond kChunk.
    std::size_t offset = in_tree ? i & (detail::kChunk - 1) : i;
    ArrayNode* copy = ArrayNode::allocate(src->size);
    for (std::size_t k = 0; k < src->size; ++k) copy->items()[k] = src->items()[k];
    copy->items()[offset] = std::move(v);
    return copy;
  }
  auto* src = static_cast<const detail::ArrayTreeNode*>(n);
  std::size_t slot = (i >> (detail::kChunkBits * src->height)) & (detail::kChunk - 1);
  auto* copy = detail::ArrayTreeNode::allocate(src->height, src->count, src->size);
  for (std::uint32_t k = 0; k < src->count; ++k) {
    copy->children()[k] = src->children()[k];
    // A shared child gains an owner, the new node. The child on the path is not counted, because
    // its pointer is replaced by a fresh copy just below.
    if (k != slot) copy->children()[k]->refs.fetch_add(1, std::memory_order_relaxed);
  }
  copy->children()[slot] = set_element(src->children()[slot], i, v, true);
  return copy;
}

// Path copy for several elements: `changes` [first, last) all fall under n,
// whose first element has index `base`.
Node* set_elements_in(const Node* n, std::size_t base, std::pair<std::size_t, Value>* first,
                      std::pair<std::size_t, Value>* last) {
  if (n->type == detail::NodeType::Array) {
    auto* src = static_cast<const ArrayNode*>(n);
    ArrayNode* copy = ArrayNode::allocate(src->size);
    for (std::size_t k = 0; k < src->size; ++k) copy->items()[k] = src->items()[k];
    // Positions in the leaf are counted from the index of its first element; in a flat array that
    // base is 0.
    for (auto* c = first; c != last; ++c) copy->items()[c->first - base] = std::move(c->second);
    return copy;
  }
  auto* src = static_cast<const detail::ArrayTreeNode*>(n);
  const std::size_t span = std::size_t(1) << (detail::kChunkBits * src->height);  // per child
  auto* copy = detail::ArrayTreeNode::allocate(src->height, src->count, src->size);
  // c walks through the changes along with the children, so the changes must be in ascending order
  // of index.
  auto* c = first;
  for (std::uint32_t k = 0; k < src->count; ++k) {
    // Child k covers the indices from base + k * span up to this bound, and the inner loop
    // collects the changes that lie below it.
    const std::size_t end = base + (k + 1) * span;
    auto* stop = c;
    while (stop != last && stop->first < end) ++stop;
    // No change falls under this child, so it is shared whole with one more reference.
    if (stop == c) {
      copy->children()[k] = src->children()[k];
      copy->children()[k]->refs.fetch_add(1, std::memory_order_relaxed);
    } else {
      copy->children()[k] = set_elements_in(src->children()[k], base + k * span, c, stop);
    }
    c = stop;
  }
  return copy;
}

}  // namespace

// Applies many changes with a single copy of each node they touch, where repeated calls to set
// would copy the path each time. The changes must be given in ascending order of index.
Value Value::set_elements(std::vector<std::pair<std::size_t, Value>> changes) const {
  if (!is_array()) return Value::array();
  // Only real changes within the array; an unchanged element keeps the node.
  std::size_t kept = 0;
  // Packs the useful changes to the front. The write position cannot overtake the read position,
  // so no entry is overwritten before it has been looked at.
  for (auto& c : changes)
    if (c.first < size() && !(*this)[c.first].identical(c.second)) changes[kept++] = std::move(c);
  changes.resize(kept);
  if (changes.empty()) return *this;
  return wrap(set_elements_in(node(), 0, changes.data(), changes.data() + changes.size()),
              Kind::Array);
}

// Indices below the length replace, the length itself appends, and anything beyond is ignored. For
// a value that is no array the length counts as 0, so index 0 makes an array of one and a larger
// index an empty array.
Value Value::set(std::size_t index, Value v) const {
  std::size_t n = is_array() ? size() : 0;
  if (index > n) return is_array() ? *this : Value::array();
  if (index == n) return insert(index, std::move(v));
  if ((*this)[index].identical(v)) return *this;
  return wrap(set_element(node(), index, v), Kind::Array);
}

Value Value::insert(std::size_t index, Value v) const {
  // Every later element shifts and with it the borders of the leaves, so the array is rebuilt from
  // a full list and not by copying a path. The elements themselves are still shared.
  std::vector<Value> items = elements(*this);
  if (index > items.size()) index = items.size();
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(v));
  return array_from(items);
}

Value Value::erase(std::size_t index) const { return erase_range(index, index + 1); }

Value Value::erase_range(std::size_t first, std::size_t last) const {
  if (!is_array()) return Value::array();
  std::size_t n = size();
  // Clamping the end first means that a range wholly past the end is seen as empty and returns the
  // same array.
  if (last > n) last = n;
  if (first >= last) return *this;
  std::vector<Value> items = elements(*this);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(first),
              items.begin() + static_cast<std::ptrdiff_t>(last));
  return array_from(items);
}

// ---- deep paths ----------------------------------------------------------

namespace {

// Follows the path without copying, and stops with null at the first step that is missing or does
// not suit the container's kind. An empty path gives the root itself.
const Value* get_path(const Value& root, const PathKey* p, std::size_t n) noexcept {
  const Value* cur = &root;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i].is_key()) {
      cur = cur->find(p[i].key());
      if (!cur) return nullptr;
    } else {
      if (!cur->is_array() || p[i].index() >= cur->size()) return nullptr;
      cur = &(*cur)[p[i].index()];
    }
  }
  return cur;
}

// Depth is the path's length, which callers keep short.
Value update_path(const Value& cur, const PathKey* p, std::size_t n,
                  const std::function<Value(const Value&)>& fn) {
  // The whole path is used up, so this is the value to change.
  if (n == 0) return fn(cur);
  const PathKey& k = p[0];
  if (k.is_key()) {
    const Value* child = cur.find(k.key());
    // A missing key is passed down as null, and the deeper steps then turn that null into the
    // containers they need.
    Value updated = update_path(child ? *child : Value::null_value(), p + 1, n - 1, fn);
    // Nothing changed below, so this level keeps its node, and so do all those above it. A missing
    // key is added even if the result is null.
    if (child && child->identical(updated)) return cur;
    return cur.set(k.key(), std::move(updated));
  }
  std::size_t size = cur.is_array() ? cur.size() : 0;
  // An index past the end is refused before the function is called. An index equal to the size
  // goes on with null and appends.
  if (k.index() > size) return cur;
  const Value& child = k.index() < size ? cur[k.index()] : Value::null_value();
  Value updated = update_path(child, p + 1, n - 1, fn);
  if (k.index() < size && child.identical(updated)) return cur;
  return cur.set(k.index(), std::move(updated));
}

Value erase_path(const Value& cur, const PathKey* p, std::size_t n) {
  // Needs at least one step, which the callers ensure. The last step does the erasing, and only if
  // its target exists, because a plain erase on a value of another kind would replace it with an
  // empty container.
  if (n == 1) {
    if (p[0].is_key())
      return cur.is_object() && cur.contains(p[0].key()) ? cur.erase(p[0].key()) : cur;
    return cur.is_array() && p[0].index() < cur.size() ? cur.erase(p[0].index()) : cur;
  }
  const Value* child = get_path(cur, p, 1);
  // A path that leads nowhere erases nothing and, unlike update_path, creates nothing.
  if (!child) return cur;
  Value updated = erase_path(*child, p + 1, n - 1);
  if (updated.identical(*child)) return cur;
  return p[0].is_key() ? cur.set(p[0].key(), std::move(updated))
                       : cur.set(p[0].index(), std::move(updated));
}

}  // namespace

const Value* Value::get_in(const Path& path) const noexcept {
  return get_path(*this, path.data(), path.size());
}

const Value* Value::get_in(std::initializer_list<PathKey> path) const noexcept {
  return get_path(*this, path.begin(), path.size());
}

Value Value::set_in(const Path& path, Value v) const {
  // A set is an update whose function ignores the current value; an empty path therefore returns v
  // itself.
  return update_path(*this, path.data(), path.size(), [&](const Value&) { return v; });
}

Value Value::set_in(std::initializer_list<PathKey> path, Value v) const {
  return update_path(*this, path.begin(), path.size(), [&](const Value&) { return v; });
}

Value Value::update_in(const Path& path, const std::function<Value(const Value&)>& fn) const {
  return update_path(*this, path.data(), path.size(), fn);
}

Value Value::update_in(std::initializer_list<PathKey> path,
                       const std::function<Value(const Value&)>& fn) const {
  return update_path(*this, path.begin(), path.size(), fn);
}

Value Value::erase_in(const Path& path) const {
  // An empty path names the root, and erasing that leaves null.
  if (path.empty()) return Value();
  return erase_path(*this, path.data(), path.size());
}

Value Value::erase_in(std::initializer_list<PathKey> path) const {
  if (path.size() == 0) return Value();
  return erase_path(*this, path.begin(), path.size());
}

// ---- identity and equality ----------------------------------------------

bool Value::identical(const Value& other) const noexcept {
  // Compares the handles' bytes: the same node for values on the heap, the same contents for those
  // kept inside. Equal strings in separate nodes are therefore not identical, while two NaNs with
  // the same bits are.
  return std::memcmp(this, &other, sizeof(Value)) == 0;
}

namespace {

// The element pairs of two arrays of one length to compare. Arrays of one
// length have trees of one shape, so a chunk or subtree the two share (an
// edited copy shares all but the path to its change) is skipped whole.
void push_element_pairs(const Node* a, const Node* b,
                        std::vector<std::pair<const Value*, const Value*>>& work) {
  // The same node on both sides need not be compared. NaN inside such a shared node is thus not
  // looked at.
  if (a == b) return;
  if (a->type == detail::NodeType::ArrayTree && b->type == detail::NodeType::ArrayTree) {
    auto* ta = static_cast<const detail::ArrayTreeNode*>(a);
    auto* tb = static_cast<const detail::ArrayTreeNode*>(b);
    if (ta->height == tb->height && ta->count == tb->count) {
      for (std::uint32_t k = 0; k < ta->count; ++k)
        push_element_pairs(ta->children()[k], tb->children()[k], work);
      return;
    }
  }
  if (a->type == detail::NodeType::Array && b->type == detail::NodeType::Array &&
      a->size == b->size) {
    auto* xa = static_cast<const ArrayNode*>(a)->items();
    auto* xb = static_cast<const ArrayNode*>(b)->items();
    for (std::uint32_t i = 0; i < a->size; ++i) work.emplace_back(xa + i, xb + i);
    return;
  }
  // Shapes that differ (not built here): element by element.
  Value va, vb;
  // These two handles borrow the nodes without taking a reference, so both must be blanked at the
  // end, or their destructors would release references they do not own.
  ValueAccess::set_node(va, const_cast<Node*>(a), Kind::Array);
  ValueAccess::set_node(vb, const_cast<Node*>(b), Kind::Array);
  auto ia = va.items().begin(), ib = vb.items().begin();
  // The pointers lead to elements in the nodes, not into the temporary handles, so they outlive
  // this function.
  for (std::size_t i = 0; i < va.size(); ++i, ++ia, ++ib) work.emplace_back(&*ia, &*ib);
  ValueAccess::forget(va);
  ValueAccess::forget(vb);
}

}  // namespace

// Differences end the comparison at once, and equal pairs just leave the list, so an emptied list
// means equal. Order of work does not matter to the result.
bool operator==(const Value& a, const Value& b) noexcept {
  // An explicit work list: documents can be deeper than the stack allows.
  std::vector<std::pair<const Value*, const Value*>> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x->identical(*y) && !x->is_number()) continue;  // NaN is not equal to itself
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case Kind::Null:
        break;
      case Kind::Bool:
        if (x->as_bool() != y->as_bool()) return false;
        break;
      case Kind::Number:
        if (!(x->as_number() == y->as_number())) return false;
        break;
      case Kind::String:
        if (x->as_string() != y->as_string()) return false;
        break;
      case Kind::Array: {
        if (x->size() != y->size()) return false;
        push_element_pairs(ValueAccess::node(*x), ValueAccess::node(*y), work);
        break;
      }
      case Kind::Object: {
        if (x->size() != y->size()) return false;
        // Sizes match and keys within an object are distinct, so finding each key of x in y is
        // enough; y cannot have one left over.
        for (const Member& m : x->members()) {
          const Value* other = y->find(m.name());
          if (!other) return false;
          work.emplace_back(&m.value, other);
        }
        break;
      }
    }
  }
  return true;
}

std::string Value::dump(int indent) const {
  WriteOptions o;
  o.indent = indent;
  return write(*this, o);
}

}  // namespace qm::json
