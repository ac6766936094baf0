// Strict JSON reader (RFC 8259, what JSON.parse accepts). One pass over the
// text with an explicit stack, so nesting depth costs heap, not call stack.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/json/node.h"
#include "engine/json/utf8.h"

namespace qm::json {
namespace detail {

namespace {

// Turns JSON text into a Value tree, or into one error with its offset, line and column. parse()
// builds a ParserImpl for the call, and run() drives parse_document, whose lexing helpers advance
// the shared cursor p_. Open containers are Frames, and their finished children wait together on
// one MemberStack until close() makes a node from the topmost slice. Helpers record trouble
// through fail(), which keeps the first report, and return false so that parsing stops. run() then
// converts that report into a ParseError.
struct StringTable {
  bool plain[256];  // copied as is inside a string
  constexpr StringTable() : plain() {
    // The quote, the backslash, control characters and bytes from 0x80 up stay false, so the
    // scanning loops in parse_string stop there. 0x7F counts as plain, since JSON allows it
    // unescaped.
    for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
  }
};
constexpr StringTable kString;

// The index is the exponent. 1e22 is the last power of ten a double holds exactly, so the table
// cannot grow without breaking the fast path in parse_number.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Raw storage for values under construction: relocated, never copied.
class MemberStack {
 public:
  ~MemberStack() {
    for (std::size_t i = 0; i < size_; ++i) data_[i].~Member();
    std::free(data_);
  }
  std::size_t size() const { return size_; }
  Member& back() { return data_[size_ - 1]; }
  Member* at(std::size_t i) { return data_ + i; }
  void push(Value key, Value value) {
    if (size_ == cap_) grow();
    // The slot is raw malloc memory, so the member has to be constructed in place; assigning would
    // treat garbage bytes as a live Value.
    new (data_ + size_) Member{std::move(key), std::move(value)};
    ++size_;
  }
  // Forgets [base, size) after their contents were relocated elsewhere.
  void drop_relocated(std::size_t base) { size_ = base; }

 private:
  void grow() {
    std::size_t cap = cap_ ? cap_ * 2 : 256;
    // Allocation comes before any change to the fields, so a throw leaves the old block intact for
    // the destructor.
    auto* d = static_cast<Member*>(std::malloc(cap * sizeof(Member)));
    if (!d) throw std::bad_alloc();
    if (size_)
      std::memcpy(static_cast<void*>(d), static_cast<const void*>(data_), size_ * sizeof(Member));
    // The old members are freed without running destructors, because their bytes now live in the
    // new block and destroying both would release the contents twice. This holds only while Member
    // can be moved by copying its bytes.
    std::free(data_);
    data_ = d;
    cap_ = cap;
  }
  Member* data_ = nullptr;
  std::size_t size_ = 0, cap_ = 0;
};

}  // namespace

// One object reads one text: the cursor and the error state are never reset, so run() is meant to
// be called once.
class ParserImpl {
 public:
  ParserImpl(std::string_view text, const ParseOptions& options)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        max_depth_(options.max_depth) {}

  ParseResult run() {
    ParseResult result;
    if (static_cast<std::size_t>(end_ - begin_) >= 0xFFFFFFF0u) {
      fail(begin_, "Input is too large");
    } else {
      // A byte order mark is not JSON, but every text decoder drops it.
      if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
      parse_document(result.value);
    }
    if (failed_) {
      // The root may already be filled when an error comes, as in "[1] x", so it is replaced with
      // null and a failed result carries no partial tree.
      result.value = Value();
      result.error = make_error();
    }
    return result;
  }

 private:
  // An open container. base is the stack size when it was opened, so its children are the members
  // from base to the top.
  struct Frame {
    bool object;
    std::size_t base;
  };

  // ---- errors ----
  void fail(const char* at, std::string message) {
    // The first error wins, so a later report cannot hide the place where the text first went
    // wrong.
    if (failed_) return;
    failed_ = true;
    error_at_ = at;
    message_ = std::move(message);
  }

