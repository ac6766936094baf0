/*
 * Keeps users, pending sign-ins, hand-off codes and tokens in SQL, and decides whether a
 * credential is fresh, repeated or replayed. A session is a family: redeeming a code creates it,
 * each rotation adds a token pair to it, and setting its revoked_at shuts out all its tokens at
 * once. One-time items are claimed by a single UPDATE or DELETE with RETURNING, so the row that
 * comes back is the proof of having won. Callers pass the time in milliseconds, and a row whose
 * expires_at equals now has already expired.
 */
#include "store.h"

#include "crypto.h"
#include "migrations.h"

namespace qm::account {
namespace {

// Longer than any grace a rotation is given.
constexpr std::int64_t kSealedSuccessorKeptMs = 10 * 60 * 1000;

// user_from reads these by position, so the order here, in user_from and in the join of
// user_for_access must change together.
const char* kUserColumns = "id, provider, subject, name, email";

User user_from(const SqlRow& row, std::size_t first = 0) {
  return User{row.text(first), row.text(first + 1), row.text(first + 2), row.text(first + 3),
              row.text(first + 4)};
}

std::optional<User> user_by_id(SqlSession& s, const std::string& id) {
  auto r = s.exec(std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?", {id});
  if (r.rows.empty()) return std::nullopt;
  return user_from(r.rows[0]);
}

// Both tokens hang on the family and not on each other. Rotation therefore leaves earlier access
// tokens working until they expire, and only revoking the family ends them sooner.
void insert_tokens(SqlSession& s, const std::string& family, const TokenPair& t, std::int64_t now) {
  s.exec(
      "INSERT INTO refresh_tokens (token_hash, family_id, issued_at, expires_at)"
      " VALUES (?, ?, ?, ?)",
      {t.refresh_hash, family, now, t.refresh_expires_at});
  s.exec("INSERT INTO access_tokens (token_hash, family_id, expires_at) VALUES (?, ?, ?)",
         {t.access_hash, family, t.access_expires_at});
}

// The IS NULL condition keeps the time of the first revocation and makes a second call harmless.
void revoke(SqlSession& s, const std::string& family, std::int64_t now) {
  s.exec("UPDATE session_families SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL",
         {now, family});
}

AuthRequest request_from(const SqlRow& row) {
  AuthRequest r;
  r.id_hash = row.text(0);
  r.provider = row.text(1);
  r.challenge = row.text(2);
  r.next_path = row.text(3);
  r.csrf_hash = row.text(4);
  r.browser_hash = row.text(5);
  // NULL stays an empty optional instead of becoming an empty string, because provider_callback
  // takes a present verifier as the mark of a provider sign-in.
  if (!row.is_null(6)) r.pkce_verifier = row.text(6);
  r.expires_at = row.integer(7);
  return r;
}

// Serves as the insert list and as the result list, so its order must match the values in
// save_auth_request and the indexes in request_from.
const char* kRequestColumns =
    "id_hash, provider, challenge, next_path, csrf_hash, browser_hash, pkce_verifier, expires_at";

}  // namespace

Store::Store(std::unique_ptr<Database> db) : db_(std::move(db)) {}

// The qualification is needed because the member's own name hides the free function.
int Store::migrate(std::int64_t now) { return account::migrate(*db_, schema_migrations(), now); }

// The new UUID counts only for a first sign-in. On a conflict the stored id and created_at stay,
// name and e-mail are replaced, and RETURNING gives the stored row, so sessions that refer to the
// user stay valid.
User Store::upsert_user(const std::string& provider, const std::string& subject,
                        const std::string& name, const std::string& email, std::int64_t now) {
  User user;
  db_->transact([&](SqlSession& s) {
    auto r =
        s.exec(std::string("INSERT INTO users (id, provider, subject, name, email, created_at, "
                           "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"
                           " ON CONFLICT (provider, subject) DO UPDATE SET name = excluded.name,"
                           " email = excluded.email, updated_at = excluded.updated_at RETURNING ") +
                   kUserColumns,
               {random_uuid(), provider, subject, name, email, now, now});
    user = user_from(r.rows.at(0));
  });
  return user;
}

std::optional<User> Store::find_user(const std::string& id) {
  std::optional<User> user;
  db_->read([&](SqlSession& s) { user = user_by_id(s, id); });
  return user;
}

void Store::save_auth_request(const AuthRequest& r) {
  db_->transact([&](SqlSession& s) {
    SqlValue pkce = r.pkce_verifier ? SqlValue(*r.pkce_verifier) : SqlValue(nullptr);
    s.exec(std::string("INSERT INTO auth_requests (") + kRequestColumns +
               ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
           {r.id_hash, r.provider, r.challenge, r.next_path, r.csrf_hash, r.browser_hash, pkce,
            r.expires_at});
  });
}

// Leaves the row in place, so the same request can be looked up again or taken later.
std::optional<AuthRequest> Store::find_auth_request(const std::string& id_hash, std::int64_t now) {
  std::optional<AuthRequest> out;
  db_->read([&](SqlSession& s) {
    auto r = s.exec(std::string("SELECT ") + kRequestColumns +
                        " FROM auth_requests WHERE id_hash = ? AND expires_at > ?",
                    {id_hash, now});
    if (!r.rows.empty()) out = request_from(r.rows[0]);
  });
  return out;
}

// Deleting and reading in one statement lets only one of two concurrent callers get the row. An
// expired request is deleted as well, but reported as absent.
std::optional<AuthRequest> Store::take_auth_request(const std::string& id_hash, std::int64_t now) {
  std::optional<AuthRequest> out;
  db_->transact([&](SqlSession& s) {
    auto r = s.exec(
        std::string("DELETE FROM auth_requests WHERE id_hash = ? RETURNING ") + kRequestColumns,
        {id_hash});
    if (!r.rows.empty()) {
      auto request = request_from(r.rows[0]);
      if (request.expires_at > now) out = std::move(request);
    }
  });
  return out;
}

void Store::save_handoff(const std::string& code_hash, const std::string& challenge,
                         const std::string& user_id, std::int64_t expires_at) {
  db_->transact([&](SqlSession& s) {
    s.exec(
        "INSERT INTO handoff_codes (code_hash, challenge, user_id, expires_at)"
        " VALUES (?, ?, ?, ?)",
        {code_hash, challenge, user_id, expires_at});
  });
}

// The outcome stays invalid for an unknown code, a wrong challenge or an unused code that has
// expired, and none of these changes a row.
RedeemResult Store::redeem_handoff(const std::string& code_hash, const std::string& challenge,
                                   const TokenPair& tokens, std::int64_t now) {
  RedeemResult result;
  db_->transact([&](SqlSession& s) {
    // The family id is chosen before the claim so that the UPDATE can record it in the code's row,
    // where a later reuse finds the session to revoke.
    std::string family = random_uuid();
    // The conditional UPDATE is the claim: of two concurrent redemptions only one sees a row.
    auto claimed = s.exec(
        "UPDATE handoff_codes SET used_at = ?, family_id = ?"
        " WHERE code_hash = ? AND challenge = ? AND used_at IS NULL AND expires_at > ?"
        " RETURNING user_id",
        {now, family, code_hash, challenge, now});
    if (claimed.rows.empty()) {
      auto seen =
          s.exec("SELECT used_at, family_id FROM handoff_codes WHERE code_hash = ?", {code_hash});
      // A set used_at means the code was spent before. The challenge is not compared here, so
      // presenting a spent code with a different challenge also revokes its session.
      if (!seen.rows.empty() && !seen.rows[0].is_null(0)) {
        result.outcome = Redeemed::reused;
        if (!seen.rows[0].is_null(1)) revoke(s, seen.rows[0].text(1), now);
      }
      // Reuse is reported by a normal return and not by an exception, since an exception would
      // roll back the revocation just made.
      return;
    }
    auto user = user_by_id(s, claimed.rows[0].text(0));
    if (!user) return;
    s.exec("INSERT INTO session_families (id, user_id, created_at) VALUES (?, ?, ?)",
           {family, user->id, now});
    insert_tokens(s, family, tokens, now);
    result.outcome = Redeemed::ok;
    result.user = std::move(user);
  });
  return result;
}

// Claims the old token and adds the new pair to its family. If the claim fails, the old row tells
// an unusable token from a repeat and from a replay.
RedeemResult Store::rotate_refresh(const std::string& refresh_hash, const TokenPair& tokens,
                                   std::int64_t now, const RotationGrace& grace) {
  RedeemResult result;
  db_->transact([&](SqlSession& s) {
    SqlValue sealed =
        grace.successor_sealed.empty() ? SqlValue(nullptr) : SqlValue(grace.successor_sealed);
    // The conditional UPDATE is the claim: of two concurrent rotations only one sees a row, and
    // the other then finds the successor it recorded.
    auto claimed = s.exec(
        "UPDATE refresh_tokens SET rotated_at = ?, successor_hash = ?, successor_sealed = ?"
        " WHERE token_hash = ? AND rotated_at IS NULL AND expires_at > ?"
        " AND family_id IN (SELECT id FROM session_families WHERE revoked_at IS NULL)"
        " RETURNING family_id",
        {now, tokens.refresh_hash, sealed, refresh_hash, now});
    if (claimed.rows.empty()) {
      auto seen = s.exec(
          "SELECT family_id, rotated_at, successor_hash, successor_sealed FROM refresh_tokens"
          " WHERE token_hash = ?",
          {refresh_hash});
      // A row that was never rotated but could not be claimed has expired or belongs to a revoked
      // family. That is merely invalid, not a replay, so nothing is revoked.
      if (seen.rows.empty() || seen.rows[0].is_null(1)) return;
      const auto& row = seen.rows[0];
      const std::string family = row.text(0);
      // The window is the one passed with this call, and its end is included: with rotated_at
      // 80000 and grace_ms 30000, a repeat at 110000 is recent and one at 110001 is not.
      bool recent = now - row.integer(1) <= grace.grace_ms;
      // A rotation that sealed nothing stored NULL, so a repeat of it counts as reuse however soon
      // it comes.
      if (recent && !row.is_null(2) && !row.is_null(3)) {
        // Only the immediate predecessor of the live token is answered again.
        auto current = s.exec(
            "SELECT f.user_id FROM refresh_tokens r JOIN session_families f ON f.id = r.family_id"
            " WHERE r.token_hash = ? AND r.rotated_at IS NULL AND r.expires_at > ?"
            " AND f.revoked_at IS NULL",
            {row.text(2), now});
        // Suppose A was rotated into B. While B is current, repeating A finds a row here; once B
        // has been rotated into C, repeating A finds none and the family is revoked, even within
        // the grace.
        if (!current.rows.empty()) {
          if (auto user = user_by_id(s, current.rows[0].text(0))) {
            result.outcome = Redeemed::repeated;
            result.user = std::move(user);
            // This is what the first rotation sealed. The tokens passed to the repeated call are
            // not stored, so the caller must answer with the sealed session and not with them.
            result.successor_sealed = row.text(3);
            return;
          }
        }
      }
      result.outcome = Redeemed::reused;
      revoke(s, family, now);
      return;
    }
    const std::string family = claimed.rows[0].text(0);
    // The claim required a live family with this id, so the row exists in the same transaction and
    // at(0) finds it.
    auto owner = s.exec("SELECT user_id FROM session_families WHERE id = ?", {family});
    auto user = user_by_id(s, owner.rows.at(0).text(0));
    if (!user) return;
    insert_tokens(s, family, tokens, now);
    result.outcome = Redeemed::ok;
    result.user = std::move(user);
  });
  return result;
}

// Checks the token's own expiry and the family's revocation on every lookup, so a revoked session
// is refused without its access tokens being deleted.
std::optional<User> Store::user_for_access(const std::string& access_hash, std::int64_t now) {
  std::optional<User> out;
  db_->read([&](SqlSession& s) {
    auto r = s.exec(
        "SELECT u.id, u.provider, u.subject, u.name, u.email FROM access_tokens a"
        " JOIN session_families f ON f.id = a.family_id JOIN users u ON u.id = f.user_id"
        " WHERE a.token_hash = ? AND a.expires_at > ? AND f.revoked_at IS NULL",
        {access_hash, now});
    if (!r.rows.empty()) out = user_from(r.rows[0]);
  });
  return out;
}

// Rotated tokens keep their rows until they expire, so an old one still leads to its family. The
// result is also false if the family was already revoked.
bool Store::revoke_family(const std::string& refresh_hash, std::int64_t now) {
  bool revoked = false;
  db_->transact([&](SqlSession& s) {
    auto r = s.exec(
        "UPDATE session_families SET revoked_at = ? WHERE revoked_at IS NULL AND id IN"
        " (SELECT family_id FROM refresh_tokens WHERE token_hash = ?)",
        {now, refresh_hash});
    revoked = r.affected > 0;
  });
  return revoked;
}

// The count covers deleted rows only; clearing sealed successors is left out. At now = 1000000
// that step clears tokens rotated at or before 400000, which is 600000 ms earlier.
std::int64_t Store::purge_expired(std::int64_t now) {
  std::int64_t removed = 0;
  db_->transact([&](SqlSession& s) {
    removed += s.exec("DELETE FROM auth_requests WHERE expires_at <= ?", {now}).affected;
    removed += s.exec("DELETE FROM handoff_codes WHERE expires_at <= ?", {now}).affected;
    removed += s.exec("DELETE FROM access_tokens WHERE expires_at <= ?", {now}).affected;
    // A sealed successor serves only a repeat seconds after its rotation; it goes long before
    // the rotated token itself.
    s.exec(
        "UPDATE refresh_tokens SET successor_sealed = NULL"
        " WHERE successor_sealed IS NOT NULL AND rotated_at <= ?",
        {now - kSealedSuccessorKeptMs});
    // Rotated refresh tokens stay until they would have expired, so a replay is still caught.
    removed += s.exec("DELETE FROM refresh_tokens WHERE expires_at <= ?", {now}).affected;
    // Runs last because a family goes only when no refresh token or hand-off code refers to it,
    // and the deletions above decide that. A family whose last such row has just been removed goes
    // in the same pass.
    removed += s.exec(
                    "DELETE FROM session_families WHERE NOT EXISTS"
                    " (SELECT 1 FROM refresh_tokens r WHERE r.family_id = session_families.id)"
                    " AND NOT EXISTS (SELECT 1 FROM handoff_codes h"
                    " WHERE h.family_id = session_families.id)")
                   .affected;
  });
  return removed;
}

// Migrates before returning, so callers never see a store with an outdated schema; if migration
// throws, the store is destroyed on the way out.
std::unique_ptr<Store> open_store(const std::string& database, std::int64_t now) {
  auto store = std::make_unique<Store>(is_postgres_url(database) ? open_postgres(database)
                                                                 : open_sqlite(database));
  store->migrate(now);
  return store;
}

}  // namespace qm::account
