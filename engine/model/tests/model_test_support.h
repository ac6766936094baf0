// Shared by the document model tests: JSON literals and the English catalogue.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>

#include "engine/json/value.h"
#include "engine/model/messages.h"

namespace qm::model::testing {

using json::Value;

inline Value J(std::string_view text) {
  json::ParseResult r = json::parse(text);
  if (!r) ADD_FAILURE() << "bad JSON in test: " << r.error->message << "\n" << text;
  return r.value;
}

inline std::string compact(const Value& v) { return json::write(v); }

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Uses the English table of the editor's catalogue for tr(); restores the
// source texts when the fixture ends.
class EnglishCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text = readText(std::string(QM_SOURCE_DIR) + "/editor-app/i18n/tables/en.json");
    json::ParseResult table = json::parse(text);
    ASSERT_TRUE(table.ok() && table.value.is_object())
        << "editor-app/i18n/tables/en.json must be a JSON object";
    auto entries = std::make_shared<std::unordered_map<std::string, std::string>>();
    for (const json::Member& m : table.value.members())
      (*entries)[std::string(m.name())] = std::string(m.value.as_string());
    setTranslator([entries](std::string_view key) {
      auto it = entries->find(std::string(key));
      return it == entries->end() ? std::string() : it->second;
    });
  }
  void TearDown() override { setTranslator({}); }
};

}  // namespace qm::model::testing
