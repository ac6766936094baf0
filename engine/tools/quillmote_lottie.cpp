// quillmote-lottie: the document engine on Lottie files from the command line.
//
//   quillmote-lottie [--locale CODE] check FILE
//   quillmote-lottie [--locale CODE] normalize FILE
//   quillmote-lottie [--locale CODE] value FILE LAYER_ID PROPERTY_PATH FRAME
//
// check      accepts and repairs the document, prints the import notice and the
//            labels of content that is shown but not editable; exit 1 when refused
// normalize  prints the repaired document as Lottie JSON
// value      prints a property's value at a frame as a JSON list
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>

#include "engine/json/value.h"
#include "engine/model/acceptance.h"
#include "engine/model/keyframes.h"
#include "engine/model/layers.h"
#include "engine/model/lottie_writer.h"
#include "engine/model/messages.h"
#include "engine/model/path_property.h"
#include "engine/model/property_path.h"
#include "engine/model/text_keys.h"

namespace {

using qm::json::Value;
namespace model = qm::model;

// Covers more than a refused import: an unreadable file, an unknown layer id and a property that
// cannot be read also end with 1.
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

int usage() {
  std::cerr << "usage: quillmote-lottie [--locale CODE] check FILE\n"
               "       quillmote-lottie [--locale CODE] normalize FILE\n"
               "       quillmote-lottie [--locale CODE] value FILE LAYER_ID PROPERTY_PATH FRAME\n"
               "CODE is en (default), fr, es, ko, ja, de, pt, or zh for the source texts.\n";
  return kExitUsage;
}

// Assigns out only on success and error only on failure. Binary mode keeps the bytes as stored,
// with no line-ending translation.
bool readFile(const std::string& path, std::string& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "Cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    error = "Cannot read " + path;
    return false;
  }
  // An empty file also arrives here: inserting no characters sets the fail bit on buffer, not on
  // in, so the caller gets an empty text and the importer judges it.
  out = buffer.str();
  return true;
}

// Loads one catalogue table (a flat JSON object) for the names and notices the
// engine writes. A missing table leaves the source-language texts.
void useLocale(const std::string& code) {
  // The built-in texts are already the zh ones, so no table is loaded.
  if (code == "zh" || code.empty()) return;
  // The code becomes part of a file name, so only lower-case ASCII letters pass; "pt-BR" is
  // reported and the run goes on with the source texts.
  for (char c : code)
    if (!(c >= 'a' && c <= 'z')) {
      std::cerr << "quillmote-lottie: unknown locale '" << code << "'\n";
      return;
    }
  const char* dir = std::getenv("QUILLMOTE_I18N_TABLES");
  // An unset and an empty environment variable both fall back to the directory compiled in.
  std::string path = std::string(dir && *dir ? dir : QM_I18N_TABLES) + "/" + code + ".json";
  std::string text, error;
  // The read error is dropped on purpose of the fallback: a well-formed code without a table, such
  // as "xx", silently keeps the source texts.
  if (!readFile(path, text, error)) return;
  qm::json::ParseResult table = qm::json::parse(text);
  if (!table || !table.value.is_object()) {
    std::cerr << "quillmote-lottie: ignoring malformed catalogue table " << path << "\n";
    return;
  }
  // Shared ownership lets the translator keep using the entries after this function has returned.
  auto entries = std::make_shared<std::unordered_map<std::string, std::string>>();
  for (const qm::json::Member& m : table.value.members())
    if (m.value.is_string()) (*entries)[std::string(m.name())] = std::string(m.value.as_string());
  model::setTranslator([entries](std::string_view key) {
    auto it = entries->find(std::string(key));
    return it == entries->end() ? std::string() : it->second;
  });
}

// Reads and imports a file; prints the refusal and returns none when refused.
std::optional<model::LottieImport> load(const std::string& path) {
  std::string text, error;
  if (!readFile(path, text, error)) {
    std::cerr << "quillmote-lottie: " << error << "\n";
    return std::nullopt;
  }
  model::LottieImport result = model::importLottieText(text);
  if (!result.ok()) {
    // The notice is the command's answer and goes to standard output; the technical detail goes to
    // standard error, so scripts can read one without the other.
    std::cout << result.notice << "\n";
    if (!result.detail.empty()) std::cerr << path << ": " << result.detail << "\n";
    return std::nullopt;
  }
  return result;
}

