/*
 * Runs the service's SQL on a single SQLite connection, which the database object owns and lends
 * to a short-lived session for each transaction. Callers hand a function to transact or read; it
 * runs between BEGIN and COMMIT, and an exception from it rolls everything back and is rethrown.
 * The mutex is held throughout, so transactions on one database object run one after another. The
 * function must therefore use the session it is given and not call transact or read again, because
 * the mutex is not recursive.
 */
#include <sqlite3.h>

#include <mutex>

#include "database.h"

namespace qm::account {
namespace {

class SqliteDatabase;

class SqliteSession final : public SqlSession {
 public:
  explicit SqliteSession(sqlite3* db) : db_(db) {}
  Dialect dialect() const override { return Dialect::sqlite; }

  // Takes one statement per call, since SQLite compiles only the first in the text. Cells come
  // back as text, or nullopt for NULL, whatever their column type.
  SqlResult exec(std::string_view sql, const SqlParams& params) override {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK)
      fail("prepare");
    // Releases the statement on return and when fail() throws. The message is built before
    // unwinding starts, so finalizing cannot change it.
    struct Finalize {
      sqlite3_stmt* s;
      ~Finalize() { sqlite3_finalize(s); }
    } finalize{stmt};
    for (std::size_t i = 0; i < params.size(); ++i) {
      // SQLite numbers parameters from 1, so params[0] binds to the first question mark.
      int index = static_cast<int>(i + 1);
      int rc = SQLITE_OK;
      if (std::holds_alternative<std::nullptr_t>(params[i])) {
        rc = sqlite3_bind_null(stmt, index);
      } else if (auto* n = std::get_if<std::int64_t>(&params[i])) {
        rc = sqlite3_bind_int64(stmt, index, *n);
      } else {
        const auto& s = std::get<std::string>(params[i]);
        rc = sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
      if (rc != SQLITE_OK) fail("bind");
    }
    SqlResult result;
    for (;;) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) fail("step");
      int columns = sqlite3_column_count(stmt);
      std::vector<std::optional<std::string>> cells;
      cells.reserve(columns);
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
          cells.emplace_back(std::nullopt);
        } else {
          // The text is fetched before its length because the fetch may convert the value, and the
          // byte count must describe the converted form.
          auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          cells.emplace_back(std::string(text, sqlite3_column_bytes(stmt, c)));
        }
      }
      result.rows.emplace_back(std::move(cells));
    }
    // SQLite leaves this count unchanged for statements that are not INSERT, UPDATE or DELETE, so
    // after a SELECT it still describes an earlier write.
    result.affected = sqlite3_changes(db_);
    return result;
  }

 private:
  [[noreturn]] void fail(const char* step) {
    throw DatabaseError(std::string("SQLite ") + step + ": " + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
};

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(const std::string& path) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      // SQLite usually returns a handle even when opening fails. The message belongs to that
      // handle, so it is copied before the close; closing a null handle does nothing.
      std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw DatabaseError("cannot open the SQLite database " + path + ": " + message);
    }
    sqlite3_busy_timeout(db_, 5000);
    SqliteSession session(db_);
    session.exec("PRAGMA journal_mode=WAL", {});
    session.exec("PRAGMA foreign_keys=ON", {});
    session.exec("PRAGMA synchronous=NORMAL", {});
  }
  ~SqliteDatabase() override { sqlite3_close(db_); }

  Dialect dialect() const override { return Dialect::sqlite; }

  void transact(const std::function<void(SqlSession&)>& work) override {
    // IMMEDIATE takes the write lock up front, so a read-then-write transaction cannot be
    // overtaken by another process between its read and its write.
    in_transaction("BEGIN IMMEDIATE", work);
  }

  void read(const std::function<void(SqlSession&)>& work) override {
    in_transaction("BEGIN DEFERRED", work);
  }

  void lock_for_migration(SqlSession&) override {}  // BEGIN IMMEDIATE already excludes others

 private:
  void in_transaction(const char* begin, const std::function<void(SqlSession&)>& work) {
    std::lock_guard lock(mutex_);
    SqliteSession session(db_);
    // BEGIN stays outside the try because there is nothing to roll back if it fails; COMMIT is
    // inside, so a failed commit is rolled back.
    session.exec(begin, {});
    try {
      work(session);
      session.exec("COMMIT", {});
    } catch (...) {
      // Uses the raw call and ignores its result, so a failing rollback cannot replace the
      // exception being rethrown.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Database> open_sqlite(const std::string& path) {
  return std::make_unique<SqliteDatabase>(path);
}

}  // namespace qm::account
