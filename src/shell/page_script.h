// The script injected into every page the shell serves, before any page script runs. It builds
// `window.__QUILLMOTE__` (declared for page code in editor-app/shell/host-interface.d.ts):
//   invoke(cmd, args)      -> Promise of the command's JSON result; rejects with the error text
//   Channel                -> host-to-page message channel; travels in args as {"$channel": id}
//   window                 -> label, isMaximized, minimize, toggleMaximize, close,
//                             startDragging, onResized, onBeforeClose
//   event                  -> listen(name, handler) -> Promise<unlisten>, unlisten(name, handler)
// and the entry points the host evaluates: __receive(channelId, messages), __emit(name,
// payload) and __beforeClose(), which runs every before-close handler at once and settles when
// all of them have (a handler that throws or rejects is logged and counts as settled).
#pragma once

#include <string>
#include <string_view>

namespace qm::shell {

// The name of the script message handler: window.webkit.messageHandlers.<name>.
inline constexpr std::string_view kMessageHandlerName = "quillmote";

// Names of the shell's own window operations, answered by the shell itself.
inline constexpr std::string_view kWindowIsMaximized = "window:is_maximized";
inline constexpr std::string_view kWindowMinimize = "window:minimize";
inline constexpr std::string_view kWindowToggleMaximize = "window:toggle_maximize";
inline constexpr std::string_view kWindowClose = "window:close";
inline constexpr std::string_view kWindowStartDragging = "window:start_dragging";
// Event emitted after every size change of a window, payload {width, height}.
inline constexpr std::string_view kResizedEvent = "window:resized";

// The async function body the host runs in a page whose window is asked to close; the
// window closes when its promise settles (or the wait runs out, see Shell).
inline constexpr std::string_view kBeforeCloseCall =
    "const host = window.__QUILLMOTE__;"
    " if (host && typeof host.__beforeClose === 'function') await host.__beforeClose();"
    " return null;";

// The page script for a window with the given label.
std::string page_script(std::string_view window_label);

// JavaScript that delivers messages (a JSON list text) to a channel, or emits an event.
std::string channel_delivery_script(unsigned long long channel_id, std::string_view messages_json);
std::string event_script(std::string_view event, std::string_view payload_json);

// The text the page receives for a command name nobody handles.
std::string command_not_found(std::string_view name);

}  // namespace qm::shell
