// Shared by the store tests: an instance on a clock the test moves, documents
// from JSON literals, and commands run through the same runner the page uses.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/core/command.h"
#include "engine/core/instance.h"
#include "engine/json/value.h"
#include "engine/model/messages.h"

namespace qm::core::testing {

inline Value J(std::string_view text) {
  json::ParseResult r = json::parse(text);
  if (!r) ADD_FAILURE() << "bad JSON in test: " << r.error->message << "\n" << text;
  return r.value;
}

inline std::string compact(const Value& v) { return json::write(v); }

// A small composition: 512 x 512, frames 0..120, with the given layers.
inline Value project(std::string_view layers, std::string_view assets = "[]") {
  return J(
      std::string(
          R"({"v":"5.7.0","fr":60,"ip":0,"op":120,"w":512,"h":512,"nm":"Test","ddd":0,"assets":)") +
      std::string(assets) + R"(,"layers":)" + std::string(layers) + "}");
}

// A shape layer with a rectangle, at (x, y).
inline std::string shapeLayer(int id, std::string_view name, double x = 256, double y = 256) {
  std::ostringstream s;
  s << R"({"ddd":0,"ind":)" << id << R"(,"ty":4,"nm":")" << name
    << R"(","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[)" << x << "," << y
    << R"(,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,"shapes":[{"ty":"gr","nm":"Rectangle","it":[{"ty":"rc","d":1,"s":{"a":0,"k":[100,100]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0}},{"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1},{"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}],"ip":0,"op":120,"st":0,"bm":0})";
  return s.str();
}

// An instance whose clock reads `clockMs`, with one open document.
class StoreTest : public ::testing::Test {
 protected:
  double clockMs = 1000000;
  Instance in{[this] { return clockMs; }};
  CommandRunner runner{in};

  void open(const Value& root, std::string id = "doc") {
    Document d;
    d.id = std::move(id);
    d.project = root;
    d.scaleLinks = Value::object();
    std::vector<Document> docs;
    docs.push_back(std::move(d));
    in.replaceWorkspace(std::move(docs), Value::array(), "doc");
  }

  // Runs a command through the runner; fails the test when it errors unless expectError.
  Value run(std::string_view name, std::string_view input = "{}", bool expectError = false) {
    CommandAnswer a = runner.run(name, input);
    if (a.ok == expectError) ADD_FAILURE() << name << " " << input << " -> " << a.text;
    return J(a.text);
  }
  // Only for a Value itself: text converts to a Value too, and must take the overload above.
  template <typename T>
  requires std::same_as<T, Value> Value run(std::string_view name, const T& input,
                                            bool expectError = false) {
    return run(name, std::string_view(json::write(input)), expectError);
  }

  const Value& root() const { return in.documentProject(); }
  std::string noticeKey() const { return in.state.notice.key; }
  std::size_t undoSteps() { return in.history().past.size(); }
};

}  // namespace qm::core::testing
