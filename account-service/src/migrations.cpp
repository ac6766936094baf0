#include "migrations.h"

#include <algorithm>

namespace qm::account {

const std::vector<Migration>& schema_migrations() {
  // BIGINT and TEXT mean the same thing to both databases; times are milliseconds since the
  // epoch. Never edit a migration that has shipped: add the next number instead.
  static const std::vector<Migration> kMigrations = {
      {1,
       "accounts and sessions",
       {
           "CREATE TABLE users ("
           " id TEXT PRIMARY KEY,"
           " provider TEXT NOT NULL,"
           " subject TEXT NOT NULL,"
           " name TEXT NOT NULL,"
           " email TEXT NOT NULL,"
           " created_at BIGINT NOT NULL,"
           " updated_at BIGINT NOT NULL,"
           " UNIQUE (provider, subject))",
           // A sign-in started in a browser and not finished yet: the consent page, or the round
           // trip to a provider.
           "CREATE TABLE auth_requests ("
           " id_hash TEXT PRIMARY KEY,"
           " provider TEXT NOT NULL,"
           " challenge TEXT NOT NULL,"
           " next_path TEXT NOT NULL,"
           " csrf_hash TEXT NOT NULL,"
           " browser_hash TEXT NOT NULL,"
           " pkce_verifier TEXT,"
           " expires_at BIGINT NOT NULL)",
           "CREATE TABLE handoff_codes ("
           " code_hash TEXT PRIMARY KEY,"
           " challenge TEXT NOT NULL,"
           " user_id TEXT NOT NULL REFERENCES users (id),"
           " expires_at BIGINT NOT NULL,"
           " used_at BIGINT,"
           " family_id TEXT)",
           // One family per sign-in; every refresh token descended from it belongs to it, so
           // revoking the family ends the sign-in on every token it ever produced.
           "CREATE TABLE session_families ("
           " id TEXT PRIMARY KEY,"
           " user_id TEXT NOT NULL REFERENCES users (id),"
           " created_at BIGINT NOT NULL,"
           " revoked_at BIGINT)",
           "CREATE TABLE refresh_tokens ("
           " token_hash TEXT PRIMARY KEY,"
           " family_id TEXT NOT NULL REFERENCES session_families (id) ON DELETE CASCADE,"
           " issued_at BIGINT NOT NULL,"
           " expires_at BIGINT NOT NULL,"
           " rotated_at BIGINT)",
           "CREATE INDEX refresh_tokens_family ON refresh_tokens (family_id)",
           "CREATE TABLE access_tokens ("
           " token_hash TEXT PRIMARY KEY,"
           " family_id TEXT NOT NULL REFERENCES session_families (id) ON DELETE CASCADE,"
           " expires_at BIGINT NOT NULL)",
           "CREATE INDEX access_tokens_family ON access_tokens (family_id)",
       }},
      // A rotated refresh token remembers its successor (hash, and the session sealed under
      // the rotated token), so a client whose reply was lost can ask again for a moment.
      {2,
       "refresh successors",
       {
           "ALTER TABLE refresh_tokens ADD COLUMN successor_hash TEXT",
           "ALTER TABLE refresh_tokens ADD COLUMN successor_sealed TEXT",
       }},
      // Cloud projects, keyed by their owner first: an id is only ever looked up within one
      // user's projects. A deleted project keeps its row (deleted_at set, contents cleared) so
      // its version keeps counting if the id is used again.
      {3,
       "cloud projects",
       {
           "CREATE TABLE projects ("
           " user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,"
           " id TEXT NOT NULL,"
           " name TEXT NOT NULL,"
           " document TEXT NOT NULL,"
           " thumb TEXT,"
           " version BIGINT NOT NULL,"
           " updated_at BIGINT NOT NULL,"
           " deleted_at BIGINT,"
           " PRIMARY KEY (user_id, id))",
           "CREATE INDEX projects_by_update ON projects (user_id, updated_at)",
       }},
  };
  return kMigrations;
}

namespace {
const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS schema_migrations ("
    " version BIGINT PRIMARY KEY,"
    " name TEXT NOT NULL,"
    " applied_at BIGINT NOT NULL)";

std::vector<std::int64_t> versions(SqlSession& s) {
  std::vector<std::int64_t> out;
  for (const auto& row : s.exec("SELECT version FROM schema_migrations ORDER BY version").rows)
    out.push_back(row.integer(0));
  return out;
}
}  // namespace

int migrate(Database& db, const std::vector<Migration>& migrations, std::int64_t now_ms) {
  int applied = 0;
  db.transact([&](SqlSession& s) {
    db.lock_for_migration(s);
    s.exec(kCreateTable);
    auto done = versions(s);
    std::int64_t known = migrations.empty() ? 0 : migrations.back().version;
    if (!done.empty() && done.back() > known)
      throw DatabaseError("the database has schema version " + std::to_string(done.back()) +
                          ", newer than this program knows (" + std::to_string(known) + ")");
    for (const auto& m : migrations) {
      if (std::find(done.begin(), done.end(), m.version) != done.end()) continue;
      for (const auto& statement : m.statements) s.exec(statement);
      s.exec("INSERT INTO schema_migrations (version, name, applied_at) VALUES (?, ?, ?)",
             {m.version, m.name, now_ms});
      ++applied;
    }
  });
  return applied;
}

std::vector<std::int64_t> applied_migrations(Database& db) {
  std::vector<std::int64_t> out;
  db.transact([&](SqlSession& s) {
    s.exec(kCreateTable);
    out = versions(s);
  });
  return out;
}

}  // namespace qm::account
