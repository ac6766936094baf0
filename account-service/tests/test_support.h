#pragma once
// Shared by the account service's tests: the two storage back ends, one fresh database each.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "clock.h"
#include "store.h"

namespace qm::account::testing {

enum class Backend { sqlite, postgres };

inline std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::sqlite ? "SQLite" : "PostgreSQL";
}

// The test server's URL from QM_TEST_POSTGRES_URL, or from the file QM_TEST_POSTGRES_URL_FILE
// names (written by tools/postgres-test-server.sh); empty when neither is there.
std::string postgres_url();

// A private directory removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An empty, migrated database of the given kind: a SQLite file in a temporary directory, or a
// schema of its own in the PostgreSQL test server (dropped afterwards).
class TestDatabase {
 public:
  explicit TestDatabase(Backend backend);
  ~TestDatabase();
  // Skips the calling test when the back end is not available.
  bool available() const { return available_; }
  // A new connection to the same database (as a second process would have).
  std::unique_ptr<Database> connect() const;
  std::string url() const { return url_; }

 private:
  Backend backend_;
  bool available_ = false;
  std::unique_ptr<TempDir> dir_;
  std::string url_;
  std::string schema_;
};

// A fixture over both back ends with a migrated store and a hand-driven clock.
class StoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<Store> store_;
  ManualClock clock_;
};

}  // namespace qm::account::testing

#define QM_SKIP_WITHOUT_POSTGRES()                                                          \
  do {                                                                                      \
    if (GetParam() == ::qm::account::testing::Backend::postgres &&                          \
        ::qm::account::testing::postgres_url().empty())                                     \
      GTEST_SKIP() << "PostgreSQL test server not configured: set QM_TEST_POSTGRES_URL "    \
                      "(tools/postgres-test-server.sh start prints it) or run under ctest"; \
  } while (0)
