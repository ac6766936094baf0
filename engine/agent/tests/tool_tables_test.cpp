// Every tool table in engine/agent/tests/tables, run natively: each case opens
// its fixture, runs its steps and one tool call, and checks the answer, the
// document after the call and the undo steps it added. The page's test runs
// the same tables through the WebAssembly build (tool-tables.test.ts).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/command.h"
#include "engine/core/instance.h"
#include "engine/json/value.h"

namespace qm::agent {
namespace {

namespace fs = std::filesystem;
using core::Value;

// The path is relative, so the tables are found only when the test runs from the directory that
// contains engine.
constexpr const char* kTablesDir = "engine/agent/tests/tables";

// The fixture is already looked up by name here, while body is the whole case object, from which
// the test reads steps, input and expectations.
struct Case {
  std::string file, name;
  Value fixture, body;
};

// Failures name the case, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.file << ": " << c.name; }

// A parse error is reported with the file's path, but the parser's value is still returned, so
// loading goes on to the next table.
Value parseFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  json::ParseResult r = json::parse(text.str());
  if (!r) ADD_FAILURE() << path << ": " << r.error->message;
  return r.value;
}

std::vector<Case> loadCases() {
  std::vector<fs::path> files;
  if (fs::is_directory(kTablesDir))
    for (const auto& entry : fs::directory_iterator(kTablesDir))
      if (entry.path().extension() == ".json") files.push_back(entry.path());
  // Directory iteration has no defined order. Sorting keeps the case indexes, which are part of
  // the test names, the same from run to run.
  std::sort(files.begin(), files.end());
  std::vector<Case> cases;
  for (const fs::path& file : files) {
    Value table = parseFile(file);
    for (const Value& c : table["cases"].items()) {
      // A case without a fixture field uses the one called "default". A name the table lacks gives
      // a value that is not an object, which the test reports as "no such fixture".
      std::string fixture(c["fixture"].as_string("default"));
      cases.push_back({file.stem().string(), std::string(c["name"].as_string()),
                       table["fixtures"][fixture], c});
    }
  }
  return cases;
}

std::string text(const Value& v) { return json::write(v); }

// Where `actual` departs from `expected` (see the tables' format), or "".
std::string mismatch(const Value& expected, const Value* actual, const std::string& at) {
  // This comes before the null check because a missing value is the wanted result here. "$any"
  // comes after it, so that marker still needs the value to exist.
  if (expected.is_string() && expected.as_string() == "$absent")
    return actual ? at + ": expected absent, got " + text(*actual) : "";
  if (!actual) return at + ": missing, expected " + text(expected);
  if (expected.is_string() && expected.as_string() == "$any") return "";
  if (expected.is_object()) {
    if (!actual->is_object()) return at + ": expected an object, got " + text(*actual);
    // Only the expected members are visited, so extra members in the answer pass: {"a":1} matches
    // {"a":1,"b":2}. Arrays below are stricter and must have equal lengths.
    for (const json::Member& m : expected.members()) {
      std::string inner =
          mismatch(m.value, actual->find(m.name()), at + "/" + std::string(m.name()));
      if (!inner.empty()) return inner;
    }
    return "";
  }
  if (expected.is_array()) {
    if (!actual->is_array() || actual->size() != expected.size())
      return at + ": expected " + text(expected) + ", got " + text(*actual);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      std::string inner = mismatch(expected[i], &(*actual)[i], at + "/" + std::to_string(i));
      if (!inner.empty()) return inner;
    }
    return "";
  }
  if (expected.is_number() && actual->is_number()) {
    // The tolerance grows with the expected value but never drops below 1e-9: for an expected 200
    // it is 2e-7, for 0.5 it is 1e-9.
    double e = expected.as_number(), a = actual->as_number();
    return std::abs(a - e) <= 1e-9 * std::max(1.0, std::abs(e))
               ? ""
               : at + ": expected " + text(expected) + ", got " + text(*actual);
  }
  // Strings, booleans, nulls and pairs of differing types end here and must be equal.
  return expected == *actual ? "" : at + ": expected " + text(expected) + ", got " + text(*actual);
}

// The value an RFC 6901 pointer names, or nullptr.
const Value* pointed(const Value& root, std::string_view pointer) {
  const Value* at = &root;
  std::size_t pos = 0;
  // At the top of each round pos is on the slash before a token. For "/layers/0", pos 0 finds the
  // next slash at 7 and the token is "layers". An empty pointer skips the loop and names the root.
  while (at && pos < pointer.size()) {
    std::size_t next = pointer.find('/', pos + 1);
    std::string token(
        pointer.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1));
    // "~1" has to be decoded before "~0". For "~01" this order gives "~1", while the reverse would
    // turn it into a slash.
    for (std::size_t i; (i = token.find("~1")) != std::string::npos;) token.replace(i, 2, "/");
    for (std::size_t i; (i = token.find("~0")) != std::string::npos;) token.replace(i, 2, "~");
    if (at->is_array()) {
      bool digits = !token.empty() && std::all_of(token.begin(), token.end(), ::isdigit);
      // A token that is not made of digits, such as "-", gets the index just past the end and so
      // resolves to nullptr.
      std::size_t index = digits ? std::stoul(token) : at->size();
      at = index < at->size() ? &(*at)[index] : nullptr;
    } else {
      at = at->find(token);
    }
    pos = next == std::string_view::npos ? pointer.size() : next;
  }
  return at;
}

