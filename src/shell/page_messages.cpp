/*
 * Carries the traffic between a page and the host in both directions. Going out, Outbox::send
 * turns a message into text on the calling thread and queues it, and one posted drain hands the
 * queue to the web view on the main thread. Coming in, on_script_message wraps WebKit's reply
 * object in a Reply, and dispatch checks the JSON text and finds who answers it. The mutex guards
 * the queue and the generation, while view_ is left to the main thread.
 */
#include "shell/page_messages.h"

#include <boost/json/serialize.hpp>
#include <optional>

#include "shell/asset_scheme.h"
#include "shell/json_read.h"
#include "shell/main_thread.h"
#include "shell/page_script.h"
#include "shell/shell_window.h"
#include "shell/window_frame.h"

namespace qm::shell {

// True means queued, not delivered: a navigation or close before the drain still clears the queue.
// False tells the sender that its page is gone, so it can stop its work.
bool Outbox::send(std::uint64_t generation, std::uint64_t channel, boost::json::value message) {
  // Serialized before the lock is taken, so a large message does not hold up other senders or the
  // main thread.
  std::string text = boost::json::serialize(message);
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || generation != generation_) return false;
    queue_.emplace_back(channel, std::move(text));
    // One drain serves a whole burst: of three sends before it runs, the first posts it and the
    // other two find scheduled_ set.
    schedule = !scheduled_;
    scheduled_ = true;
  }
  if (schedule) {
    // The captured pointer keeps the outbox alive until the drain has run, even if its window goes
    // first. It needs an outbox that is owned by a shared_ptr.
    auto self = shared_from_this();
    post_to_main([self] { self->drain(); });
  }
  return true;
}

// Taking the queue and clearing scheduled_ under one lock matters: a send after it posts a new
// drain, so no message is left waiting. The scripts are then evaluated without holding the mutex.
void Outbox::drain() {
  std::deque<std::pair<std::uint64_t, std::string>> queue;
  {
    std::lock_guard lock(mutex_);
    queue.swap(queue_);
    scheduled_ = false;
  }
  // There is no view before attach or after closing; the messages just taken are dropped.
  if (!view_) return;
  // Consecutive messages of one channel go in one evaluation; the order stays as sent.
  for (std::size_t i = 0; i < queue.size();) {
    // For channels 1, 1, 2, 1 with texts a, b, c, d this makes three scripts: [a,b] to 1, [c] to
    // 2, [d] to 1. Joining d to the first would overtake c.
    const auto channel = queue[i].first;
    std::string list = "[";
    std::size_t j = i;
    for (; j < queue.size() && queue[j].first == channel; ++j) {
      if (j > i) list += ",";
      list += queue[j].second;
    }
    list += "]";
    const std::string script = channel_delivery_script(channel, list);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    i = j;
  }
}

namespace {

// The generation is fixed when the channel is made, so a sink kept past a navigation gets false
// from send instead of reaching the next page.
class OutboxChannel final : public ChannelSink {
 public:
  OutboxChannel(std::shared_ptr<Outbox> outbox, std::uint64_t generation, std::uint64_t id)
      : outbox_(std::move(outbox)), generation_(generation), id_(id) {}
  bool send(boost::json::value message) override {
    return outbox_->send(generation_, id_, std::move(message));
  }

 private:
  std::shared_ptr<Outbox> outbox_;
  std::uint64_t generation_, id_;
};

// Answers one script message. The WebKit objects are only touched on the main thread.
class ScriptReplySink final : public ReplySink {
 public:
  // Takes its own references, because the answer may come long after the signal handler has
  // returned.
  ScriptReplySink(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  // A handler that drops its reply unanswered still settles the page's promise, as a rejection.
  ~ScriptReplySink() override {
    if (reply_) finish(false, "The command ended without an answer.");
  }
  void resolve(boost::json::value result) override { finish(true, boost::json::serialize(result)); }
  void reject(std::string message) override { finish(false, std::move(message)); }

 private:
  // The first answer wins: it empties both members, and a later call finds no reply and returns.
  // The references pass to the posted function, which releases them on the main thread.
  void finish(bool ok, std::string text) {
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    JSCContext* context = std::exchange(context_, nullptr);
    if (!reply) return;
    run_on_main([reply, context, ok, text = std::move(text)] {
      if (ok) {
        // The page script parses the JSON text; a JSCValue built from JSON could not carry
        // a top-level null distinctly from "no answer".
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(reply, text.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Reads one command and hands it to its handler: the window operations first, then the
// shell's command handler.
void dispatch(Window& win, JSCValue* value, Reply& reply) {
  if (!is_own_page(webkit_web_view_get_uri(win.view))) {
    reply.error("Commands are only accepted from the application's own pages.");
    return;
  }
  if (!jsc_value_is_string(value)) {
    reply.error("A command must be sent as JSON text.");
    return;
  }
  gchar* text = jsc_value_to_string(value);
  std::optional<boost::json::value> message = parse_json(text ? text : "");
  g_free(text);
  // These pointers reach into message, which lives until dispatch returns.
  const boost::json::object* object =
      message && message->is_object() ? &message->get_object() : nullptr;
  const auto* cmd = object ? object->if_contains("cmd") : nullptr;
  const auto* args = object ? object->if_contains("args") : nullptr;
  if (!cmd || !cmd->is_string()) {
    reply.error("A command needs a name.");
    return;
  }
  const std::string name(cmd->get_string());
  // Missing or null arguments become this empty object, so a handler gets an object in either
  // case; an array or a number is refused below.
  static const boost::json::object kNoArgs;
  if (args && !args->is_object() && !args->is_null()) {
    reply.error("The arguments of command " + name + " must be an object.");
    return;
  }
  const boost::json::object& arguments = args && args->is_object() ? args->get_object() : kNoArgs;
  // Window operations come first, so the shell's handler never sees a name that window_operation
  // has taken.
  if (window_operation(win, name, reply)) return;
  bool handled = false;
  if (const CommandHandler& handler = win.shell->handler) {
    try {
      handled = handler(name, arguments, win.spec.label, reply);
    } catch (const std::exception& e) {
      // A command that threw was still a known one, so it must not also be reported as not found.
      // The handler may have answered before throwing; that answer stands.
      handled = true;
      if (reply.pending()) reply.error(e.what());
    }
  }
  if (!handled) reply.error(command_not_found(name));
}

}  // namespace

std::shared_ptr<ChannelSink> outbox_channel(std::shared_ptr<Outbox> outbox,
                                            std::uint64_t generation, std::uint64_t id) {
  return std::make_shared<OutboxChannel>(std::move(outbox), generation, id);
}

// Evaluated at once, not through the outbox: an event can overtake channel messages that still
// wait for their drain.
void emit_event(WebKitWebView* view, std::string_view event, const boost::json::value& payload) {
  const std::string script = event_script(event, boost::json::serialize(payload));
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// TRUE tells WebKit that the reply is being taken care of, now or later, through the reference the
// sink holds.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* script_reply, gpointer window_ptr) {
  auto* win = static_cast<Window*>(window_ptr);
  Reply reply(std::make_unique<ScriptReplySink>(script_reply, jsc_value_get_context(value)));
  dispatch(*win, value, reply);
  return TRUE;
}

}  // namespace qm::shell
