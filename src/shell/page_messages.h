// Messages between a page and the host: the commands the page sends (answered from any
// thread), and the ordered channel messages and events the host sends it. Private to the shell.
#pragma once

#include <webkit2/webkit2.h>

#include <boost/json/value.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "shell/host_api.h"

namespace qm::shell {

// Messages for one web view's page, sent from any thread and delivered in order on the main
// thread. The generation changes whenever the page is replaced (navigation, reload after a
// crash) or the window closes; channels of an older generation are dead.
class Outbox : public std::enable_shared_from_this<Outbox> {
 public:
  std::uint64_t generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
  }
  // Main thread only.
  void attach(WebKitWebView* view) { view_ = view; }
  void next_generation(bool closed) {
    std::lock_guard lock(mutex_);
    ++generation_;
    closed_ = closed;
    queue_.clear();
    if (closed) view_ = nullptr;
  }

  bool send(std::uint64_t generation, std::uint64_t channel, boost::json::value message);

 private:
  void drain();

  mutable std::mutex mutex_;
  std::uint64_t generation_ = 1;
  bool closed_ = false;
  bool scheduled_ = false;
  std::deque<std::pair<std::uint64_t, std::string>> queue_;
  WebKitWebView* view_ = nullptr;  // main thread only
};

// The sink behind a Channel handle: channel `id` of the page generation `generation`.
std::shared_ptr<ChannelSink> outbox_channel(std::shared_ptr<Outbox> outbox,
                                            std::uint64_t generation, std::uint64_t id);

// Emits an event to the page shown in `view`. Main thread only.
void emit_event(WebKitWebView* view, std::string_view event, const boost::json::value& payload);

// The handler of the page's script messages: every command from the page of the window
// `window_ptr` (a Window) arrives here. Main thread.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* script_reply, gpointer window_ptr);

}  // namespace qm::shell