class ToolTable : public ::testing::TestWithParam<Case> {
 protected:
  double clockMs = 1000;
  // The clock function reads clockMs through this, so a tick is seen by the instance at once. The
  // runner is declared after the instance because it is built from it.
  core::Instance in{[this] { return clockMs; }};
  core::CommandRunner runner{in};

  Value command(std::string_view name, const Value& input) {
    return parse(runner.run(name, text(input)).text);
  }
  static Value parse(const std::string& s) { return json::parse(s).value; }
  // The tool's input with the open document's scope added.
  static Value scoped(const Value& input) {
    Value out = input.is_object() ? input : Value::object();
    // A missing field gets the default scope, while an explicit null removes the field. That lets
    // a case leave out projectId or compPath on purpose.
    if (!out.contains("projectId"))
      out = out.set("projectId", "doc");
    else if (out["projectId"].is_null())
      out = out.erase("projectId");
    if (!out.contains("compPath"))
      out = out.set("compPath", Value::array());
    else if (out["compPath"].is_null())  // a tool without scope fields
      out = out.erase("compPath");
    return out;
  }
  Value callTool(const Value& step) {
    return command("callTool",
                   Value::object({{"name", step["tool"]}, {"input", scoped(step["input"])}}));
  }
  // Steps are ten seconds apart unless a case sets sameMoment, which leaves the clock where the
  // previous step had it.
  void tick(const Value& step) {
    if (!step["sameMoment"].as_bool()) clockMs += 10000;
  }
  // The active document as saved (the command answers the Lottie JSON itself).
  std::string documentText() { return runner.run("documentText", "{}").text; }
  double undoSteps() { return command("state", Value::object())["undoSteps"].as_number(); }
};

TEST_P(ToolTable, Case) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.file + ": " + c.name);
  ASSERT_TRUE(c.fixture.is_object()) << "no such fixture";
  Value opened = command(
      "createWorkspace",
      Value::object(
          {{"activeId", "doc"},
           {"documents", Value::array({Value::object({{"id", "doc"}, {"project", c.fixture}})})}}));
  ASSERT_FALSE(opened.contains("code")) << text(opened);
  for (const Value& step : c.body["before"].items()) {
    tick(step);
    Value answer = step.contains("tool") ? callTool(step)
                                         : command(step["command"].as_string(), step["input"]);
    // Setup steps must succeed, or the call under test would run on the wrong state. A plain
    // command fails with "code" or "refused", and a tool also fails when ok is not true.
    ASSERT_FALSE(answer.contains("code") || answer.contains("refused") ||
                 (step.contains("tool") && !answer["ok"].as_bool()))
        << "step " << text(step) << " -> " << text(answer);
  }
  // The baseline is taken after the setup steps, so the undo count below covers the tested call
  // alone.
  std::string before = documentText();
  double stepsBefore = undoSteps();
  tick(c.body);
  Value answer = callTool(c.body);
  ASSERT_TRUE(answer.contains("ok")) << text(answer);
  // An error case compares code and message as one "CODE: message" string, then checks that
  // document and history are unchanged. It returns there, so data, document and undoSteps in such
  // a case are not read.
  if (const Value* error = c.body.find("error")) {
    ASSERT_FALSE(answer["ok"].as_bool()) << "expected " << text(*error) << ", got " << text(answer);
    EXPECT_EQ(std::string(answer["error"]["code"].as_string()) + ": " +
                  std::string(answer["error"]["message"].as_string()),
              error->as_string());
    EXPECT_EQ(documentText(), before) << "a failed call changed the document";
    EXPECT_EQ(undoSteps(), stepsBefore) << "a failed call added an undo step";
    return;
  }
  ASSERT_TRUE(answer["ok"].as_bool()) << text(answer);
  if (const Value* data = c.body.find("data"))
    EXPECT_EQ(mismatch(*data, &answer["data"], "data"), "");
  if (const Value* document = c.body.find("document")) {
    Value root = parse(documentText());
    // Member names are JSON pointers into the saved document. A pointer that leads nowhere gives
    // nullptr, which "$absent" accepts and other expectations report as missing.
    for (const json::Member& m : document->members())
      EXPECT_EQ(mismatch(m.value, pointed(root, m.name()), std::string(m.name())), "");
  }
  if (const Value* steps = c.body.find("undoSteps"))
    EXPECT_EQ(undoSteps() - stepsBefore, steps->as_number());
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  // GoogleTest needs unique names made of letters, digits and underscores. The index supplies the
  // uniqueness and stands before the case name, so cutting at 120 characters shortens the
  // descriptive end first.
  std::string name = info.param.file + "_" + std::to_string(info.index) + "_";
  // The cast matters for names with non-ASCII bytes: passing a negative char to isalnum is
  // undefined.
  for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name.substr(0, 120);
}

INSTANTIATE_TEST_SUITE_P(Tables, ToolTable, ::testing::ValuesIn(loadCases()), caseName);
// If no tables are found, the suite has no instances. This line keeps GoogleTest from reporting
// that as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ToolTable);
}  // namespace
}  // namespace qm::agent
