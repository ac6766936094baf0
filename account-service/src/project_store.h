#pragma once
// Each user's cloud projects. Every statement is scoped to one user's rows, so no id a caller
// sends can reach another user's project. Versions count saves; a save names the version it
// replaces, and the database itself decides which of two racing saves wins.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database.h"

namespace qm::account {

struct ProjectMeta {
  std::string id;
  std::string name;
  std::int64_t version = 0;
  std::int64_t updated_at = 0;  // milliseconds since the epoch
};

struct StoredProject {
  ProjectMeta meta;
  std::string document;  // the JSON text exactly as it was saved
  std::optional<std::string> thumb;
};

struct ProjectDraft {
  std::string name;
  std::string document;  // JSON text, stored unchanged
  std::optional<std::string> thumb;
};

// `saved`: `project` is the new metadata. `conflict`: the stored project has another version
// (or, for a create, exists); `project` is what is stored. `missing`: a save of version N > 0
// found no live project (never created, or deleted since).
enum class SaveOutcome { saved, conflict, missing };
struct SaveResult {
  SaveOutcome outcome = SaveOutcome::missing;
  std::optional<ProjectMeta> project;
};

class ProjectStore {
 public:
  explicit ProjectStore(Database& db) : db_(db) {}

  // Newest first.
  std::vector<ProjectMeta> list(const std::string& user_id);
  std::optional<StoredProject> load(const std::string& user_id, const std::string& id);
  // `expected` 0 creates the project (or brings back one that was deleted, past its last
  // version); N > 0 replaces version N.
  SaveResult save(const std::string& user_id, const std::string& id, std::int64_t expected,
                  const ProjectDraft& draft, std::int64_t now);
  // Deleting what is not there is not an error.
  void remove(const std::string& user_id, const std::string& id, std::int64_t now);

 private:
  Database& db_;
};

// Fixed-width UTC, "2026-01-02T03:04:05.006Z", so text order is time order.
std::string utc_timestamp(std::int64_t ms);

}  // namespace qm::account
