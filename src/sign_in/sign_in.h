// The desktop sign-in hand-off: the editor asks for a one-time code from the account service;
// the host opens the service's start page in the user's browser, waits for the service to send
// the user back through the application's deep link, checks that callback and returns the code
// together with the proof value whose digest it sent along.
//
// One attempt at a time per process (`SignInState`'s single permit). The browser launcher runs
// on a thread of its own, since desktop launchers may block; deep links arrive on whatever
// thread the deep-link component reports them on (the main thread here).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <variant>

namespace qm::sign_in {

inline constexpr std::string_view kCallbackScheme = "com.quillmote.desktop";
inline constexpr std::string_view kCallbackPath = "/auth/callback";
inline constexpr std::size_t kMaxCodeBytes = 200;

inline constexpr std::string_view kAlreadyInProgress = "Sign-in is already in progress.";
inline constexpr std::string_view kInvalidUrl = "The sign-in URL is invalid.";
inline constexpr std::string_view kNotHttps = "Sign-in must start from an HTTPS URL.";
inline constexpr std::string_view kCouldNotOpenBrowser = "Could not open the browser: ";
inline constexpr std::string_view kLauncherStopped = "The browser launcher stopped.";
inline constexpr std::string_view kLauncherTimedOut = "Opening the browser timed out.";
inline constexpr std::string_view kCallbackStopped = "The sign-in callback stopped.";
inline constexpr std::string_view kTimedOut = "Sign-in timed out. Try again.";
inline constexpr std::string_view kNoEmail = "The provider did not supply an email address.";
inline constexpr std::string_view kCancelled = "Sign-in was cancelled.";
inline constexpr std::string_view kFailed = "Sign-in failed. Try again.";

// What the command answers with: members in this order when written as JSON.
struct Handoff {
  std::string code;
  std::string verifier;
  boost::json::value to_json() const;
};

// 64 lowercase hexadecimal digits: two random version-4 UUIDs without hyphens.
std::string make_verifier();
// The lowercase hexadecimal SHA-256 of the verifier's text.
std::string challenge_for(std::string_view verifier);

// The start URL with `desktop`, `callback` and `challenge` appended after any query it has,
// or the refusal text when the URL may not start a sign-in.
struct StartUrl {
  std::string url;
  std::string error;  // empty when `url` is usable
};
StartUrl start_url_with_challenge(std::string_view url, std::string_view challenge);

// How a callback ends an attempt: the code, or the message the command fails with.
struct Outcome {
  bool ok = false;
  std::string text;  // the code when ok, else the failure message
};

// Applies the callback rules to one URL for the attempt whose challenge is given. nullopt means
// the URL is not for this attempt (or is malformed) and is skipped.
std::optional<Outcome> read_callback(std::string_view url, std::string_view challenge);

class CallbackListener;

// Process-wide: the single permit and the listener of the attempt in progress.
class SignInState {
 public:
  // Takes the permit without waiting; false when an attempt holds it.
  bool try_begin() { return permit_.try_acquire(); }
  void end() { permit_.release(); }

  // Reports a batch of deep links: a JSON text holding a list of URL texts. Anything else is
  // ignored, and so is every batch that arrives while no attempt is waiting.
  void deliver(std::string_view payload);
  void deliver_batch(const boost::json::value& batch);

  void set_listener(std::shared_ptr<CallbackListener> listener);
  void clear_listener(const CallbackListener* listener);

 private:
  std::counting_semaphore<1> permit_{1};
  std::mutex mutex_;
  std::shared_ptr<CallbackListener> listener_;
};

// What an attempt needs from the desktop.
struct Desktop {
  // Opens the URL in the default browser; may block. Returns the error text when it could not.
  // Throwing counts as the launcher ending abnormally.
  std::function<std::optional<std::string>(const std::string& url)> open_browser;
  // Brings the window that asked for the sign-in back in front of the browser.
  std::function<void()> bring_to_front;
};

// The fixed waits; tests shorten them.
struct Limits {
  std::chrono::steady_clock::duration launch = std::chrono::seconds(15);
  std::chrono::steady_clock::duration callback = std::chrono::seconds(300);
};

using Result = std::variant<Handoff, std::string>;

// One attempt, from taking the permit to releasing it. Runs on the caller's executor.
boost::asio::awaitable<Result> desktop_sign_in(SignInState& state, std::string url, Desktop desktop,
                                               Limits limits = {});

}  // namespace qm::sign_in
