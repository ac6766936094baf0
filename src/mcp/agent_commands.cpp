/*
 * Lets the page control the agent server and act as its editor. The status commands answer later,
 * when DesktopMcp calls back, so their Reply is moved into shared ownership. The editor commands
 * check and parse their arguments first and return a body that calls the bridge and answers at
 * once with null. Bodies for the status commands hold `mcp` by reference, while those for the
 * editor hold their own bridge object.
 */
#include "mcp/agent_commands.h"

#include <memory>
#include <thread>

#include "mcp/connection_probe.h"

namespace qm::mcp {

namespace json = boost::json;

namespace {

// Command bodies are copyable functions; a Reply is not, so asynchronous answers share it.
std::function<void(McpStatus)> answer_with_status(shell::Reply reply) {
  auto shared = std::make_shared<shell::Reply>(std::move(reply));
  return [shared](McpStatus status) { shared->ok(status.to_json()); };
}

// The port of an endpoint URL "http://127.0.0.1:<port>/mcp".
std::uint16_t port_of(const std::string& url) {
  const auto colon = url.rfind(':');
  if (colon == std::string::npos) return kAgentPort;
  unsigned value = 0;
  for (std::size_t i = colon + 1; i < url.size() && url[i] >= '0' && url[i] <= '9'; ++i)
    value = value * 10 + static_cast<unsigned>(url[i] - '0');
  return value > 0 && value < 65536 ? static_cast<std::uint16_t>(value) : kAgentPort;
}

}  // namespace

void register_agent_commands(CommandRegistry& registry, const DesktopMcp& mcp) {
  registry.add("mcp_status", [&mcp](ArgReader&) -> CommandBody {
    return [&mcp](shell::Reply reply) { mcp.status_async(answer_with_status(std::move(reply))); };
  });

  registry.add("set_mcp_enabled", [&mcp](ArgReader& args) -> CommandBody {
    bool enabled = args.boolean("enabled");
    return [&mcp, enabled](shell::Reply reply) {
      mcp.set_enabled_async(enabled, answer_with_status(std::move(reply)));
    };
  });

  // "Test connection": the endpoint called as a client calls it, from a thread of its own.
  registry.add("mcp_probe", [&mcp](ArgReader&) -> CommandBody {
    return [&mcp](shell::Reply reply) {
      auto shared = std::make_shared<shell::Reply>(std::move(reply));
      mcp.status_async([shared](McpStatus status) {
        // A stopped server is a normal answer with `ok` false inside it, not a command error. This
        // test also guards the dereference of `token` below.
        if (!status.running || !status.token) {
          shared->ok(json::object{{"ok", false},
                                  {"step", "status"},
                                  {"status", 0},
                                  {"error", "The agent server is not running."}});
          return;
        }
        ProbeTarget target;
        target.port = port_of(status.url);
        target.token = *status.token;
        // The probe returns its result directly, so running it here would hold up the thread that
        // delivers the status. `target` is copied because `status` ends with this callback.
        std::thread([shared, target] { shared->ok(probe_connection(target)); }).detach();
      });
    };
  });

  registry.add("register_editor", [&mcp](ArgReader& args) -> CommandBody {
    std::string connection_id = args.string("connectionId");
    std::string why;
    auto tools = editor::parse_tool_definitions(args.value("tools"), &why);
    // Failing here, before a body exists, means a malformed list never reaches the bridge.
    if (!tools) args.fail("tools", why);
    shell::Channel channel = args.channel("channel");
    // The body moves its captures into the bridge, so it is good for one run only.
    return [bridge = mcp.bridge(), connection_id = std::move(connection_id),
            tools = std::move(*tools), channel](shell::Reply reply) mutable {
      bridge.register_editor(
          std::move(connection_id), std::move(tools),
          [channel](const json::value& message) { return channel.send(message); });
      reply.ok(nullptr);
    };
  });

  registry.add("finish_editor_call", [&mcp](ArgReader& args) -> CommandBody {
    std::string connection_id = args.string("connectionId");
    std::string id = args.string("id");
    std::string why;
    auto result = editor::EditorReply::from_json(args.value("result"), &why);
    if (!result) args.fail("result", why);
    return [bridge = mcp.bridge(), connection_id = std::move(connection_id), id = std::move(id),
            result = std::move(*result)](shell::Reply reply) mutable {
      // The connection and call ids together tell the bridge which waiting call this result
      // answers.
      bridge.finish_editor_call(connection_id, id, std::move(result));
      reply.ok(nullptr);
    };
  });

  registry.add("unregister_editor", [&mcp](ArgReader& args) -> CommandBody {
    std::string connection_id = args.string("connectionId");
    return [bridge = mcp.bridge(),
            connection_id = std::move(connection_id)](shell::Reply reply) mutable {
      bridge.unregister_editor(connection_id);
      reply.ok(nullptr);
    };
  });
}

}  // namespace qm::mcp
