#include "sign_in/sign_in.h"

#include <openssl/evp.h>

#include <boost/asio/this_coro.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <cctype>
#include <exception>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "async/one_shot.h"
#include "async/wait_outcome.h"
#include "editor/uuid.h"

namespace qm::sign_in {

namespace json = boost::json;
namespace urls = boost::urls;
using async::OneShot;
using async::WaitOutcome;

boost::json::value Handoff::to_json() const {
  json::object out;
  out["code"] = code;
  out["verifier"] = verifier;
  return out;
}

std::string make_verifier() { return editor::random_uuid_simple() + editor::random_uuid_simple(); }

std::string challenge_for(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// application/x-www-form-urlencoded, one side of a pair: '+' is a blank, %XX a byte; a '%'
// not followed by two hexadecimal digits stays as it is.
std::string form_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0f]);
    }
  }
  return out;
}

// The decoded query: each key with its values in order.
std::map<std::string, std::vector<std::string>, std::less<>> form_pairs(std::string_view query) {
  std::map<std::string, std::vector<std::string>, std::less<>> pairs;
  while (true) {
    const auto amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    if (!item.empty()) {
      const auto eq = item.find('=');
      std::string key = form_decode(item.substr(0, eq));
      std::string value =
          eq == std::string_view::npos ? std::string() : form_decode(item.substr(eq + 1));
      pairs[std::move(key)].push_back(std::move(value));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

// A key that occurs more than once is as good as absent.
const std::string* single(const std::map<std::string, std::vector<std::string>, std::less<>>& pairs,
                          std::string_view key) {
  auto it = pairs.find(key);
  if (it == pairs.end() || it->second.size() != 1) return nullptr;
  return &it->second.front();
}

}  // namespace

StartUrl start_url_with_challenge(std::string_view text, std::string_view challenge) {
  auto parsed = urls::parse_uri(text);
  // A URL without a host is not one a browser could open.
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty())
    return {{}, std::string(kInvalidUrl)};
  const urls::url_view& url = *parsed;
  if (!equals_ignoring_case(url.scheme(), "https") || url.has_userinfo())
    return {{}, std::string(kNotHttps)};

  std::string query(url.encoded_query());
  auto append = [&query](std::string_view key, std::string_view value) {
    if (!query.empty()) query.push_back('&');
    query += form_encode(key);
    query.push_back('=');
    query += form_encode(value);
  };
  append("desktop", "1");
  append("callback", "app");
  append("challenge", challenge);

  urls::url out(url);
  out.set_encoded_query(query);
  return {std::string(out.buffer()), {}};
}

std::optional<Outcome> read_callback(std::string_view text, std::string_view challenge) {
  auto parsed = urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  const urls::url_view& url = *parsed;
  if (!equals_ignoring_case(url.scheme(), kCallbackScheme)) return std::nullopt;
  if (url.has_authority() || url.encoded_path() != kCallbackPath || url.has_fragment())
    return std::nullopt;

  const auto pairs = url.has_query() ? form_pairs(url.encoded_query()) : decltype(form_pairs("")){};
  const std::string* state = single(pairs, "state");
  if (!state || *state != challenge) return std::nullopt;

  if (const std::string* error = single(pairs, "error")) {
    if (*error == "email") return Outcome{false, std::string(kNoEmail)};
    if (*error == "access_denied") return Outcome{false, std::string(kCancelled)};
    return Outcome{false, std::string(kFailed)};
  }
  const std::string* code = single(pairs, "code");
  if (!code || code->empty() || code->size() > kMaxCodeBytes) return std::nullopt;
  return Outcome{true, *code};
}

// The deep-link side of one attempt. The sending end of the result slot sits here behind a
// lock, so of all the callbacks that arrive, only the first good one completes the attempt.
class CallbackListener {
 public:
  CallbackListener(std::string challenge, std::shared_ptr<OneShot<Outcome>> slot,
                   std::function<void()> bring_to_front)
      : challenge_(std::move(challenge)),
        slot_(std::move(slot)),
        bring_to_front_(std::move(bring_to_front)) {}

  ~CallbackListener() { drop(); }

  void on_batch(const json::array& urls) {
    for (const auto& item : urls) {
      if (!item.is_string()) continue;
      auto outcome = read_callback(item.get_string(), challenge_);
      if (!outcome) continue;
      std::shared_ptr<OneShot<Outcome>> slot;
      {
        std::lock_guard lock(mutex_);
        slot = std::exchange(slot_, nullptr);
      }
      if (!slot) return;  // an earlier callback already completed the attempt
      slot->send(std::move(*outcome));
      if (bring_to_front_) {
        try {
          bring_to_front_();
        } catch (...) {
          // Not being brought forward leaves the user one click away; the sign-in itself worked.
        }
      }
      return;
    }
  }

  // Closes the sending end without a value (the deep-link side is going away).
  void drop() {
    std::shared_ptr<OneShot<Outcome>> slot;
    {
      std::lock_guard lock(mutex_);
      slot = std::exchange(slot_, nullptr);
    }
    if (slot) slot->close();
  }

 private:
  const std::string challenge_;
  std::mutex mutex_;
  std::shared_ptr<OneShot<Outcome>> slot_;
  std::function<void()> bring_to_front_;
};

void SignInState::deliver(std::string_view payload) {
  boost::system::error_code ec;
  json::value batch = json::parse(payload, ec);
  if (ec) return;
  deliver_batch(batch);
}

void SignInState::deliver_batch(const json::value& batch) {
  if (!batch.is_array()) return;
  std::shared_ptr<CallbackListener> listener;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  if (listener) listener->on_batch(batch.get_array());
}

void SignInState::set_listener(std::shared_ptr<CallbackListener> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void SignInState::clear_listener(const CallbackListener* listener) {
  std::lock_guard lock(mutex_);
  if (listener_.get() == listener) listener_.reset();
}

namespace {

// Releases the permit and removes the listener on every way out of an attempt.
class AttemptGuard {
 public:
  explicit AttemptGuard(SignInState& state) : state_(state) {}
  ~AttemptGuard() {
    if (listener_) state_.clear_listener(listener_.get());
    state_.end();
  }
  void listen(std::shared_ptr<CallbackListener> listener) {
    listener_ = listener;
    state_.set_listener(std::move(listener));
  }

 private:
  SignInState& state_;
  std::shared_ptr<CallbackListener> listener_;
};

struct LaunchAnswer {
  std::optional<std::string> error;
};

}  // namespace

boost::asio::awaitable<Result> desktop_sign_in(SignInState& state, std::string url, Desktop desktop,
                                               Limits limits) {
  if (!state.try_begin()) co_return std::string(kAlreadyInProgress);
  AttemptGuard guard(state);

  const std::string verifier = make_verifier();
  const std::string challenge = challenge_for(verifier);
  StartUrl start = start_url_with_challenge(url, challenge);
  if (!start.error.empty()) co_return start.error;

  auto result = OneShot<Outcome>::make();
  guard.listen(std::make_shared<CallbackListener>(challenge, result, desktop.bring_to_front));

  // The launcher may block for as long as the desktop likes; it gets a thread of its own and the
  // attempt stops waiting for it after the limit (the thread then finishes unobserved).
  auto launched = OneShot<LaunchAnswer>::make();
  auto left = std::make_shared<std::promise<void>>();
  std::future<void> launcher_done = left->get_future();
  try {
    std::thread([launched, left, open = desktop.open_browser, target = start.url]() {
      try {
        if (!open) throw std::logic_error("no browser launcher");
        launched->send(LaunchAnswer{open(target)});
      } catch (...) {
        launched->close();
      }
      left->set_value();
    }).detach();
  } catch (const std::system_error&) {
    co_return std::string(kLauncherStopped);
  }
  const WaitOutcome launch = co_await launched->wait(limits.launch);
  // Woken by the launcher itself, which is now only returning from waking us: let it finish
  // touching the runtime before this attempt can end and the runtime go away.
  if (launch == WaitOutcome::value || launch == WaitOutcome::closed) launcher_done.wait();
  if (launch == WaitOutcome::timed_out) co_return std::string(kLauncherTimedOut);
  if (launch != WaitOutcome::value) co_return std::string(kLauncherStopped);
  if (auto answer = launched->take(); answer && answer->error)
    co_return std::string(kCouldNotOpenBrowser) + *answer->error;

  const WaitOutcome waited = co_await result->wait(limits.callback);
  if (waited == WaitOutcome::timed_out) co_return std::string(kTimedOut);
  if (waited != WaitOutcome::value) co_return std::string(kCallbackStopped);
  auto outcome = result->take();
  if (!outcome) co_return std::string(kCallbackStopped);
  if (!outcome->ok) co_return std::move(outcome->text);
  co_return Handoff{std::move(outcome->text), verifier};
}

}  // namespace qm::sign_in
