// JSON text exactly as JavaScript's JSON.stringify writes it. Agents and
// files compare texts, so every byte matters: number forms, escapes, spacing.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/json/node.h"
#include "engine/json/utf8.h"

namespace qm::json {

namespace {

// Appends through a cursor into the string's own buffer: one capacity check
// per token, and no call into the library per character (the WebAssembly
// build's standard library is not inlined into the engine).
class Sink {
 public:
  explicit Sink(std::string& s) : s_(s), len_(s.size()) {
    if (s_.capacity() > s_.size()) s_.resize(s_.capacity());
    p_ = s_.data();
  }
  ~Sink() { s_.resize(len_); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  void push_back(char c) {
    room(1);
    p_[len_++] = c;
  }
  Sink& operator+=(char c) {
    push_back(c);
    return *this;
  }
  Sink& operator+=(const char* z) {
    append(z, std::strlen(z));
    return *this;
  }
  void append(const char* p, std::size_t n) {
    room(n);
    std::memcpy(p_ + len_, p, n);
    len_ += n;
  }
  void append(const char* b, const char* e) { append(b, static_cast<std::size_t>(e - b)); }
  void append(std::size_t n, char c) {
    room(n);
    std::memset(p_ + len_, c, n);
    len_ += n;
  }

 private:
  void room(std::size_t n) {
    if (s_.size() - len_ < n) {
      s_.resize(std::max(s_.size() * 2, len_ + n + 4096));
      p_ = s_.data();
    }
  }
  std::string& s_;
  char* p_;
  std::size_t len_;
};

}  // namespace

namespace {

// Lays out k significant digits whose first digit has weight 10^exp10 by the
// ECMAScript Number::toString rules.
template <class Out>
void layout_digits(Out& out, const char* digits, int k, int exp10) {
  char buf[16];
  int n = exp10 + 1;  // position of the decimal point relative to the digits
  if (k <= n && n <= 21) {
    out.append(digits, static_cast<std::size_t>(k));
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits + n, static_cast<std::size_t>(k - n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits, static_cast<std::size_t>(k));
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(k - 1));
    }
    out += 'e';
    int e = n - 1;
    out += e < 0 ? '-' : '+';
    auto er = std::to_chars(buf, buf + sizeof buf, e < 0 ? -e : e);
    out.append(buf, er.ptr);
  }
}

}  // namespace

template <class Out>
void number_to(Out& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  if (d == 0) {  // both zeros
    out += '0';
    return;
  }
  char buf[40];
  if (std::fabs(d) < 1e15 && std::trunc(d) == d) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(d));
    out.append(buf, r.ptr);
    return;
  }
  if (d < 0) {
    out += '-';
    d = -d;
  }
  char digits[24];
  int exp10 = 0;
  int k = detail::shortest_digits(d, digits, exp10);
  layout_digits(out, digits, k, exp10);
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// 1 where the byte can be copied as it is.
struct PlainTable {
  bool plain[256];
  constexpr PlainTable() : plain() {
    for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
  }
};
constexpr PlainTable kPlain;

template <class Out>
void write_escape_u(Out& out, std::uint32_t unit) {
  char e[6] = {
      '\\',           'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15],
      kHex[unit & 15]};
  out.append(e, 6);
}

}  // namespace

namespace {

// A number read from text keeps its digits when they are already the
// shortest form, so writing it back needs no conversion.
template <class Out>
void write_value_number(Out& out, const Value& v) {
  std::uint64_t mantissa;
  int exp10;
  if (!ValueAccess::number_digits(v, mantissa, exp10)) {
    number_to(out, v.as_number());
    return;
  }
  if (v.as_number() < 0) out += '-';
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, mantissa);
  int k = static_cast<int>(r.ptr - digits);
  if (exp10 >= 0 && exp10 + k <= 21) {  // an integer
    out.append(digits, r.ptr);
    out.append(static_cast<std::size_t>(exp10), '0');
    return;
  }
  layout_digits(out, digits, k, exp10 + k - 1);
}

}  // namespace

