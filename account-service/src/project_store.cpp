/*
 * Keeps projects as rows keyed by user and id, and turns query results into the types the routes
 * use. Reads skip rows marked as deleted. A save is a single conditional write that returns the
 * new metadata if it took effect; when it returns no row, a second query in the same transaction
 * finds out why. Removal blanks the row but keeps its version, which a later create counts on
 * from.
 */
#include "project_store.h"

#include <cstdio>
#include <ctime>

namespace qm::account {
namespace {

// Reads by position: a query passed through here must begin its column list with id, name,
// version, updated_at, in that order.
ProjectMeta meta_from(const SqlRow& row) {
  return ProjectMeta{row.text(0), row.text(1), row.integer(2), row.integer(3)};
}

}  // namespace

std::vector<ProjectMeta> ProjectStore::list(const std::string& user_id) {
  std::vector<ProjectMeta> out;
  db_.read([&](SqlSession& s) {
    auto r = s.exec(
        "SELECT id, name, version, updated_at FROM projects"
        " WHERE user_id = ? AND deleted_at IS NULL ORDER BY updated_at DESC, id",
        {user_id});
    out.reserve(r.rows.size());
    for (const auto& row : r.rows) out.push_back(meta_from(row));
  });
  return out;
}

std::optional<StoredProject> ProjectStore::load(const std::string& user_id, const std::string& id) {
  std::optional<StoredProject> out;
  db_.read([&](SqlSession& s) {
    auto r = s.exec(
        "SELECT id, name, version, updated_at, document, thumb FROM projects"
        " WHERE user_id = ? AND id = ? AND deleted_at IS NULL",
        {user_id, id});
    if (r.rows.empty()) return;
    const auto& row = r.rows[0];
    // `thumb` starts out empty and is filled only from a non-null column, so a missing one stays
    // distinct from an empty text.
    out = StoredProject{meta_from(row), row.text(4), std::nullopt};
    if (!row.is_null(5)) out->thumb = row.text(5);
  });
  return out;
}

SaveResult ProjectStore::save(const std::string& user_id, const std::string& id,
                              std::int64_t expected, const ProjectDraft& draft, std::int64_t now) {
  SaveResult result;
  SqlValue thumb = draft.thumb ? SqlValue(*draft.thumb) : SqlValue(nullptr);
  db_.transact([&](SqlSession& s) {
    // The version test is part of the write: of racing saves at one version exactly one
    // changes a row, and the others see none.
    SqlResult written;
    // Example: a project deleted at version 7 comes back as version 8, so a late save that still
    // names 7 matches nothing. If the row is live, the final WHERE blocks the update, no row is
    // returned and the create ends as a conflict.
    if (expected == 0) {
      // Insert if absent. A deleted project's row stays behind with its last version, so a
      // project made again under its id continues past it and no stale save can land on it.
      written = s.exec(
          "INSERT INTO projects (user_id, id, name, document, thumb, version, updated_at)"
          " VALUES (?, ?, ?, ?, ?, 1, ?)"
          " ON CONFLICT (user_id, id) DO UPDATE SET name = excluded.name,"
          " document = excluded.document, thumb = excluded.thumb,"
          " version = projects.version + 1, updated_at = excluded.updated_at, deleted_at = NULL"
          " WHERE projects.deleted_at IS NOT NULL"
          " RETURNING id, name, version, updated_at",
          {user_id, id, draft.name, draft.document, thumb, now});
    } else {
      written = s.exec(
          "UPDATE projects SET name = ?, document = ?, thumb = ?, version = version + 1,"
          " updated_at = ?"
          " WHERE user_id = ? AND id = ? AND version = ? AND deleted_at IS NULL"
          " RETURNING id, name, version, updated_at",
          {draft.name, draft.document, thumb, now, user_id, id, expected});
    }
    if (!written.rows.empty()) {
      result = {SaveOutcome::saved, meta_from(written.rows[0])};
      return;
    }
    // Nothing was written. A live row means the version differed or, for a create, the project
    // already exists; no live row means there was nothing to replace.
    auto current = s.exec(
        "SELECT id, name, version, updated_at FROM projects"
        " WHERE user_id = ? AND id = ? AND deleted_at IS NULL",
        {user_id, id});
    if (current.rows.empty()) {
      result = {SaveOutcome::missing, std::nullopt};
    } else {
      result = {SaveOutcome::conflict, meta_from(current.rows[0])};
    }
  });
  return result;
}

// The test on `deleted_at` makes a second removal a no-op that keeps the first deletion time.
void ProjectStore::remove(const std::string& user_id, const std::string& id, std::int64_t now) {
  db_.transact([&](SqlSession& s) {
    // What the user saved goes; the id and its last version stay (see `save`).
    s.exec(
        "UPDATE projects SET name = '', document = '', thumb = NULL, deleted_at = ?"
        " WHERE user_id = ? AND id = ? AND deleted_at IS NULL",
        {now, user_id, id});
  });
}

std::string utc_timestamp(std::int64_t ms) {
  std::int64_t seconds = ms / 1000, millis = ms % 1000;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 ms gives 0 s and -1 ms,
  // corrected to -1 s and 999 ms, or 1969-12-31T23:59:59.999Z.
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(millis));
  return out;
}

}  // namespace qm::account
