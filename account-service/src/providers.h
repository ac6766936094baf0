#pragma once
// Sign-in through Google or GitHub: the authorization-code flow with PKCE, run by the service
// (a confidential client), ending in the provider's verified e-mail address.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qm::account {

struct ProviderEndpoints {
  std::string authorize_url;
  std::string token_url;
  std::string user_url;
  std::string emails_url;  // GitHub keeps addresses apart from the profile
  std::string scope;
};

// The documented endpoints of "google" or "github"; none for any other name.
std::optional<ProviderEndpoints> provider_endpoints(const std::string& provider);

struct OAuthClient {
  std::string client_id;
  std::string client_secret;
  ProviderEndpoints endpoints;
};

// The provider's authorization page for this request.
std::string authorization_url(const OAuthClient& client, const std::string& redirect_uri,
                              const std::string& state, const std::string& pkce_verifier);

struct HttpReply {
  int status = 0;
  std::string body;
};

// Outgoing HTTPS, verified against the system's authorities (or a given bundle).
class HttpsFetcher {
 public:
  virtual ~HttpsFetcher() = default;
  // `form` non-empty makes it a POST of application/x-www-form-urlencoded.
  virtual HttpReply fetch(const std::string& url, const std::map<std::string, std::string>& headers,
                          const std::string& form) = 0;
};

class BeastFetcher final : public HttpsFetcher {
 public:
  // An empty `ca_file` means the system's trust store.
  explicit BeastFetcher(std::string ca_file = {}) : ca_file_(std::move(ca_file)) {}
  HttpReply fetch(const std::string& url, const std::map<std::string, std::string>& headers,
                  const std::string& form) override;

 private:
  std::string ca_file_;
};

struct ProviderIdentity {
  std::string subject;
  std::string name;
  std::string email;
};

// Why a provider sign-in did not give an identity, as the deep link's `error` value.
struct ProviderFailure {
  std::string error;   // "email" when no verified address, "server_error" otherwise
  std::string detail;  // for the service's log; never holds a token or code
};

std::variant<ProviderIdentity, ProviderFailure> complete_provider_sign_in(
    const std::string& provider, const OAuthClient& client, HttpsFetcher& fetcher,
    const std::string& code, const std::string& redirect_uri, const std::string& pkce_verifier);

// application/x-www-form-urlencoded text of the pairs, in order.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace qm::account
