// Shared by the agent tool tests: the store fixture, and tool calls made the
// way the page makes them (the callTool action through the command runner).
#pragma once

#include <string>

#include "engine/agent/catalogue.h"
#include "engine/core/tests/store_test_support.h"

namespace qm::agent::testing {

using core::testing::J;
using core::testing::project;
using core::testing::shapeLayer;

class ToolTest : public core::testing::StoreTest {
 protected:
  // The envelope of one call; `input` is JSON text.
  Value call(std::string_view name, std::string_view input = "{}") {
    std::string args =
        "{\"name\":" + json::write(Value(name)) + ",\"input\":" + std::string(input) + "}";
    Value answer = run("callTool", std::string_view(args));
    return answer.erase("revision").erase("changed");
  }
  // The scope fields of the open document's root composition, then `rest`.
  std::string scoped(std::string_view rest = "") {
    std::string s = R"({"projectId":"doc","compPath":[])";
    if (!rest.empty()) s += "," + std::string(rest);
    return s + "}";
  }
  Value data(std::string_view name, std::string_view input) {
    Value envelope = call(name, input);
    EXPECT_TRUE(envelope["ok"].as_bool())
        << name << " " << input << " -> " << json::write(envelope);
    return envelope["data"];
  }
  // "CODE: message" of a failed call, or "ok".
  std::string failure(std::string_view name, std::string_view input) {
    Value envelope = call(name, input);
    if (envelope["ok"].as_bool()) return "ok";
    return std::string(envelope["error"]["code"].as_string()) + ": " +
           std::string(envelope["error"]["message"].as_string());
  }
};

}  // namespace qm::agent::testing
