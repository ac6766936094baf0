/*
 * Parses JSON text into a Boost.JSON value while keeping the exact value of fractional numbers.
 * The parser walks the text and calls the handler, which pushes finished values onto a stack;
 * containers are assembled from their children when they close. The whole text must form one
 * document.
 */
#include "shell/json_read.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>
#include <charconv>
#include <string>

namespace qm::shell {
namespace json = boost::json;

namespace {

// Builds values like json::parser, except that numbers with a fraction or an exponent are read
// with std::from_chars: Boost.JSON 1.81's own conversion can be one unit in the last place off
// for 17-digit numbers, and a value passed through to the editor must arrive unchanged.
class PreciseHandler {
 public:
  // The parser reads these limits from its handler. The largest size_t sets no practical bound,
  // leaving nesting depth as the limit chosen here.
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

  using ec_t = boost::system::error_code;
  bool on_document_begin(ec_t&) { return true; }
  bool on_document_end(ec_t&) { return true; }
  bool on_array_begin(ec_t&) { return true; }
  bool on_array_end(std::size_t n, ec_t&) {
    // The n elements are already on the stack; this replaces them with one array.
    stack.push_array(n);
    return true;
  }
  bool on_object_begin(ec_t&) { return true; }
  bool on_object_end(std::size_t n, ec_t&) {
    stack.push_object(n);
    return true;
  }
  // Pieces of a string collect on the stack until on_string supplies the last one and completes
  // it.
  bool on_string_part(json::string_view s, std::size_t, ec_t&) {
    stack.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, ec_t&) {
    stack.push_string(s);
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, ec_t&) {
    stack.push_chars(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, ec_t&) {
    stack.push_key(s);
    return true;
  }
  bool on_number_part(json::string_view s, ec_t&) {
    // Keeps the text of a number that arrives in pieces, because on_double must convert it as a
    // whole.
    number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, json::string_view, ec_t&) {
    // Integers are exact already, so the gathered text is dropped; left in place, it would be put
    // in front of the next fractional number.
    number.clear();
    stack.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, ec_t&) {
    number.clear();
    stack.push_uint64(u);
    return true;
  }
  bool on_double(double d, json::string_view s, ec_t&) {
    number.append(s.data(), s.size());
    double precise = d;
    auto [end, err] = std::from_chars(number.data(), number.data() + number.size(), precise);
    // The new value is taken only when the whole text was converted. For a number out of range,
    // from_chars reports an error and Boost.JSON's value stands.
    if (err == std::errc() && end == number.data() + number.size()) d = precise;
    number.clear();
    stack.push_double(d);
    return true;
  }
  bool on_bool(bool b, ec_t&) {
    stack.push_bool(b);
    return true;
  }
  bool on_null(ec_t&) {
    stack.push_null();
    return true;
  }
  bool on_comment_part(json::string_view, ec_t&) { return true; }
  bool on_comment(json::string_view, ec_t&) { return true; }

  json::value_stack stack;
  std::string number;
};

}  // namespace

std::optional<json::value> parse_json(std::string_view text, std::size_t max_depth) {
  json::parse_options options;
  options.max_depth = max_depth;
  json::basic_parser<PreciseHandler> parser(options);
  // The stack has to be reset before values can be pushed onto it.
  parser.handler().stack.reset();
  boost::system::error_code ec;
  // `false` says no more text follows, so input that breaks off, such as "[1,", is an error rather
  // than a pause.
  auto used = parser.write_some(false, text.data(), text.size(), ec);
  // The parser stops after one complete document; a shorter count means something else follows it,
  // as in "{} x".
  if (ec || used != text.size()) return std::nullopt;
  return parser.handler().stack.release();
}

}  // namespace qm::shell
