/*
 * Builds the checks that command inputs go through, pairing a JSON Schema value with a function
 * that reads and tests a raw value. A read either returns an error or stores the accepted value in
 * its last parameter and returns nothing. Arrays and objects run the specs of their parts and hand
 * each one a FieldPath linked to its parent, which becomes text only when a check fails. Accepted
 * values are passed on as they came; lists and objects are rebuilt only when a part reads
 * differently or the members need reordering.
 */
#include "engine/core/fields.h"

#include <cmath>
#include <regex>

namespace qm::core {

namespace {

// The path is used twice, as the error's field and as the start of its message, so `rule` has to
// continue a sentence: "input.delta must be a boolean."
std::optional<Error> invalid(const FieldPath& at, std::string rule) {
  std::string path = at.str();
  return Error{kInvalidInput, path + " " + rule, path};
}

// The number of characters (code points) of a UTF-8 string, which is what
// JSON Schema's minLength and maxLength count.
std::size_t codePoints(std::string_view s) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted. An "é" stored as C3 A9
  // adds one, for the C3.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// White space as ECMAScript's trim() knows it: the ASCII controls and space,
// no-break spaces, the Unicode space separators, line and paragraph
// separators and the byte order mark.
bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// Decodes the UTF-8 text one character at a time and stops at the first that is not white space.
// An empty string counts as blank.
bool blank(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // The first byte tells the length, and the mask below drops its length bits. A no-break space
    // is C2 A0: n is 2, C2 & 1F is 2, and 2 shifted by six bits joined with 20 gives A0.
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    // The second condition stops at the end of the text when its last character is cut short.
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (!isSpace(c)) return false;
    i += n;
  }
  return true;
}

// The description goes second, right after `type`, so `members` must hold at least one entry when
// there is a description.
Value withDescription(std::vector<json::Member> members, const std::string& description) {
  if (!description.empty())
    members.insert(members.begin() + 1, json::Member{Value("description"), Value(description)});
  return Value::object(std::move(members));
}

}  // namespace

std::string FieldPath::str() const {
  // The path is written from the root down: each step first asks its parent for its text, then
  // adds its own name or index.
  if (!parent_) return root_ ? root_ : "";
  std::string out = parent_->str();
  // The pointer, not the length, tells a member from an index, so an empty name can still count as
  // a member.
  if (member_.data()) {
    out += '.';
    out += member_;
  } else {
    out += '[' + std::to_string(index_) + ']';
  }
  return out;
}

// Uses the JSON number writer, so limits in messages look the way they do in JSON.
std::string boundText(double d) {
  std::string out;
  json::write_number(out, d);
  return out;
}

