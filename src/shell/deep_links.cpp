/*
 * Passes URLs of the configured schemes from the launch arguments to listeners. The mutex guards
 * both the listener list and the waiting URLs, so a URL is either queued or sent to the listeners
 * present at that moment. Listeners are called with the lock released, which lets them call back
 * into this object.
 */
#include "shell/deep_links.h"

#include <algorithm>
#include <cctype>

namespace qm::shell {

bool DeepLinks::is_deep_link(std::string_view argument) const {
  return std::any_of(schemes_.begin(), schemes_.end(), [&](const std::string& scheme) {
    // The length test also keeps the comparison below within `argument`.
    if (argument.size() <= scheme.size() || argument[scheme.size()] != ':') return false;
    return std::equal(scheme.begin(), scheme.end(), argument.begin(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) ==
             std::tolower(static_cast<unsigned char>(b));
    });
  });
}

void DeepLinks::handle_arguments(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    if (!is_deep_link(argument)) continue;
    std::vector<Listener> listeners;
    {
      std::lock_guard lock(mutex_);
      if (listeners_.empty()) {
        waiting_.push_back(argument);
        continue;
      }
      listeners = listeners_;
    }
    for (const auto& listener : listeners) listener(argument);
  }
}

void DeepLinks::on_url(Listener listener) {
  std::vector<std::string> waiting;
  {
    std::lock_guard lock(mutex_);
    listeners_.push_back(listener);
    // Swapping under the same lock as the registration hands each waiting URL over once.
    waiting.swap(waiting_);
  }
  for (const auto& url : waiting) listener(url);
}

}  // namespace qm::shell
