/*
 * Runs a sign-in from its first page to a renewable session. begin saves a pending request, finish
 * checks and takes it, issue_handoff binds a one-time code to the application's challenge,
 * exchange trades that code for tokens, and refresh replaces them. Raw tokens go back to the
 * caller, while the store gets their hashes or, for a repeated refresh, a sealed copy. The current
 * time is passed into the store with the calls that look up or redeem something.
 */
#include "accounts.h"

#include "crypto.h"

namespace qm::account {

bool is_challenge(const std::string& text) {
  // A challenge is compared with sha256_hex output, which is 64 lowercase digits, so uppercase
  // hexadecimal is refused rather than converted.
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string safe_next_path(const std::string& next) {
  // Browsers read "//host" as another site and treat a backslash like a slash, so a leading slash
  // alone does not keep the path local. A path of 2048 bytes passes, one of 2049 becomes "/".
  if (next.empty() || next[0] != '/' || next.rfind("//", 0) == 0 ||
      next.find('\\') != std::string::npos || next.size() > 2048)
    return "/";
  // Browsers drop tabs and newlines inside a URL, which could turn "/", tab, "/host" into
  // "//host". The unsigned type keeps bytes from 0x80 up out of the control range.
  for (unsigned char c : next)
    if (c < 0x20 || c == 0x7f) return "/";
  return next;
}

StartedRequest Accounts::begin(const std::string& provider, const std::string& challenge,
                               const std::string& next_path, std::string browser,
                               std::optional<std::string> pkce_verifier) {
  StartedRequest out;
  out.request_id = random_token();
  out.csrf = random_token();
  // Reusing the secret a browser already carries keeps its earlier open requests matching when it
  // starts another one.
  out.browser = browser.empty() ? random_token() : std::move(browser);
  auto& r = out.record;
  r.id_hash = token_hash(out.request_id);
  r.provider = provider;
  r.challenge = challenge;
  r.next_path = safe_next_path(next_path);
  r.csrf_hash = token_hash(out.csrf);
  r.browser_hash = token_hash(out.browser);
  // Stored as given, not hashed, because PKCE requires sending the verifier itself to the provider
  // later.
  r.pkce_verifier = std::move(pkce_verifier);
  r.expires_at = clock_.now_ms() + lifetimes_.auth_request_ms;
  store_.save_auth_request(r);
  return out;
}

bool Accounts::matches(const AuthRequest& r, const std::string& csrf,
                       const std::string& browser) const {
  // Both comparisons always run, so timing does not tell which one failed.
  bool csrf_ok = constant_time_equal(r.csrf_hash, token_hash(csrf));
  bool browser_ok = constant_time_equal(r.browser_hash, token_hash(browser));
  // The empty string has a valid SHA-256 too, so missing values are refused explicitly.
  return csrf_ok && browser_ok && !csrf.empty() && !browser.empty();
}

std::optional<AuthRequest> Accounts::find(const std::string& request_id, const std::string& csrf,
                                          const std::string& browser) {
  if (request_id.empty()) return std::nullopt;
  auto r = store_.find_auth_request(token_hash(request_id), clock_.now_ms());
  if (!r || !matches(*r, csrf, browser)) return std::nullopt;
  return r;
}

std::optional<AuthRequest> Accounts::finish(const std::string& request_id, const std::string& csrf,
                                            const std::string& browser) {
  // Checked before taking, so a forged post cannot use up someone else's request.
  if (!find(request_id, csrf, browser)) return std::nullopt;
  // The result comes from the take, not from the earlier find, so the store decides when two posts
  // pass the check together.
  return store_.take_auth_request(token_hash(request_id), clock_.now_ms());
}

std::string Accounts::issue_handoff(const std::string& challenge, const User& user) {
  std::string code = random_token();
  store_.save_handoff(token_hash(code), challenge, user.id,
                      clock_.now_ms() + lifetimes_.handoff_ms);
  return code;
}

// Builds two views of the same tokens: hashes for the store and raw text for the client. Nothing
// is saved here, and the caller must still fill in session.user.
std::pair<TokenPair, Session> Accounts::fresh_tokens(std::int64_t now) const {
  Session session;
  session.access_token = random_token();
  session.refresh_token = random_token();
  session.expires_at = now + lifetimes_.access_ms;
  TokenPair pair{token_hash(session.access_token), session.expires_at,
                 token_hash(session.refresh_token), now + lifetimes_.refresh_ms};
  return {pair, session};
}

std::optional<Session> Accounts::exchange(const std::string& code, const std::string& verifier) {
  if (code.empty() || verifier.empty()) return std::nullopt;
  std::int64_t now = clock_.now_ms();
  auto [pair, session] = fresh_tokens(now);
  // Hashing the verifier recreates the challenge given to issue_handoff. The new pair goes along
  // in the same call, so the code is redeemed and its tokens recorded together.
  auto result = store_.redeem_handoff(token_hash(code), sha256_hex(verifier), pair, now);
  if (result.outcome != Redeemed::ok || !result.user) return std::nullopt;
  session.user = *result.user;
  return session;
}

namespace {

// The session a rotation hands out, as sealed for a repeat of the same refresh.
std::string session_text(const Session& s) {
  // A newline cannot occur in a base64url token, so it separates the fields unambiguously.
  return s.access_token + "\n" + s.refresh_token + "\n" + std::to_string(s.expires_at);
}

std::optional<Session> session_from_text(const std::string& text) {
  auto first = text.find('\n');
  // For "A\nR\n900" the breaks are at 1 and 3, giving "A", "R" and 900.
  auto second = first == std::string::npos ? first : text.find('\n', first + 1);
  if (second == std::string::npos) return std::nullopt;
  Session s;
  s.access_token = text.substr(0, first);
  s.refresh_token = text.substr(first + 1, second - first - 1);
  try {
    s.expires_at = std::stoll(text.substr(second + 1));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return s;
}

}  // namespace

std::optional<Session> Accounts::refresh(const std::string& refresh_token) {
  if (refresh_token.empty()) return std::nullopt;
  std::int64_t now = clock_.now_ms();
  auto [pair, session] = fresh_tokens(now);
  // The successor is sealed under the old refresh token, so a client repeating that token can open
  // it while the store alone cannot.
  RotationGrace grace{seal(refresh_token, session_text(session)), lifetimes_.refresh_grace_ms};
  auto result = store_.rotate_refresh(token_hash(refresh_token), pair, now, grace);
  if (!result.user) return std::nullopt;
  // A repeat discards the tokens just drawn and returns the earlier successor with its original
  // expiry, so both replies agree.
  if (result.outcome == Redeemed::repeated) {
    auto opened = unseal(refresh_token, result.successor_sealed);
    auto again = opened ? session_from_text(*opened) : std::nullopt;
    if (!again) return std::nullopt;
    again->user = *result.user;
    return again;
  }
  if (result.outcome != Redeemed::ok) return std::nullopt;
  session.user = *result.user;
  return session;
}

void Accounts::sign_out(const std::string& refresh_token) {
  if (refresh_token.empty()) return;
  store_.revoke_family(token_hash(refresh_token), clock_.now_ms());
}

std::optional<User> Accounts::authenticate(const std::string& access_token) {
  if (access_token.empty()) return std::nullopt;
  return store_.user_for_access(token_hash(access_token), clock_.now_ms());
}

}  // namespace qm::account
