/*
 * Runs SQL on PostgreSQL through libpq and shares a bounded pool of connections among threads.
 * `transact` and `read` each borrow one connection, wrap it in a session for the caller's function
 * and hand it back whether that function returns or throws. One mutex guards the idle list and the
 * count of open connections; a thread that finds neither an idle connection nor a free slot waits
 * for a release.
 */
#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>

#include "database.h"

namespace qm::account {
namespace {

// `?` placeholders become `$1`, `$2`...; the statements never hold a literal question mark.
std::string numbered_placeholders(std::string_view sql) {
  // `a = ? AND b = ?` becomes `a = $1 AND b = $2`, so parameters bind by their position in the
  // caller's list.
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  for (char c : sql) {
    if (c == '?') {
      out += '$';
      out += std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

class PgSession final : public SqlSession {
 public:
  explicit PgSession(PGconn* conn) : conn_(conn) {}
  Dialect dialect() const override { return Dialect::postgres; }

  SqlResult exec(std::string_view sql, const SqlParams& params) override {
    std::string text = numbered_placeholders(sql);
    // `values` holds bare pointers, so their targets must stay put until the call returns. Numbers
    // get their text in `storage`, sized once so it never reallocates; strings are pointed at
    // inside `params`. A null parameter keeps its nullptr, which libpq sends as SQL NULL.
    std::vector<std::string> storage(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (auto* n = std::get_if<std::int64_t>(&params[i])) {
        storage[i] = std::to_string(*n);
        values[i] = storage[i].c_str();
      } else if (auto* s = std::get_if<std::string>(&params[i])) {
        values[i] = s->c_str();
      }
    }
    // Parameters go in text format without lengths, so libpq reads each one up to its first NUL
    // byte.
    PGresult* res = PQexecParams(conn_, text.c_str(), static_cast<int>(params.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0);
    struct Clear {
      PGresult* r;
      ~Clear() { PQclear(r); }
    } clear{res};
    // libpq reports a null result as a fatal error, so that case takes the throw below too.
    auto status = PQresultStatus(res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      std::string message = res ? PQresultErrorMessage(res) : PQerrorMessage(conn_);
      while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
      throw DatabaseError("PostgreSQL: " + message);
    }
    SqlResult result;
    int rows = PQntuples(res), columns = PQnfields(res);
    result.rows.reserve(rows);
    for (int r = 0; r < rows; ++r) {
      std::vector<std::optional<std::string>> cells;
      cells.reserve(columns);
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(res, r, c)) {
          cells.emplace_back(std::nullopt);
        } else {
          cells.emplace_back(std::string(PQgetvalue(res, r, c), PQgetlength(res, r, c)));
        }
      }
      result.rows.emplace_back(std::move(cells));
    }
    // Commands such as BEGIN report no row count; the text is then empty and `std::stoll` would
    // throw on it.
    const char* tuples = PQcmdTuples(res);
    result.affected = (tuples && *tuples) ? std::stoll(tuples) : 0;
    return result;
  }

 private:
  PGconn* conn_;
};

class PostgresDatabase final : public Database {
 public:
  PostgresDatabase(std::string url, std::size_t pool_size)
      : url_(std::move(url)), pool_size_(pool_size ? pool_size : 1) {
    // Fail at start-up, not on the first request, when the server cannot be reached.
    release(acquire());
  }
  ~PostgresDatabase() override {
    for (PGconn* c : idle_) PQfinish(c);
  }

  Dialect dialect() const override { return Dialect::postgres; }

  // `work` must use the session it is given. Calling `transact` or `read` again from inside it
  // needs a second connection, and in a pool of one that wait would never end.
  void transact(const std::function<void(SqlSession&)>& work) override {
    PGconn* conn = acquire();
    PgSession session(conn);
    try {
      session.exec("BEGIN", {});
      work(session);
      session.exec("COMMIT", {});
    } catch (...) {
      // Sent directly rather than through the session, so a failing ROLLBACK cannot throw and
      // replace the original exception.
      PGresult* r = PQexec(conn, "ROLLBACK");
      PQclear(r);
      release(conn);
      throw;
    }
    release(conn);
  }

  void read(const std::function<void(SqlSession&)>& work) override {
    PGconn* conn = acquire();
    PgSession session(conn);
    try {
      work(session);  // autocommit: each statement is its own snapshot
    } catch (...) {
      release(conn);
      throw;
    }
    release(conn);
  }

  void lock_for_migration(SqlSession& session) override {
    // Any fixed key will do; every instance of the service uses the same one.
    session.exec("SELECT pg_advisory_xact_lock(?)", {std::int64_t{0x51756d4163}});
  }

 private:
  PGconn* connect() {
    PGconn* conn = PQconnectdb(url_.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
      std::string message = PQerrorMessage(conn);
      PQfinish(conn);
      while (!message.empty() && message.back() == '\n') message.pop_back();
      throw DatabaseError("cannot connect to PostgreSQL (" + redact_database_url(url_) +
                          "): " + message);
    }
    PGresult* r = PQexec(conn, "SET client_min_messages TO warning");
    PQclear(r);
    return conn;
  }

  PGconn* acquire() {
    std::unique_lock lock(mutex_);
    for (;;) {
      while (!idle_.empty()) {
        PGconn* c = idle_.back();
        idle_.pop_back();
        if (PQstatus(c) == CONNECTION_OK) return c;
        PQfinish(c);
        --open_;
      }
      if (open_ < pool_size_) {
        // The slot is claimed before the mutex is dropped, so other threads cannot overshoot the
        // limit while this one connects.
        ++open_;
        lock.unlock();
        try {
          return connect();
        } catch (...) {
          lock.lock();
          --open_;
          throw;
        }
      }
      available_.wait(lock);
    }
  }

  void release(PGconn* conn) {
    {
      std::lock_guard lock(mutex_);
      // A connection still inside a transaction, say after a failed ROLLBACK, must not reach the
      // next borrower; it is closed and its slot freed.
      if (PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE) {
        idle_.push_back(conn);
      } else {
        PQfinish(conn);
        --open_;
      }
    }
    available_.notify_one();
  }

  const std::string url_;
  const std::size_t pool_size_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<PGconn*> idle_;
  std::size_t open_ = 0;
};

}  // namespace

std::unique_ptr<Database> open_postgres(const std::string& url, std::size_t pool_size) {
  return std::make_unique<PostgresDatabase>(url, pool_size);
}

}  // namespace qm::account
