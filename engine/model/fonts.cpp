/*
 * Resolves the font records of a project, adds records to it, and builds the menu list and display
 * stacks. The functions that need a record's family, weight or slant go through resolveRecord,
 * which turns loosely typed fields into those three values, so that registering, looking up and
 * listing agree on what a record means. registerFont leaves its argument alone and returns the
 * updated project beside the name; a caller that drops that project loses the record the name
 * refers to. The menu and stack functions work on plain family names and do not read the project.
 */
#include "engine/model/fonts.h"

#include <algorithm>
#include <cctype>

#include "engine/model/json_access.h"

namespace qm::model {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast is needed because std::tolower is undefined for negative values, which a plain char
  // holding a UTF-8 byte can have.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct ResolvedFont {
  std::string family;
  int weight;
  bool italic;
};

// The family falls back from fFamily to fName to the default, an empty string counting as missing.
// A usable fWeight wins over the style name, which otherwise decides between 700 and 400.
ResolvedFont resolveRecord(const Value& record) {
  ResolvedFont out;
  if (record["fFamily"].is_string() && !record["fFamily"].as_string().empty())
    out.family = std::string(record["fFamily"].as_string());
  else if (record["fName"].is_string() && !record["fName"].as_string().empty())
    out.family = std::string(record["fName"].as_string());
  else
    out.family = std::string(defaultFontFamily());
  // Lowercased once for the substring searches below. A style of "SemiBold" without a weight
  // therefore also reads as 700.
  std::string style = lower(record["fStyle"].as_string());
  double weight = 0;
  const Value& w = record["fWeight"];
  if (w.is_number()) {
    weight = w.as_number();
  } else if (w.is_string()) {
    // parseInt-style: leading digits.
    std::string_view s = w.as_string();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    double v = 0;
    bool any = false;
    // The bound on v ends the loop on overlong digit strings: "12345678" stops at 1234567, which
    // is then capped to 1000000.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 1e6) {
      v = v * 10 + (s[i] - '0');
      any = true;
      ++i;
    }
    if (any) weight = v;
  }
  // Zero, negative and non-finite weights count as no weight. The cap comes before the cast, so a
  // huge number cannot overflow the int.
  if (std::isfinite(weight) && weight > 0)
    out.weight = static_cast<int>(std::min(weight, 1e6));
  else
    out.weight = style.find("bold") != std::string::npos ? 700 : 400;
  out.italic =
      style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos;
  return out;
}

}  // namespace

std::string_view defaultFontFamily() {
#if defined(__APPLE__)
  return "PingFang SC";
#else
  return "Microsoft YaHei";
#endif
}

std::string fontStyleName(int weight, bool italic) {
  // Each threshold is a lower bound, so 650 is "SemiBold" and anything under 200 is "Thin".
  std::string base = weight >= 900   ? "Black"
                     : weight >= 800 ? "ExtraBold"
                     : weight >= 700 ? "Bold"
                     : weight >= 600 ? "SemiBold"
                     : weight >= 500 ? "Medium"
                     : weight >= 400 ? "Regular"
                     : weight >= 300 ? "Light"
                     : weight >= 200 ? "ExtraLight"
                                     : "Thin";
  if (!italic) return base;
  return base == "Regular" ? "Italic" : base + " Italic";
}

