/*
 * Gives each store test a database of its own and removes it afterwards. For SQLite that is a file
 * in a temporary directory; for PostgreSQL it is a randomly named schema, selected through the
 * connection URL. The TestDatabase constructor settles that URL once, connect() opens connections
 * from it, and SetUp() checks for a server, creates the database, then opens and migrates the
 * store.
 */
#include "test_support.h"

#include <cstdlib>
#include <fstream>

#include "crypto.h"

namespace qm::account::testing {
namespace fs = std::filesystem;

std::string postgres_url() {
  if (const char* url = std::getenv("QM_TEST_POSTGRES_URL"); url && *url) return url;
  if (const char* file = std::getenv("QM_TEST_POSTGRES_URL_FILE"); file && *file) {
    std::ifstream in(file);
    std::string url;
    if (in && std::getline(in, url) && !url.empty()) return url;
  }
  return {};
}

TempDir::TempDir() {
  std::string name = "qm-account-test-" + random_token().substr(0, 12);
  path_ = fs::temp_directory_path() / name;
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal instead of throwing, which would end the
  // process from inside a destructor.
  fs::remove_all(path_, ec);
}

TestDatabase::TestDatabase(Backend backend) : backend_(backend) {
  if (backend == Backend::sqlite) {
    dir_ = std::make_unique<TempDir>();
    url_ = (dir_->path() / "accounts.sqlite3").string();
    available_ = true;
    return;
  }
  std::string base = postgres_url();
  // Without a server, available_ stays false and schema_ empty, so the destructor has nothing to
  // drop.
  if (base.empty()) return;
  std::string suffix = sha256_hex(random_token()).substr(0, 16);
  schema_ = "t_" + suffix;
  {
    auto admin = open_postgres(base, 1);
    admin->transact([&](SqlSession& s) { s.exec("CREATE SCHEMA " + schema_); });
  }
  // Every connection of this test sees only its own schema.
  url_ = base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
         schema_;
  available_ = true;
}

TestDatabase::~TestDatabase() {
  if (backend_ != Backend::postgres || schema_.empty()) return;
  try {
    auto admin = open_postgres(postgres_url(), 1);
    admin->transact([&](SqlSession& s) { s.exec("DROP SCHEMA " + schema_ + " CASCADE"); });
  } catch (const std::exception&) {
    // The throw-away cluster goes away with its fixture anyway.
  }
}

std::unique_ptr<Database> TestDatabase::connect() const {
  return backend_ == Backend::sqlite ? open_sqlite(url_) : open_postgres(url_);
}

void StoreTest::SetUp() {
  QM_SKIP_WITHOUT_POSTGRES();
  db_ = std::make_unique<TestDatabase>(GetParam());
  ASSERT_TRUE(db_->available());
  // store_ is declared after db_ and so destroyed first: the store is gone before its schema or
  // file is removed.
  store_ = std::make_unique<Store>(db_->connect());
  store_->migrate(clock_.now_ms());
}

}  // namespace qm::account::testing