  // Names the character for a message: 'x' when printable, U+0009 for a tab, U+00E9 for a valid é,
  // and a raw byte such as 0xFF when the bytes are not UTF-8. This keeps unprintable and broken
  // bytes out of the message.
  static std::string describe(const char* at, const char* end) {
    if (at >= end) return "end of input";
    unsigned char c = static_cast<unsigned char>(*at);
    if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
    char buf[16];
    std::uint32_t cp = c;
    if (c >= 0x80) {
      utf8::Decoded d = utf8::decode(reinterpret_cast<const unsigned char*>(at),
                                     reinterpret_cast<const unsigned char*>(end));
      if (d.kind != utf8::Seq::Valid) return "byte 0x" + hex(c, 2);
      cp = d.code_point;
    }
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
  }

  static std::string hex(unsigned v, int width) {
    static const char* digits = "0123456789ABCDEF";
    std::string s(static_cast<std::size_t>(width), '0');
    // Fills from the right, four bits a step: 0xC3 with width 2 writes 3, then C. Higher digits
    // that do not fit the width are dropped.
    for (int i = width - 1; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = digits[v & 15];
    return s;
  }

  ParseError make_error() const {
    ParseError e;
    e.offset = static_cast<std::size_t>(error_at_ - begin_);
    std::size_t line = 1, column = 1;
    // Rescans from the start, so parsing itself need not track lines. Continuation bytes are
    // skipped, which makes columns count code points: in ["é" x the x is at offset 6 and column 6,
    // since é takes two bytes. A lone carriage return does not start a new line.
    for (const char* q = begin_; q < error_at_; ++q) {
      unsigned char c = static_cast<unsigned char>(*q);
      if (c == '\n') {
        ++line;
        column = 1;
      } else if ((c & 0xC0) != 0x80) {
        ++column;
      }
    }
    e.line = line;
    e.column = column;
    e.message =
        message_ + " at line " + std::to_string(line) + ", column " + std::to_string(column);
    return e;
  }

  // Picks a specific message for common non-JSON input and falls back to naming the character. It
  // only records the error; callers still have to stop.
  void unexpected(const char* at) {
    if (at >= end_) {
      fail(at, "Unexpected end of JSON input");
      return;
    }
    char c = *at;
    if (c == '/') return fail(at, "Comments are not allowed in JSON");
    if (c == '\'') return fail(at, "Strings must use double quotes");
    if (c == 'N' && starts_with(at, "NaN")) return fail(at, "NaN is not a JSON value");
    if (c == 'I' && starts_with(at, "Infinity")) return fail(at, "Infinity is not a JSON value");
    fail(at, "Unexpected character " + describe(at, end_));
  }

  bool starts_with(const char* at, std::string_view word) const {
    // The length test must come first, as it keeps memcmp from reading past end_ when the text
    // stops mid-word.
    return static_cast<std::size_t>(end_ - at) >= word.size() &&
           std::memcmp(at, word.data(), word.size()) == 0;
  }

  // ---- lexing ----
  void skip_ws() {
    // Only these four characters are JSON whitespace; others, such as a form feed, are left for
    // the caller to reject.
    while (p_ < end_) {
      char c = *p_;
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
        ++p_;
      else
        break;
    }
  }

  // The caller has already seen t, f or n. What follows the word is not checked here: in "truex"
  // the x is rejected by whoever reads next.
  bool parse_literal(Value& out) {
    switch (*p_) {
      case 't':
        if (starts_with(p_, "true")) {
          p_ += 4;
          out = Value(true);
          return true;
        }
        break;
      case 'f':
        if (starts_with(p_, "false")) {
          p_ += 5;
          out = Value(false);
          return true;
        }
        break;
      case 'n':
        if (starts_with(p_, "null")) {
          p_ += 4;
          out = Value();
          return true;
        }
        break;
    }
    // Point at the first character that breaks the word.
    std::string_view word = *p_ == 't' ? "true" : *p_ == 'f' ? "false" : "null";
    // For "nul]" this stops at the bracket, and for "tru" at the end of input, which gives the
    // message about unexpected end.
    const char* q = p_;
    std::size_t i = 0;
    while (q < end_ && i < word.size() && *q == word[i]) ++q, ++i;
    unexpected(q);
    return false;
  }

  // Expects p_ on a minus sign or a digit. It checks the grammar while collecting the value as
  // mantissa * 10^exp10, then takes the cheapest conversion that is still exact.
  bool parse_number(Value& out) {
    const char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
      negative = true;
      ++p_;
      if (p_ < end_ && *p_ == 'I' && starts_with(p_, "Infinity")) {
        fail(start, "Infinity is not a JSON value");
        return false;
      }
    }
    if (p_ >= end_) {
      fail(p_, "Unexpected end of JSON input");
      return false;
    }
    std::uint64_t mantissa = 0;
    int digits = 0;         // significant digits in mantissa
    bool overflow = false;  // more digits than fit: take the exact slow path
    int exp10 = 0;
    if (*p_ == '0') {
      ++p_;
      if (p_ < end_ && is_digit(*p_)) {
        fail(start, "Numbers cannot have leading zeros");
        return false;
      }
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && is_digit(*p_)) {
        // Nineteen digits always fit in 64 bits, twenty may not. Further digits are only checked
        // for syntax here, and slow_number rereads them from the text.
        if (digits < 19) {
          mantissa = mantissa * 10 + static_cast<unsigned>(*p_ - '0');
          ++digits;
        } else {
          overflow = true;
        }
        ++p_;
      }
    } else {
      fail(p_, "No digit after the minus sign");
      return false;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ >= end_ || !is_digit(*p_)) {
        if (p_ >= end_)
          fail(p_, "Unexpected end of JSON input");
        else
          fail(p_, "Expected a digit after the decimal point");
        return false;
      }
      while (p_ < end_ && is_digit(*p_)) {
        if (digits < 19) {
          // Leading zeros move the exponent but use up none of the 19 digits: 0.0025 becomes
          // mantissa 25 with exp10 -4.
          if (mantissa != 0 || *p_ != '0') {
            mantissa = mantissa * 10 + static_cast<unsigned>(*p_ - '0');
            ++digits;
          }
          --exp10;
        } else {
          overflow = true;
        }
        ++p_;
      }
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      bool eneg = false;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) eneg = *p_++ == '-';
      if (p_ >= end_ || !is_digit(*p_)) {
        if (p_ >= end_)
          fail(p_, "Unexpected end of JSON input");
        else
          fail(p_, "Expected a digit in the exponent");
        return false;
      }
      int e = 0;
      while (p_ < end_ && is_digit(*p_)) {
        // Stops growing before int can overflow, yet the loop still consumes each digit. 1e9999999
        // ends with e at 999999, far beyond the range of a double.
        if (e < 100000) e = e * 10 + (*p_ - '0');
        ++p_;
      }
      exp10 += eneg ? -e : e;
    }
    double d;
    if (!overflow && mantissa <= (1ull << 53) && exp10 >= -22 && exp10 <= 22) {
      // Both operands are exact doubles, so one rounding gives the correctly
      // rounded result.
      d = static_cast<double>(mantissa);
      // Negative exponents divide because 0.1 and its powers are not exact: 12.5 is 125 / 10, not
      // 125 * 0.1.
      d = exp10 < 0 ? d / kPow10[-exp10] : d * kPow10[exp10];
      if (negative) d = -d;
      // Zero must skip this block, since the loop below would never end on it. Otherwise trailing
      // zeros move into the exponent, so 1500 becomes 15 with exponent 2 and 1.50 becomes 15 with
      // exponent -1.
      if (mantissa != 0) {
        while (mantissa % 10 == 0) {
          mantissa /= 10;
          ++exp10;
        }
        if (ValueAccess::can_keep_digits(mantissa, exp10)) {
          out = ValueAccess::number_with_digits(d, mantissa, exp10);
          return true;
        }
      }
    } else if (!overflow && detail::decimal_to_double(mantissa, exp10, d)) {
      // Up to 19 digits (full-precision coordinates have 16 or 17): exact in
      // integers, without the C library.
      if (negative) d = -d;
    } else {
      d = slow_number(start, p_);
    }
    // Also reached from the fast path, for zero and for digits that can_keep_digits turns down.
    // Negating d rather than the mantissa is what preserves -0.
    out = Value(d);
    return true;
  }

  static double slow_number(const char* s, const char* e) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L && !defined(_LIBCPP_VERSION)
    double d = 0;
    auto r = std::from_chars(s, e, d);
    if (r.ec == std::errc::result_out_of_range) {
      // from_chars leaves d alone on overflow; JSON.parse gives ±Infinity or ±0.
      return strtod_copy(s, e);
    }
    return d;
