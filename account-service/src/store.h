#pragma once
// The service's records, whatever database holds them. Tokens and codes arrive here already
// hashed; nothing in the database can be replayed as a credential.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "database.h"

namespace qm::account {

struct User {
  std::string id;
  std::string provider;
  std::string subject;  // the provider's own id for the person (the e-mail for local accounts)
  std::string name;
  std::string email;
};

struct AuthRequest {
  std::string id_hash;
  std::string provider;
  std::string challenge;  // the application's, echoed back as the deep link's state
  std::string next_path;
  std::string csrf_hash;
  std::string browser_hash;  // the cookie that ties the request to the browser that began it
  std::optional<std::string> pkce_verifier;  // ours, for the provider's token endpoint
  std::int64_t expires_at = 0;
};

// The hashes and lifetimes of a fresh access and refresh token pair.
struct TokenPair {
  std::string access_hash;
  std::int64_t access_expires_at = 0;
  std::string refresh_hash;
  std::int64_t refresh_expires_at = 0;
};

// `repeated`: a refresh token presented again just after its rotation, answered with the
// successor it already has.
enum class Redeemed { ok, invalid, reused, repeated };
struct RedeemResult {
  Redeemed outcome = Redeemed::invalid;
  std::optional<User> user;
  std::string successor_sealed;  // with `repeated`: what the first rotation sealed
};

// What a rotation keeps for a repeat of the same request: the new session sealed under the old
// token, honoured for `grace_ms` after the rotation while the successor is still current.
struct RotationGrace {
  std::string successor_sealed;
  std::int64_t grace_ms = 0;
};

class Store {
 public:
  explicit Store(std::unique_ptr<Database> db);
  Database& database() { return *db_; }

  // Applies the schema migrations; safe to call on every start.
  int migrate(std::int64_t now);

  User upsert_user(const std::string& provider, const std::string& subject, const std::string& name,
                   const std::string& email, std::int64_t now);
  std::optional<User> find_user(const std::string& id);

  void save_auth_request(const AuthRequest& request);
  std::optional<AuthRequest> find_auth_request(const std::string& id_hash, std::int64_t now);
  // Removes and returns the request: each one finishes at most once.
  std::optional<AuthRequest> take_auth_request(const std::string& id_hash, std::int64_t now);

  void save_handoff(const std::string& code_hash, const std::string& challenge,
                    const std::string& user_id, std::int64_t expires_at);
  // Spends a hand-off code whose challenge matches and starts a session family with `tokens`.
  // A code presented again revokes the session it already produced.
  RedeemResult redeem_handoff(const std::string& code_hash, const std::string& challenge,
                              const TokenPair& tokens, std::int64_t now);
  // Replaces a refresh token by `tokens` in its family. A token that was already rotated is a
  // replay and the whole family is revoked, unless it was rotated at most `grace.grace_ms` ago
  // into a successor that is still current: then the outcome is `repeated` with what that
  // rotation sealed.
  RedeemResult rotate_refresh(const std::string& refresh_hash, const TokenPair& tokens,
                              std::int64_t now, const RotationGrace& grace = {});
  // The user an unexpired access token of a live family belongs to.
  std::optional<User> user_for_access(const std::string& access_hash, std::int64_t now);
  // Revokes the family of a refresh token (current or rotated); false when there was none.
  bool revoke_family(const std::string& refresh_hash, std::int64_t now);
  // Deletes what can no longer be used; returns the number of rows removed.
  std::int64_t purge_expired(std::int64_t now);

 private:
  std::unique_ptr<Database> db_;
};

// SQLite file or PostgreSQL URL, migrated.
std::unique_ptr<Store> open_store(const std::string& database, std::int64_t now);

}  // namespace qm::account