template <class Out>
void string_to(Out& out, std::string_view s) {
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const auto* start = p;
    while (p < end && kPlain.plain[*p]) ++p;
    if (p > start)
      out.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
    if (p >= end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          write_escape_u(out, c);
          break;
      }
      ++p;
      continue;
    }
    utf8::Decoded d = utf8::decode(p, end);
    switch (d.kind) {
      case utf8::Seq::Valid:
        out.append(reinterpret_cast<const char*>(p), d.length);
        break;
      case utf8::Seq::Surrogate:  // a lone surrogate: well-formed JSON.stringify escapes it
        write_escape_u(out, d.code_point);
        break;
      case utf8::Seq::Invalid:
        out += "\xEF\xBF\xBD";
        break;
    }
    p += d.length;
  }
  out += '"';
}

namespace {

struct Frame {
  bool object;
  std::size_t next = 0;
  std::size_t count = 0;
  Value::ItemIterator item;           // arrays
  const Member* member = nullptr;     // objects in their own order
  std::vector<const Member*> sorted;  // objects with sort_keys
};

template <class Out>
void newline(Out& out, int indent, std::size_t depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(indent) * depth, ' ');
}

}  // namespace

template <class Out>
void value_to(Out& out, const Value& root, const WriteOptions& options) {
  const int indent = options.indent < 0 ? 0 : (options.indent > 10 ? 10 : options.indent);
  // Explicit stack: a document may be nested deeper than the call stack allows.
  std::vector<Frame> stack;
  const Value* v = &root;
  for (;;) {
    // Write v (scalars completely; containers open a frame).
    if (v) {
      switch (v->kind()) {
        case Kind::Null:
          out += "null";
          break;
        case Kind::Bool:
          out += v->as_bool() ? "true" : "false";
          break;
        case Kind::Number:
          write_value_number(out, *v);
          break;
        case Kind::String:
          string_to(out, v->as_string());
          break;
        case Kind::Array:
        case Kind::Object:
          if (v->empty()) {
            out += v->is_array() ? "[]" : "{}";
          } else {
            out += v->is_array() ? '[' : '{';
            stack.emplace_back();
            Frame& f = stack.back();
            f.object = v->is_object();
            f.count = v->size();
            if (!f.object) {
              f.item = v->items().begin();
            } else if (options.sort_keys) {
              for (const Member& m : v->members()) f.sorted.push_back(&m);
              std::sort(f.sorted.begin(), f.sorted.end(),
                        [](const Member* a, const Member* b) { return a->name() < b->name(); });
            } else {
              f.member = v->members_begin();
            }
          }
          break;
      }
      v = nullptr;
    }
    if (stack.empty()) break;
    Frame& top = stack.back();
    const std::size_t depth = stack.size();
    if (top.next == top.count) {
      if (indent) newline(out, indent, depth - 1);
      out += top.object ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (top.next > 0) out += ',';
    if (indent) newline(out, indent, depth);
    if (!top.object) {
      v = &*top.item;
      ++top.item;
    } else {
      const Member& m = top.sorted.empty() ? top.member[top.next] : *top.sorted[top.next];
      string_to(out, m.name());
      out += ':';
      if (indent) out += ' ';
      v = &m.value;
    }
    ++top.next;
  }
}

// One token goes straight into the string: a Sink's set-up touches all of the string's spare
// capacity, which for callers writing many tokens into one growing text (the native agent
// server walks its own trees) would cost more than the token itself.
void write_number(std::string& out, double d) { number_to(out, d); }

void write_string(std::string& out, std::string_view s) { string_to(out, s); }

void write_to(std::string& out, const Value& root, const WriteOptions& options) {
  Sink sink(out);
  value_to(sink, root, options);
}

std::string write(const Value& value, const WriteOptions& options) {
  std::string out;
  write_to(out, value, options);
  return out;
}

}  // namespace qm::json