#else
    return strtod_copy(s, e);
#endif
  }

  // The engine never changes the C locale, so strtod reads '.' decimals.
  static double strtod_copy(const char* s, const char* e) {
    // strtod needs a terminating NUL, which a slice of the input does not have. The grammar was
    // checked already, so the end pointer is not needed.
    std::string copy(s, e);
    return std::strtod(copy.c_str(), nullptr);
  }

  // p_ is just past the opening quote.
  bool parse_string(Value& out) {
    // The first scan handles strings without escapes or non-ASCII bytes, which are taken straight
    // from the input without going through scratch_.
    const char* start = p_;
    while (p_ < end_ && kString.plain[static_cast<unsigned char>(*p_)]) ++p_;
    if (p_ < end_ && *p_ == '"') {
      out = Value(std::string_view(start, static_cast<std::size_t>(p_ - start)));
      ++p_;
      return true;
    }
    // Something needs decoding, so the clean prefix moves to scratch_ and the rest is appended to
    // it. assign also discards what the previous string left there.
    scratch_.assign(start, p_);
    while (p_ < end_) {
      unsigned char c = static_cast<unsigned char>(*p_);
      if (kString.plain[c]) {
        const char* run = p_;
        while (p_ < end_ && kString.plain[static_cast<unsigned char>(*p_)]) ++p_;
        scratch_.append(run, p_);
        continue;
      }
      if (c == '"') {
        ++p_;
        out = Value(std::string_view(scratch_));
        return true;
      }
      if (c == '\\') {
        if (!parse_escape()) return false;
        continue;
      }
      if (c < 0x20) {
        fail(p_, "Unescaped control character " + describe(p_, end_) + " in string");
        return false;
      }
      // Only bytes from 0x80 up get this far, as the tests above took the rest.
      utf8::Decoded d = utf8::decode(reinterpret_cast<const unsigned char*>(p_),
                                     reinterpret_cast<const unsigned char*>(end_));
      if (d.kind == utf8::Seq::Valid) {
        scratch_.append(p_, d.length);
        p_ += d.length;
      } else {
        // Not UTF-8: replaced the way a browser's decoder would read the file.
        scratch_ += "\xEF\xBF\xBD";
        p_ += d.kind == utf8::Seq::Surrogate ? 1 : d.length;
      }
    }
    fail(end_, "Unterminated string");
    return false;
  }

  bool read_hex4(const char* at, std::uint32_t& unit) {
    // The length is checked before the digits, so the loop can index four characters freely. p_ is
    // not moved; the caller skips the digits once they are accepted.
    if (end_ - at < 4) {
      fail(end_, "Unexpected end of JSON input");
      return false;
    }
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      char c = at[i];
      // Each digit shifts the earlier ones up four bits: 00e9 goes 0, 0, 0xE, 0xE9.
      unit <<= 4;
      if (c >= '0' && c <= '9')
        unit |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        unit |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        unit |= static_cast<std::uint32_t>(c - 'A' + 10);
      else {
        fail(at + i, "Invalid Unicode escape sequence in string");
        return false;
      }
    }
    return true;
  }

  bool parse_escape() {
    // p_ is on the backslash. Its position is kept so that an invalid escape is reported at its
    // start, after p_ has moved on.
    const char* at = p_;
    ++p_;
    if (p_ >= end_) {
      fail(p_, "Unexpected end of JSON input");
      return false;
    }
    char c = *p_++;
    switch (c) {
      case '"':
        scratch_ += '"';
        return true;
      case '\\':
        scratch_ += '\\';
        return true;
      case '/':
        scratch_ += '/';
        return true;
      case 'b':
        scratch_ += '\b';
        return true;
      case 'f':
        scratch_ += '\f';
        return true;
      case 'n':
        scratch_ += '\n';
        return true;
      case 'r':
        scratch_ += '\r';
        return true;
      case 't':
        scratch_ += '\t';
        return true;
      case 'u': {
        std::uint32_t unit;
        if (!read_hex4(p_, unit)) return false;
        p_ += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
          std::uint32_t low;
          const char* save = p_;
          bool failed_before = failed_;
          if (read_hex4(p_ + 2, low)) {
            if (low >= 0xDC00 && low <= 0xDFFF) {
              p_ += 6;
              utf8::encode(scratch_, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
              return true;
            }
          } else if (!failed_before) {
            return false;
          }
          // The second escape was not a low surrogate, so it is left unread and the main loop
          // decodes it on its own.
          p_ = save;
        }
        // A lone surrogate stays a lone surrogate, as in JavaScript.
        utf8::encode(scratch_, unit);
        return true;
      }
      default:
        if (c >= 0x20 && c < 0x7F)
          fail(at, std::string("Invalid escape sequence '\\") + c + "' in string");
        else
          fail(at, "Invalid escape sequence in string");
        return false;
    }
  }

  // ---- structure ----
  void parse_document(Value& root) {
    // The outer loop reads a value or opens a container; the inner loop attaches a finished value
    // and closes containers for as long as their ends follow.
    std::vector<Frame> frames;
    MemberStack stack;
    Value v;
    for (;;) {
      // Parse one value into v, or open a container.
      skip_ws();
      if (p_ >= end_) return unexpected(p_);
      char c = *p_;
      bool have_value = true;
      if (c == '{' || c == '[') {
        // Tested before the push, so a limit of 1 accepts [1] and refuses [[1]], and a limit of 0
        // refuses every container.
        if (frames.size() >= max_depth_) {
          return fail(p_, "Nesting deeper than " + std::to_string(max_depth_) + " levels");
        }
        bool object = c == '{';
        ++p_;
        frames.push_back(Frame{object, stack.size()});
        skip_ws();
        // Empty containers finish here and attach like any scalar. A closing bracket met later in
        // a value position is therefore an error.
        if (p_ < end_ && *p_ == (object ? '}' : ']')) {
          ++p_;
          frames.pop_back();
          v = object ? Value::object() : Value::array();
        } else if (object) {
          if (!parse_key(stack)) return;
          continue;  // now the member's value
        } else {
          have_value = false;  // the first element follows
        }
      } else if (c == '"') {
        ++p_;
        if (!parse_string(v)) return;
      } else if (c == '-' || is_digit(c)) {
        if (!parse_number(v)) return;
      } else if (c == 't' || c == 'f' || c == 'n') {
        if (!parse_literal(v)) return;
      } else {
        if ((c == ']' || c == '}') && !frames.empty() && last_was_comma_) {
          return fail(p_, "Trailing comma is not allowed in JSON");
        }
        return unexpected(p_);
      }
      last_was_comma_ = false;
      if (!have_value) continue;

      // Attach v to its container, closing containers as their ends come.
      for (;;) {
        if (frames.empty()) {
          root = std::move(v);
          skip_ws();
          if (p_ < end_) fail(p_, "Unexpected non-whitespace character after JSON");
          return;
        }
        // The reference stays valid until pop_back, and each pass fetches it again because the
        // container on top may have changed.
        Frame& top = frames.back();
        if (top.object)
          stack.back().value = std::move(v);
        else
          stack.push(Value(), std::move(v));
        skip_ws();
        if (p_ >= end_) return unexpected(p_);
        char d = *p_;
        if (d == ',') {
          ++p_;
          last_was_comma_ = true;
          if (top.object) {
            skip_ws();
            if (p_ < end_ && *p_ == '}') return fail(p_, "Trailing comma is not allowed in JSON");
            if (!parse_key(stack)) return;
          }
          break;  // the next value
        }
        if (d == (top.object ? '}' : ']')) {
          ++p_;
          // close() reads the frame, so it must run before pop_back. The new container becomes v
          // and the next pass attaches it to its parent, which is how "]]" unwinds two levels.
          v = close(top, stack);
          frames.pop_back();
          continue;
        }
        if (d == '/') return unexpected(p_);
        if (top.object)
          return fail(p_, "Expected ',' or '}' after property value in object, found " +
                              describe(p_, end_));
        return fail(p_, "Expected ',' or ']' after array element, found " + describe(p_, end_));
      }
    }
  }

  // Reads `"key" :` and pushes the key with a null value.
  bool parse_key(MemberStack& stack) {
    skip_ws();
    if (p_ >= end_) {
      unexpected(p_);
      return false;
    }
    if (*p_ != '"') {
      if (*p_ == '\'' || *p_ == '/') {
        unexpected(p_);
      } else {
        fail(p_, "Expected a property name in double quotes, found " + describe(p_, end_));
      }
      return false;
    }
    ++p_;
    Value key;
    if (!parse_string(key)) return false;
    skip_ws();
    if (p_ >= end_) {
      unexpected(p_);
      return false;
    }
    if (*p_ != ':') {
      if (*p_ == '/') {
        unexpected(p_);
        return false;
      }
      fail(p_, "Expected ':' after property name, found " + describe(p_, end_));
      return false;
    }
    ++p_;
    // The key goes on before its value is read, so a container in the value starts its base above
    // it.
    stack.push(std::move(key), Value());
    last_was_comma_ = false;  // a value position, not a list element
    return true;
  }

  static Value close(const Frame& f, MemberStack& stack) {
    // In {"a":[1,2]} the array has base 1 and the stack holds three members, so n is 2 and
    // dropping back to 1 leaves "a" on top.
    std::size_t n = stack.size() - f.base;
    Value out;
    if (f.object) {
      ObjectNode* node = ObjectNode::from_members(stack.at(f.base), n);
      ValueAccess::set_node(out, node, Kind::Object);
      // from_members emptied the members it took.
      for (std::size_t i = f.base; i < stack.size(); ++i) stack.at(i)->~Member();
    } else {
      ValueAccess::set_node(out, make_array(stack.at(f.base), n), Kind::Array);
      for (std::size_t i = f.base; i < stack.size(); ++i) stack.at(i)->~Member();
    }
    // Must follow the destructor loops: it takes the dead members out of the count, so
    // ~MemberStack does not destroy them again.
    stack.drop_relocated(f.base);
    return out;
  }

  // These point into the caller's text, which must outlive the parser. end_ is one past the last
  // character, so p_ is compared with it before being read.
  const char* begin_;
  const char* p_;
  const char* end_;
  std::size_t max_depth_;
  bool failed_ = false;
  // Lets "[1,]" be reported as a trailing comma instead of an unexpected bracket. Objects check
  // for this right after the comma.
  bool last_was_comma_ = false;
  const char* error_at_ = nullptr;
  std::string message_;
  // Shared by all strings, keys included, so its storage is reused from one to the next.
  std::string scratch_;
};

}  // namespace detail

// Malformed text is reported through result.error, not by an exception, though running out of
// memory can still throw.
ParseResult parse(std::string_view text, const ParseOptions& options) {
  return detail::ParserImpl(text, options).run();
}

}  // namespace qm::json
