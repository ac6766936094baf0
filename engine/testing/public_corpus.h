// For the engine's tests only: where the public corpus of Lottie files lives.
// The build compiles in the checkout's ../shared/corpus as QM_CORPUS_DIR; the
// QM_CORPUS_DIR environment variable overrides it when the tests run. A test
// that needs the corpus starts with QM_REQUIRE_CORPUS() and is skipped, with
// the reason, on a machine without it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qm::test_corpus {

inline std::string dir() {
  const char* from_env = std::getenv("QM_CORPUS_DIR");
  return from_env && *from_env ? from_env : QM_CORPUS_DIR;
}

inline bool present() { return std::filesystem::is_directory(dir()); }

// One line, so the skip says what to do about it.
inline std::string absence() {
  return "no corpus at " + dir() + " (set QM_CORPUS_DIR to where it is)";
}

}  // namespace qm::test_corpus

// GTEST_SKIP returns from the calling function, so this must be a macro used in
// the test body (or a fixture's SetUp).
#define QM_REQUIRE_CORPUS()           \
  if (::qm::test_corpus::present()) { \
  } else                              \
    GTEST_SKIP() << ::qm::test_corpus::absence()
