// Deep links: URLs of the application's own scheme, as the desktop hands them over on the
// command line (the desktop entry registers the scheme with `Exec=... %u`). URLs that arrive
// before anyone listens are kept and delivered to the first listener.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qm::shell {

class DeepLinks {
 public:
  using Listener = std::function<void(const std::string& url)>;

  explicit DeepLinks(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

  // Picks the URLs of our schemes out of a launch's arguments and reports them.
  void handle_arguments(const std::vector<std::string>& arguments);
  // Adds a listener; URLs received before the first listener are delivered to it now.
  void on_url(Listener listener);

  bool is_deep_link(std::string_view argument) const;

 private:
  std::vector<std::string> schemes_;
  std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::vector<std::string> waiting_;
};

}  // namespace qm::shell
