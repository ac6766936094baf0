// The native registry of the editor page: which editor is registered, its tool catalogue, and
// the relay of tool calls to it over its message channel, with the native time limit and
// cancellation.
//
// The bridge is a cheap handle; copies share one state. All state lives behind one lock that is
// never held while waiting or while sending on the editor's channel.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm::editor {

// Failure texts of `EditorBridge::call`, exactly as the agent reads them.
inline constexpr std::string_view kEditorStillOpening = "The desktop editor is still opening.";
inline constexpr std::string_view kToolNotProvided = "The editor does not provide this tool.";
inline constexpr std::string_view kEditorDisconnected = "The desktop editor disconnected.";
inline constexpr std::string_view kEditorDidNotConfirm =
    "The editor did not confirm the tool call. Read get_editor_state before retrying.";
// What `call` resolves with when the awaiting coroutine is cancelled (the caller normally has
// already answered the agent by then, so this only matters to callers that do not race).
inline constexpr std::string_view kToolCallCancelled = "The tool call was cancelled.";

// How long a relayed call may wait for the editor's reply. The editor stops its own work after
// 25 seconds, so an overrunning call normally comes back as the editor's cancelled reply first.
inline constexpr std::chrono::seconds kCallTimeLimit{28};

// One image a tool produced (the preview capture), base64 text as the editor sent it.
struct PreviewImage {
  std::string data;
  std::string mime_type;
};

// The editor's answer to one relayed call (the `result` argument of `finish_editor_call`).
struct EditorReply {
  bool ok = false;
  boost::json::value data;   // null when the editor sent none
  boost::json::value error;  // null when absent
  std::vector<PreviewImage> content;

  // Reads a reply sent by the editor. Unknown members are ignored; a missing or non-boolean
  // `ok`, or a `content` that is not a list of images, is refused with a short reason.
  static std::optional<EditorReply> from_json(const boost::json::value& json,
                                              std::string* why = nullptr);
};

// Reads a tool catalogue as the editor registers it: a list of tool definitions, each an object
// with a text `name` and an object `inputSchema` of type "object" (the optional members, when
// present, must have their protocol types). The result keeps the list order and holds every
// object with its members in ascending byte order of their keys.
std::optional<boost::json::array> parse_tool_definitions(const boost::json::value& json,
                                                         std::string* why = nullptr);

// A deep copy of `value` with the members of every object in ascending byte order of their keys.
boost::json::value sorted_json(const boost::json::value& value);

// The annotation with which the editor marks a tool whose results may carry an image (the
// preview capture). It is meant for this host, not for agents: the bridge takes it out of the
// catalogue it lists.
inline constexpr std::string_view kImageResultAnnotation = "quillmoteImageResult";

// Removes kImageResultAnnotation from the annotations of every tool in `tools` and returns the
// names of the tools on which it was `true`.
std::vector<std::string> take_image_result_tools(boost::json::array& tools);

// Messages sent on the editor's channel.
boost::json::object call_message(std::string_view id, std::string_view name,
                                 const boost::json::value& input);
boost::json::object cancel_message(std::string_view id);

// The editor page's ordered message channel. Sends one JSON message; returns false when it could
// not be sent (the page is gone). Must be callable from any thread.
using EditorChannel = std::function<bool(const boost::json::value& message)>;

// A call that ended without the editor's reply, with one of the texts above.
struct CallFailure {
  std::string message;
};
using CallResult = std::variant<EditorReply, CallFailure>;

class EditorBridge {
 public:
  EditorBridge();
  // Only for tests: a shorter limit for relayed calls than the fixed production one.
  explicit EditorBridge(std::chrono::steady_clock::duration call_time_limit);

  // Registers the editor, replacing any previous one. Calls still waiting fail with
  // kEditorDisconnected (the old editor gets no cancel for them); `tools` waiters wake up.
  // The catalogue is kept without kImageResultAnnotation, which `returns_images` answers from.
  void register_editor(std::string connection_id, boost::json::array tools, EditorChannel channel);
  // Forgets the editor when `connection_id` is the registered one; otherwise does nothing.
  void unregister_editor(std::string_view connection_id);
  // The window is going away: whatever editor is registered is gone, and every pending call
  // ends now with kEditorDisconnected, so its agent hears an answer rather than silence.
  void disconnect_editor();
  // Hands `reply` to the call `call_id` when the registered editor is `connection_id` and the call
  // still waits; otherwise discards it silently.
  void finish_editor_call(std::string_view connection_id, std::string_view call_id,
                          EditorReply reply);

  // Resolves with a copy of the registered catalogue, waiting for a registration while there is
  // none. No limit of its own: the caller bounds the wait (race it against a timer with `||`).
  // Cancelling the awaiting coroutine ends the wait by throwing boost::system::system_error.
  boost::asio::awaitable<boost::json::array> tools() const;

  // True when the registered editor marked tool `name` as one whose results may carry an image.
  bool returns_images(std::string_view name) const;

  // Relays one tool call and waits for the editor's reply, at most the call time limit. When the
  // call ends without the reply (time-out, send failure, cancellation of the awaiting coroutine,
  // including destroying its frame), the editor receives exactly one cancel message for it.
  // Never throws for cancellation: a cancelled call resolves with kToolCallCancelled. Note that
  // `call(...) || other` flattens the result into variant<EditorReply, CallFailure, ...>.
  // Race it on a strand so that the cancellation reaches the wait without a data race.
  boost::asio::awaitable<CallResult> call(std::string name, boost::json::value input) const;

  // For tests and diagnostics.
  bool has_editor() const;
  std::size_t pending_count() const;

 private:
  struct Inner;
  class PendingCall;
  std::shared_ptr<Inner> inner_;
};

}  // namespace qm::editor
