/*
 * Produces the JavaScript the host puts into a page: the bridge script, made by filling the @NAME@
 * marks of a template, and the short calls that hand channel messages and events to that bridge.
 * Names and labels pass through js_string and so arrive as quoted literals. Message lists and
 * payloads are pasted in as they are and must already be JSON text.
 */
#include "shell/page_script.h"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace qm::shell {

namespace {
// The template ends early when the bridge exists already or the page has no message handler.
// invoke posts one JSON text: invoke("window:close") sends {"cmd":"window:close","args":{}}, and a
// string answer is parsed back. A Channel queues what arrives before onmessage is set and hands it
// over oldest first once it is; a message that comes in while that queue is being emptied joins
// its end, so the order holds. Handlers run inside try blocks, so one that throws does not keep
// the next from running.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (window.__QUILLMOTE__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers[@HANDLER@];
  if (!port) return;

  const reason = (error) => {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  };
  const invoke = (cmd, args) => {
    let text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(reason(error));
    }
    return port.postMessage(text).then(
      (answer) => (typeof answer === 'string' ? JSON.parse(answer) : null),
      (error) => { throw reason(error); });
  };

  const channels = new Map();
  let nextChannel = 1;
  class Channel {
    #onmessage = null;
    #queued = [];
    constructor(onmessage) {
      Object.defineProperty(this, 'id', { value: nextChannel++, enumerable: true });
      channels.set(this.id, (message) => this.#deliver(message));
      if (onmessage) this.onmessage = onmessage;
    }
    get onmessage() { return this.#onmessage; }
    set onmessage(handler) {
      this.#onmessage = typeof handler === 'function' ? handler : null;
      while (this.#onmessage && this.#queued.length) this.#call(this.#queued.shift());
    }
    toJSON() { return { $channel: this.id }; }
    #deliver(message) {
      if (this.#onmessage && this.#queued.length === 0) this.#call(message);
      else this.#queued.push(message);
    }
    #call(message) {
      try { this.#onmessage(message); } catch (error) { console.error(error); }
    }
  }

  const listeners = new Map();
  const unlisten = (name, handler) => {
    const set = listeners.get(name);
    if (set) set.delete(handler);
  };
  const listen = (name, handler) => {
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(handler);
    return Promise.resolve(() => unlisten(name, handler));
  };

  // Work the page must finish before its window closes (saving, above all). The host waits
  // for all of them together, for a bounded time.
  const beforeClose = new Set();
  const onBeforeClose = (handler) => {
    if (typeof handler !== 'function') throw new TypeError('onBeforeClose needs a function');
    const entry = { handler };  // one entry per registration, even of the same function
    beforeClose.add(entry);
    return () => { beforeClose.delete(entry); };
  };
  // The run is held here until it settles: the web view treats a promise the page has
  // collected as a page that is gone, and would close the window at once.
  const closing = new Set();
  const runBeforeClose = () => {
    const run = Promise.all([...beforeClose].map(async ({ handler }) => {
      try { await handler(); } catch (error) { console.error(error); }
    })).then(() => undefined);
    closing.add(run);
    run.finally(() => closing.delete(run));
    return run;
  };

  const win = Object.freeze({
    label: @LABEL@,
    isMaximized: () => invoke(@IS_MAXIMIZED@),
    minimize: () => invoke(@MINIMIZE@),
    toggleMaximize: () => invoke(@TOGGLE_MAXIMIZE@),
    close: () => invoke(@CLOSE@),
    startDragging: () => invoke(@START_DRAGGING@),
    onResized: (handler) => listen(@RESIZED@, (event) => handler(event.payload)),
    onBeforeClose,
  });

  const host = {
    invoke,
    Channel,
    window: win,
    event: Object.freeze({ listen, unlisten }),
  };
  Object.defineProperty(host, '__receive', {
    value: (id, messages) => {
      const deliver = channels.get(id);
      if (deliver) for (const message of messages) deliver(message);
    },
  });
  Object.defineProperty(host, '__emit', {
    value: (name, payload) => {
      for (const handler of [...(listeners.get(name) || [])]) {
        try { handler({ event: name, payload }); } catch (error) { console.error(error); }
      }
    },
  });
  Object.defineProperty(host, '__beforeClose', { value: runBeforeClose });
  Object.defineProperty(window, '__QUILLMOTE__', { value: Object.freeze(host), enumerable: false });
})();
)JS";

// A JSON string serves as a JavaScript literal, with its quotes included: a"b becomes "a\"b". The
// marks in the template therefore stand without quotes of their own.
std::string js_string(std::string_view text) {
  return boost::json::serialize(boost::json::string(text));
}

// Replaces each occurrence of key. The search goes on behind the inserted text, so a value that
// contains the key is not expanded again and the loop ends: a value of 5 characters put in at 10
// continues at 15.
void replace(std::string& text, std::string_view key, const std::string& value) {
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
}
}  // namespace

// Works on a fresh copy of the template, so windows with different labels do not affect one
// another.
std::string page_script(std::string_view window_label) {
  std::string script(kScript);
  // Turns handlers[@HANDLER@] into handlers["quillmote"]. The same constant names the handler
  // registered in create_window; if the two differed, the script would find no port and build no
  // bridge.
  replace(script, "@HANDLER@", js_string(kMessageHandlerName));
  replace(script, "@LABEL@", js_string(window_label));
  replace(script, "@IS_MAXIMIZED@", js_string(kWindowIsMaximized));
  replace(script, "@MINIMIZE@", js_string(kWindowMinimize));
  replace(script, "@TOGGLE_MAXIMIZE@", js_string(kWindowToggleMaximize));
  replace(script, "@CLOSE@", js_string(kWindowClose));
  replace(script, "@START_DRAGGING@", js_string(kWindowStartDragging));
  // Unlike the names above this is no command: onResized listens for it, so it must match the name
  // the host emits.
  replace(script, "@RESIZED@", js_string(kResizedEvent));
  return script;
}

// messages_json must be a list even for a single message, because __receive loops over it. Channel
// 7 with [1,2] gives a call ending in __receive(7,[1,2]); and the && in front makes it do nothing
// in a page without the bridge.
std::string channel_delivery_script(unsigned long long channel_id, std::string_view messages_json) {
  std::string script = "window.__QUILLMOTE__&&window.__QUILLMOTE__.__receive(";
  script += std::to_string(channel_id);
  script += ",";
  script += messages_json;
  script += ");";
  return script;
}

// The payload becomes one JavaScript expression, so the handler receives a ready object, not text:
// {"width":800,"height":600} arrives as event.payload with payload.width 800.
std::string event_script(std::string_view event, std::string_view payload_json) {
  std::string script = "window.__QUILLMOTE__&&window.__QUILLMOTE__.__emit(";
  script += js_string(event);
  script += ",";
  script += payload_json;
  script += ");";
  return script;
}

// The text rejects the promise that invoke returned: for "foo" the page gets "Command foo not
// found."
std::string command_not_found(std::string_view name) {
  std::string text = "Command ";
  text += name;
  text += " not found.";
  return text;
}

}  // namespace qm::shell
