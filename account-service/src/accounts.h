#pragma once
// Sign-in and session rules, apart from HTTP: hand-off codes bound to the application's
// challenge, short access tokens, refresh tokens that rotate on every use.
#include <cstdint>
#include <optional>
#include <string>

#include "clock.h"
#include "store.h"

namespace qm::account {

struct Lifetimes {
  std::int64_t access_ms = 15 * 60 * 1000;
  std::int64_t refresh_ms = 30LL * 24 * 60 * 60 * 1000;
  std::int64_t handoff_ms = 5 * 60 * 1000;
  std::int64_t auth_request_ms = 10 * 60 * 1000;
  // How long after a rotation the previous refresh token still gets the same successor: a
  // client whose reply was lost retries after its request time-out and back-off.
  std::int64_t refresh_grace_ms = 30 * 1000;
};

struct Session {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_at = 0;
  User user;
};

// What a browser needs to carry through a sign-in page: the request's id and its CSRF token go
// into the page, the browser secret into a cookie.
struct StartedRequest {
  std::string request_id;
  std::string csrf;
  std::string browser;
  AuthRequest record;
};

class Accounts {
 public:
  Accounts(Store& store, const Clock& clock, Lifetimes lifetimes = {})
      : store_(store), clock_(clock), lifetimes_(lifetimes) {}

  const Clock& clock() const { return clock_; }
  const Lifetimes& lifetimes() const { return lifetimes_; }
  Store& store() { return store_; }

  // `browser` is the secret the browser already carries, or empty for a new one.
  StartedRequest begin(const std::string& provider, const std::string& challenge,
                       const std::string& next_path, std::string browser,
                       std::optional<std::string> pkce_verifier = std::nullopt);
  // The request still open for this browser, checked against its page's CSRF token.
  std::optional<AuthRequest> find(const std::string& request_id, const std::string& csrf,
                                  const std::string& browser);
  // Finishes it (once); the same checks as find.
  std::optional<AuthRequest> finish(const std::string& request_id, const std::string& csrf,
                                    const std::string& browser);

  // A one-time code for the application, bound to its challenge.
  std::string issue_handoff(const std::string& challenge, const User& user);
  // The code and the verifier whose SHA-256 is the challenge: a new session, or none.
  std::optional<Session> exchange(const std::string& code, const std::string& verifier);
  std::optional<Session> refresh(const std::string& refresh_token);
  void sign_out(const std::string& refresh_token);
  std::optional<User> authenticate(const std::string& access_token);

 private:
  bool matches(const AuthRequest& r, const std::string& csrf, const std::string& browser) const;
  std::pair<TokenPair, Session> fresh_tokens(std::int64_t now) const;

  Store& store_;
  const Clock& clock_;
  Lifetimes lifetimes_;
};

// Whether the text is the application's challenge form: 64 lowercase hexadecimal characters.
bool is_challenge(const std::string& text);
// A path inside the service to return to; anything else becomes "/".
std::string safe_next_path(const std::string& next);

}  // namespace qm::account
