#pragma once
// A thin SQL layer over SQLite and PostgreSQL. Statements are written once with `?`
// placeholders; every value travels as a bound parameter, never inside the SQL text.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm::account {

enum class Dialect { sqlite, postgres };

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;
using SqlParams = std::vector<SqlValue>;

class SqlRow {
 public:
  explicit SqlRow(std::vector<std::optional<std::string>> cells) : cells_(std::move(cells)) {}
  bool is_null(std::size_t i) const { return !cells_.at(i).has_value(); }
  const std::string& text(std::size_t i) const;
  std::int64_t integer(std::size_t i) const;
  std::optional<std::int64_t> optional_integer(std::size_t i) const;

 private:
  std::vector<std::optional<std::string>> cells_;
};

struct SqlResult {
  std::vector<SqlRow> rows;
  std::int64_t affected = 0;  // rows changed by an INSERT, UPDATE or DELETE
};

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One connection inside one transaction.
class SqlSession {
 public:
  virtual ~SqlSession() = default;
  virtual SqlResult exec(std::string_view sql, const SqlParams& params = {}) = 0;
  virtual Dialect dialect() const = 0;
};

class Database {
 public:
  virtual ~Database() = default;
  virtual Dialect dialect() const = 0;
  // Runs `work` in one transaction: committed when it returns, rolled back when it throws.
  virtual void transact(const std::function<void(SqlSession&)>& work) = 0;
  // Runs read-only `work` with the lightest isolation that gives it one consistent snapshot per
  // statement: no write lock on SQLite, no BEGIN/COMMIT round trips on PostgreSQL.
  virtual void read(const std::function<void(SqlSession&)>& work) = 0;
  // Takes whatever lock keeps two processes from migrating the same database at once; called
  // first inside the migration transaction.
  virtual void lock_for_migration(SqlSession& session) = 0;
};

std::unique_ptr<Database> open_sqlite(const std::string& path);
// A libpq connection URL (postgresql://user:password@host:port/db?options...).
std::unique_ptr<Database> open_postgres(const std::string& url, std::size_t pool_size = 4);
// Whether the text names a PostgreSQL database rather than a SQLite file.
bool is_postgres_url(std::string_view text);
// The URL with any password replaced, for messages.
std::string redact_database_url(std::string_view url);

}  // namespace qm::account