RegisteredFont registerFont(const Value& project, const FontRequest& request) {
  std::string family = request.family.empty() ? std::string(defaultFontFamily()) : request.family;
  const Value& list = project["fonts"]["list"];
  for (const Value& record : list.items()) {
    ResolvedFont r = resolveRecord(record);
    // The comparison uses resolved values, so a record that only has an fName can match by that
    // name. Records without a string fName are passed over, since there would be no name to
    // return.
    if (r.family == family && r.weight == request.weight && r.italic == request.italic &&
        record["fName"].is_string())
      return {project, std::string(record["fName"].as_string())};
  }
  std::string style = fontStyleName(request.weight, request.italic);
  // Only upright 400 uses the bare family: "Arial" at 700 italic becomes "Arial Bold Italic".
  std::string base = request.weight == 400 && !request.italic ? family : family + " " + style;
  auto taken = [&](const std::string& name) {
    for (const Value& record : list.items())
      if (record["fName"].as_string() == name) return true;
    return false;
  };
  std::string name = base;
  // Names must be unique because text documents refer to records by name. If "Arial Bold" is
  // taken, the next tries are "Arial Bold 2", "Arial Bold 3" and so on.
  for (int n = 2; taken(name); ++n) name = base + " " + std::to_string(n);
  // The weight is stored as text; resolveRecord parses the digits back and finds the slant in the
  // style, so an ordinary request such as 700 italic finds this record the next time.
  Value record = Value::object({{"fName", name},
                                {"fFamily", family},
                                {"fStyle", style},
                                {"fWeight", std::to_string(request.weight)},
                                {"ascent", 75}});
  // A fonts value that is not an object, or a list that is not an array, is replaced by an empty
  // one before the record is added.
  Value fonts = project["fonts"].is_object() ? project["fonts"] : Value::object();
  Value newList = (list.is_array() ? list : Value::array()).push_back(std::move(record));
  return {project.set("fonts", fonts.set("list", std::move(newList))), name};
}

FontRequest fontOfName(const Value& project, std::string_view fName) {
  for (const Value& record : project["fonts"]["list"].items()) {
    if (record["fName"].as_string() != fName) continue;
    ResolvedFont r = resolveRecord(record);
    // The first record with the name wins. Its weight is clamped here, so a stored 1200 comes back
    // as 1000.
    return {r.family, std::clamp(r.weight, 1, 1000), r.italic};
  }
  // A name without a record is drawn as that family when it is one.
  return {fName.empty() ? std::string(defaultFontFamily()) : std::string(fName), 400, false};
}

std::vector<std::string> documentFontFamilies(const Value& project) {
  std::vector<std::string> out;
  for (const Value& record : project["fonts"]["list"].items()) {
    std::string family = resolveRecord(record).family;
    if (std::find(out.begin(), out.end(), family) == out.end()) out.push_back(std::move(family));
  }
  return out;
}

std::vector<std::string> fontMenuFamilies(const std::vector<std::string>& localFamilies) {
  std::vector<std::string> out{std::string(defaultFontFamily()),
                               "Microsoft YaHei",
                               "PingFang SC",
                               "Source Han Sans SC",
                               "Arial",
                               "Georgia",
                               "Times New Roman",
                               "Courier New"};
  out.insert(out.end(), localFamilies.begin(), localFamilies.end());
  std::vector<std::string> unique;
  // Keeping the first occurrence puts the platform default at the top, although the fixed list
  // names it again. The comparison is exact, including case.
  for (std::string& f : out)
    if (!f.empty() && std::find(unique.begin(), unique.end(), f) == unique.end())
      unique.push_back(std::move(f));
  return unique;
}

std::string fontDisplayStack(std::string_view family) {
  static const char* generic[] = {"serif",   "sans-serif", "monospace",
                                  "cursive", "fantasy",    "system-ui"};
  std::vector<std::string> parts;
  bool isGeneric = std::find(std::begin(generic), std::end(generic), family) != std::end(generic);
  if (!family.empty()) {
    // CSS generic keywords must stay unquoted; in quotes they would name an ordinary family.
    if (isGeneric) {
      parts.emplace_back(family);
    } else {
      std::string quoted = "'";
      for (char c : family) {
        // Escaping keeps a quote inside the name from ending the CSS string early: A'B is written
        // as 'A\'B'.
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
      }
      parts.push_back(quoted + "'");
    }
  }
  for (const char* fallback : {"Microsoft YaHei", "PingFang SC", "Hiragino Sans GB"})
    if (family != fallback) parts.push_back(std::string("'") + fallback + "'");
  parts.emplace_back("sans-serif");
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  return out;
}

}  // namespace qm::model