int check(const std::string& path) {
  auto result = load(path);
  if (!result) return kExitRefused;
  std::cout << result->notice << "\n";
  for (const std::string& label : result->labels) std::cout << "- " << label << "\n";
  return 0;
}

// On refusal load has already printed the notice to standard output, so a caller must look at the
// exit status before parsing the output as JSON.
int normalize(const std::string& path) {
  auto result = load(path);
  if (!result) return kExitRefused;
  std::cout << model::writeLottie(*result->project) << "\n";
  return 0;
}

// Accepts a path object either bare, as in a static "k", or wrapped in a one-element list, as in a
// keyframe's "s". A position such as [5,6,0] has three entries and is not an object, so it fails.
bool isPathValue(const Value& v) {
  const Value& p = v.is_array() && v.size() == 1 ? v.at(0) : v;
  return p.is_object() && p["v"].is_array();
}

// Both numbers are checked before the file is loaded, so a malformed id or frame gives the usage
// status whatever the file holds.
int value(const std::string& path, const std::string& layerText, const std::string& propertyPath,
          const std::string& frameText) {
  char* end = nullptr;
  long long id = std::strtoll(layerText.c_str(), &end, 10);
  // With no digits to read, strtoll leaves end at the start. For an empty argument that is the
  // terminator, which looks like a full parse, hence the separate test; "3x" stops at the x.
  if (layerText.empty() || *end) {
    std::cerr << "quillmote-lottie: LAYER_ID must be an integer, got '" << layerText << "'\n";
    return kExitUsage;
  }
  double frame = std::strtod(frameText.c_str(), &end);
  // strtod also accepts "inf" and "nan" and turns 1e999 into infinity, so the finite check is
  // needed besides the end check.
  if (frameText.empty() || *end || !std::isfinite(frame)) {
    std::cerr << "quillmote-lottie: FRAME must be a number, got '" << frameText << "'\n";
    return kExitUsage;
  }
  auto result = load(path);
  if (!result) return kExitRefused;
  // layer and prop are plain pointers obtained from the imported project, so result must stay
  // alive until the output is built.
  const Value* layer = model::findLayer((*result->project)["layers"], id);
  if (!layer) {
    std::cerr << "quillmote-lottie: no layer with id " << id << " in the root composition\n";
    return kExitRefused;
  }
  const Value* prop = model::propertyAt(*layer, propertyPath);
  if (!prop) {
    std::cerr << "quillmote-lottie: layer " << id << " has no animatable property at '"
              << propertyPath << "'\n";
    return kExitRefused;
  }
  Value out;
  // Text keys hold whole documents rather than number lists, so they take their own route; the
  // document is wrapped in a list to keep the output a list.
  if (propertyPath == "t.d") {
    auto doc = model::textDocAtFrame(*layer, frame, true);
    if (!doc) {
      std::cerr << "quillmote-lottie: the text document of layer " << id << " cannot be read\n";
      return kExitRefused;
    }
    out = Value::array({*doc});
  } else {
    const Value& k = (*prop)["k"];
    // Looks at the static value first, then at the first key's "s". For a static [5,6,0] the first
    // entry is a number, and the lookup of "s" on it simply does not yield a path.
    bool pathProperty = isPathValue(k) || (k.is_array() && !k.empty() && isPathValue(k.at(0)["s"]));
    if (pathProperty) {
      auto shape = model::pathAtFrame(*prop, frame);
      if (!shape) {
        std::cerr << "quillmote-lottie: the path at '" << propertyPath << "' is not usable\n";
        return kExitRefused;
      }
      out = Value::array({model::pathToValue(*shape)});
    } else {
      out = model::valueAtFrameJson(*prop, frame);
    }
  }
  std::cout << qm::json::write(out) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string locale = "en";
  // Recognised only in front of the command and with a code after it; a lone --locale is taken as
  // a command and ends in the usage text.
  if (args.size() >= 2 && args[0] == "--locale") {
    locale = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage();
  // Must come before the command runs, because importing already produces the notices and labels
  // that the translator affects.
  useLocale(locale);
  const std::string& command = args[0];
  if (command == "check" && args.size() == 2) return check(args[1]);
  if (command == "normalize" && args.size() == 2) return normalize(args[1]);
  if (command == "value" && args.size() == 5) return value(args[1], args[2], args[3], args[4]);
  return usage();
}
