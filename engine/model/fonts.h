// Font records of text layers (`fonts.list`) and the font menu.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/json/value.h"

namespace qm::model {

using json::Value;

struct FontRequest {
  std::string family;  // empty: the default family
  int weight = 400;
  bool italic = false;
};

struct RegisteredFont {
  Value project;      // with the record added when it was missing
  std::string fName;  // the name to put into a text document's `f`
};

// "PingFang SC" on Apple platforms, "Microsoft YaHei" elsewhere.
std::string_view defaultFontFamily();
// The style name of a weight: "Bold", "Light Italic", "Italic"...
std::string fontStyleName(int weight, bool italic);
// Finds the record for the family, weight and slant, or appends one.
RegisteredFont registerFont(const Value& project, const FontRequest& request = {});
// The family, weight and slant of the record a document's `f` names (the default
// family at 400 when no record has that name).
FontRequest fontOfName(const Value& project, std::string_view fName);
// The families of the records in `fonts.list`, in list order, without repeats.
std::vector<std::string> documentFontFamilies(const Value& project);
// The families of the font menu: the fixed list, then the local ones (already
// sorted by the caller), without repeats.
std::vector<std::string> fontMenuFamilies(const std::vector<std::string>& localFamilies = {});
// The CSS font-family stack a family is displayed with.
std::string fontDisplayStack(std::string_view family);

}  // namespace qm::model