namespace field {

FieldSpec boolean(std::string description) {
  Value schema = withDescription({{Value("type"), Value("boolean")}}, description);
  return FieldSpec(schema,
                   [](const Value& raw, const FieldPath& path, Value& out) -> std::optional<Error> {
                     // Nothing is converted: 0, 1 and "true" are refused.
                     if (!raw.is_bool()) return invalid(path, "must be a boolean.");
                     out = raw;
                     return std::nullopt;
                   });
}

FieldSpec number(std::string description, double minimum, double maximum, bool whole) {
  Value schema = withDescription({{Value("type"), Value(whole ? "integer" : "number")},
                                  {Value("minimum"), Value(minimum)},
                                  {Value("maximum"), Value(maximum)}},
                                 description);
  // The message is put together once, when the spec is made, and kept by the reader.
  std::string rule = std::string("must be ") + (whole ? "an integer" : "a number") + " between " +
                     boundText(minimum) + " and " + boundText(maximum) + ".";
  return FieldSpec(
      schema,
      [minimum, maximum, whole, rule](const Value& raw, const FieldPath& path,
                                      Value& out) -> std::optional<Error> {
        if (!raw.is_number()) return invalid(path, rule);
        double d = raw.as_number();
        // NaN has to be caught by isfinite, since comparing it with either limit is false and
        // would let it through. For whole numbers 2.0 passes and 2.5 does not.
        if (!std::isfinite(d) || (whole && std::floor(d) != d) || d < minimum || d > maximum)
          return invalid(path, rule);
        out = raw;
        return std::nullopt;
      });
}

FieldSpec integer(std::string description, double minimum, double maximum) {
  return number(std::move(description), minimum, maximum, true);
}

FieldSpec string(std::string description, std::size_t maxLength, std::string pattern) {
  std::vector<json::Member> members{{Value("type"), Value("string")},
                                    {Value("minLength"), Value(1)},
                                    {Value("maxLength"), Value(static_cast<double>(maxLength))}};
  if (!pattern.empty()) members.push_back({Value("pattern"), Value(pattern)});
  Value schema = withDescription(std::move(members), description);
  // With a pattern the message names only the pattern, even when the value was refused for its
  // length.
  std::string rule = pattern.empty()
                         ? "must contain 1\u2013" + std::to_string(maxLength) + " characters."
                         : "must match " + pattern + ".";
  // The expression is compiled once and shared by all copies of the reader. A malformed pattern
  // therefore throws while the spec is being built, not when input arrives.
  std::shared_ptr<std::regex> re;
  if (!pattern.empty()) re = std::make_shared<std::regex>(pattern, std::regex::ECMAScript);
  return FieldSpec(schema,
                   [maxLength, rule, re](const Value& raw, const FieldPath& path,
                                         Value& out) -> std::optional<Error> {
                     if (!raw.is_string()) return invalid(path, rule);
                     std::string_view s = raw.as_string();
                     // Stricter than the schema's `minLength`: three spaces have length 3 but are
                     // refused as blank.
                     if (s.empty() || blank(s) || codePoints(s) > maxLength)
                       return invalid(path, rule);
                     // The search accepts a match anywhere in the text, as JSON Schema's `pattern`
                     // does, so a pattern for the whole value needs ^ and $.
                     if (re && !std::regex_search(s.begin(), s.end(), *re))
                       return invalid(path, rule);
                     out = raw;
                     return std::nullopt;
                   });
}

// Unlike `string`, this accepts empty and blank text, so a command that needs content has to test
// for it, as newProject does with the name.
FieldSpec text(std::string description, std::size_t maxLength) {
  Value schema = withDescription({{Value("type"), Value("string")},
                                  {Value("maxLength"), Value(static_cast<double>(maxLength))}},
                                 description);
  std::string rule = "must be a string of at most " + std::to_string(maxLength) + " characters.";
  return FieldSpec(schema,
                   [maxLength, rule](const Value& raw, const FieldPath& path,
                                     Value& out) -> std::optional<Error> {
                     if (!raw.is_string() || codePoints(raw.as_string()) > maxLength)
                       return invalid(path, rule);
                     out = raw;
                     return std::nullopt;
                   });
}

FieldSpec enumeration(std::string description, std::vector<std::string> values) {
  json::ArrayBuilder list;
  std::string joined;
  for (const std::string& v : values) {
    list.push(Value(v));
    if (!joined.empty()) joined += ", ";
    joined += v;
  }
  Value schema = withDescription({{Value("type"), Value("string")}, {Value("enum"), list.build()}},
                                 description);
  std::string rule = "must be one of " + joined + ".";
  return FieldSpec(
      schema,
      [values, rule](const Value& raw, const FieldPath& path, Value& out) -> std::optional<Error> {
        // The comparison is exact, upper and lower case included.
        if (raw.is_string())
          for (const std::string& v : values)
            if (raw.as_string() == v) {
              out = raw;
              return std::nullopt;
            }
        return invalid(path, rule);
      });
}

FieldSpec array(std::string description, FieldSpec item, std::size_t minItems,
                std::size_t maxItems) {
  Value schema = withDescription({{Value("type"), Value("array")},
                                  {Value("items"), item.schema()},
                                  {Value("minItems"), Value(static_cast<double>(minItems))},
                                  {Value("maxItems"), Value(static_cast<double>(maxItems))}},
                                 description);
  std::string rule = "must be an array of " + std::to_string(minItems) + "\u2013" +
                     std::to_string(maxItems) + " items.";
  return FieldSpec(schema,
                   [item, minItems, maxItems, rule](const Value& raw, const FieldPath& path,
                                                    Value& out) -> std::optional<Error> {
                     // The size is tested before the elements, so a list that is too long is
                     // refused without reading its items.
                     if (!raw.is_array() || raw.size() < minItems || raw.size() > maxItems)
                       return invalid(path, rule);
                     // Elements read as they were need no copy; the list is
                     // only built from the first one that reads otherwise.
                     std::vector<Value> items;
                     bool same = true;
                     std::size_t i = 0;
                     for (const Value& element : raw.items()) {
                       Value read;
                       // The first faulty element ends the read, and its error carries the index,
                       // as in `input.ids[2]`.
                       if (auto e = item.read(element, FieldPath(path, i), read)) return e;
                       // At the first element that reads differently, the ones before it are
                       // copied as they were. If that is element 2, then 0 and 1 are copied here,
                       // and its own value and all later ones are added below.
                       if (same && !read.identical(element)) {
                         same = false;
                         items.reserve(raw.size());
                         for (const Value& earlier : raw.items()) {
                           if (items.size() == i) break;
                           items.push_back(earlier);
                         }
                       }
                       if (!same) items.push_back(std::move(read));
                       ++i;
                     }
                     // Returning `raw` itself lets an enclosing object or array see this part as
                     // unchanged and skip its own copy as well.
                     out = same ? raw : Value::array(std::move(items));
                     return std::nullopt;
                   });
}

FieldSpec optional(FieldSpec spec) { return spec.asOptional(); }

FieldSpec object(std::vector<std::pair<std::string, FieldSpec>> fields) {
  json::ObjectBuilder properties;
  json::ArrayBuilder required;
  // The order of `fields` is the order of the schema's properties and of the members in a rebuilt
  // result.
  for (const auto& [name, spec] : fields) {
    properties.set(name, spec.schema());
    if (!spec.isOptional()) required.push(Value(name));
  }
  Value schema = Value::object({{"type", "object"},
                                {"properties", properties.build()},
                                {"required", required.build()},
                                {"additionalProperties", false}});
  return FieldSpec(
      schema,
      [fields](const Value& raw, const FieldPath& path, Value& out) -> std::optional<Error> {
        if (!raw.is_object()) return invalid(path, "must be an object.");
        // An undeclared member is reported before any other fault.
        auto undeclared = [&]() -> std::optional<Error> {
          for (const json::Member& m : raw.members()) {
            bool declared = false;
            for (const auto& f : fields) declared = declared || f.first == m.name();
            if (!declared)
              return invalid(FieldPath(path, m.name()), "is not a supported parameter.");
          }
          return std::nullopt;
        };
        // The result lists the members in declaration order. When the input
        // already does and every member reads as it was, it is the result:
        // while that holds, the reads are the input's first `kept` members and
        // are not stored. Inputs mostly list their members in that order, so
        // each field is looked for at the next position first.
        std::vector<std::pair<std::string_view, Value>> reads;
        bool same = true;
        std::size_t kept = 0, next = 0, found = 0;
        for (const auto& [name, spec] : fields) {
          const Value* member = nullptr;
          // `next` moves on only after a match. With fields a, b, c and input {a, c}, b is not at
          // position 1 and is not found by name, so c is still matched at position 1 right away.
          if (next < raw.size() && raw.member(next).name() == name)
            member = &raw.member(next++).value;
          else
            member = raw.find(name);
          // A missing required field is read as a default Value, so its own reader reports it
          // under its own path. A required `anyValue` accepts that too, which leaves the check to
          // the command.
          if (!member && spec.isOptional()) continue;
          found += member ? 1 : 0;
          Value read;
          if (auto e = spec.read(member ? *member : Value(), FieldPath(path, name), read)) {
            // A field's error gives way to an undeclared member. The scan compares every member
            // with every field, so it runs only after a failure or when the counts differ.
            if (auto u = undeclared()) return u;
            return e;
          }
          // The member must sit at position `kept` in the input as well as read unchanged; a value
          // found further on means that the order differs.
          if (same && member && kept < raw.size() && member == &raw.member(kept).value &&
              read.identical(*member)) {
            ++kept;
            continue;
          }
          // At the first departure the members kept so far are copied, and from then on each read
          // is stored. For fields a, b and input {b, a}, a is found at position 1 instead of 0, so
          // storing starts with nothing to copy.
          if (same) {
            same = false;
            reads.reserve(fields.size());
            for (std::size_t j = 0; j < kept; ++j)
              reads.emplace_back(raw.member(j).name(), raw.member(j).value);
          }
          reads.emplace_back(name, std::move(read));
        }
        // Each field matched a member of its own, so all are declared when every member matched.
        if (found != raw.size())
          if (auto u = undeclared()) return u;
        if (same && kept == raw.size()) {
          out = raw;
          return std::nullopt;
        }
        // This is the case of an input that repeats a declared name: `found` is below the size
        // although nothing is undeclared, and the result is rebuilt from the kept members.
        if (same)  // kept members in order but not all of them: they start the result
          for (std::size_t j = 0; j < kept; ++j)
            reads.emplace_back(raw.member(j).name(), raw.member(j).value);
        json::ObjectBuilder result(reads.size());
        for (auto& [name, read] : reads) result.set(name, std::move(read));
        out = result.build();
        return std::nullopt;
      });
}

// Without a description the schema is an empty object, which in JSON Schema allows any value.
// withDescription does not fit here, as there is no first member to insert after.
FieldSpec anyValue(std::string description) {
  Value schema =
      description.empty() ? Value::object() : Value::object({{"description", description}});
  return FieldSpec(schema,
                   [](const Value& raw, const FieldPath&, Value& out) -> std::optional<Error> {
                     out = raw;
                     return std::nullopt;
                   });
}

// The limits are plus and minus 2^53 - 1, the range in which a double holds every whole number
// exactly, so ids sent as JSON numbers stay distinct.
FieldSpec layerId(std::string description) {
  return integer(std::move(description), -9007199254740991.0, 9007199254740991.0);
}

// An empty list is accepted, so commands that take layer ids have to handle having none.
FieldSpec layerIds(std::string description) {
  return array(std::move(description), layerId(), 0, 100000);
}

// Fractions are allowed; a command that works in whole frames rounds for itself, as
// nudgeLayerTiming does.
FieldSpec frame(std::string description) {
  return number(std::move(description), -9007199254740991.0, 9007199254740991.0);
}

// Already optional, so it can be listed in an object without being wrapped again.
FieldSpec mergeKey() {
  return optional(
      text("Edits with the same key less than a second apart make one undo step.", 1024));
}

}  // namespace field
}  // namespace qm::core
