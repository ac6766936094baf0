#pragma once
// Versioned schema: numbered migrations, applied in order, each recorded in schema_migrations in
// the same transaction as its statements, so a restart applies only what is missing.
#include <cstdint>
#include <string>
#include <vector>

#include "database.h"

namespace qm::account {

struct Migration {
  std::int64_t version;
  std::string name;
  std::vector<std::string> statements;
};

// The service's migrations, oldest first.
const std::vector<Migration>& schema_migrations();

// Applies the migrations the database lacks; returns how many were applied. Refuses a database
// that a newer build has already migrated past what this one knows.
int migrate(Database& db, const std::vector<Migration>& migrations, std::int64_t now_ms);

std::vector<std::int64_t> applied_migrations(Database& db);

}  // namespace qm::account
