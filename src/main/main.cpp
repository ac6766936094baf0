// Start-up of the desktop host: the single-instance guard and deep links first, then the
// window on the compiled asset table, the data directory and the agent server, then the
// event loop. Closing the main window ends the loop and the process.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "main/commands.h"
#include "main/config.h"
#include "shell/asset_table.h"
#include "shell/deep_links.h"
#include "shell/shell.h"
#include "shell/single_instance.h"
#ifdef QM_HAVE_DESKTOP_MCP
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <thread>

#include "mcp/agent_commands.h"
#include "mcp/desktop_mcp.h"
#endif
#ifdef QM_DESKTOP_TEST_HOOKS
#include <thread>

#include "shell/test_control.h"
#endif

namespace {

constexpr const char* kCouldNotStart = "could not start QuillMote Desktop";
constexpr const char* kNoWindowEntry = "desktop.html window is configured";

[[noreturn]] void fatal(const char* message, const std::string& cause = {}) {
  if (!cause.empty()) std::fprintf(stderr, "%s\n", cause.c_str());
  std::fprintf(stderr, "%s\n", message);
  std::exit(1);
}

qm::shell::WindowSpec window_spec(const qm::config::WindowEntry& entry) {
  qm::shell::WindowSpec spec;
  spec.label = entry.label;
  spec.page = entry.page;
  spec.title = entry.title;
  spec.width = entry.width;
  spec.height = entry.height;
  spec.min_width = entry.min_width;
  spec.min_height = entry.min_height;
  spec.background_red = entry.background.red / 255.0;
  spec.background_green = entry.background.green / 255.0;
  spec.background_blue = entry.background.blue / 255.0;
  spec.background_alpha = entry.background.alpha / 255.0;
  spec.decorations = entry.decorations;
  spec.resizable = entry.resizable;
  return spec;
}

// Everything the setup builds that must live as long as the event loop.
struct Application {
  std::unique_ptr<qm::shell::Shell> shell;
  std::filesystem::path data_dir;
#ifdef QM_HAVE_DESKTOP_MCP
  // The async runtime outlives the controller, whose destructor aborts the server on it.
  std::unique_ptr<boost::asio::thread_pool> runtime;
  std::unique_ptr<qm::mcp::DesktopMcp> mcp;
#endif
#ifdef QM_DESKTOP_TEST_HOOKS
  std::unique_ptr<qm::shell::TestControl> test_control;
#endif
};

#ifdef QM_DESKTOP_TEST_HOOKS
// Only while the desktop tests drive the program: a probe that records when the page first
// painted, and a command that sends a burst of channel messages from worker threads.
void install_test_aids(qm::shell::ShellOptions& options, qm::CommandRegistry& commands) {
  options.extra_user_script =
      "document.addEventListener('DOMContentLoaded', () => requestAnimationFrame(() => requestAnimationFrame(() =>"
      " { window.__QM_FIRST_PAINT__ = performance.timeOrigin + performance.now(); })));";
  commands.add("qm_test_channel_burst", [](qm::ArgReader& args) -> qm::CommandBody {
    auto channel = args.channel("channel");
    const int count = static_cast<int>(args.number("count"));
    return [channel, count](qm::shell::Reply reply) {
      std::thread([channel, count, reply = std::move(reply)]() mutable {
        int sent = 0;
        for (int i = 0; i < count; ++i) sent += channel.send(boost::json::object{{"seq", i}}) ? 1 : 0;
        reply.ok(sent);
      }).detach();
    };
  });
}
#endif

// Runs once on the main thread before any event is delivered. Throws on failure.
void setup(Application& app, qm::CommandRegistry& commands) {
  const auto& config = qm::config::app();
  if (config.windows.empty()) fatal(kNoWindowEntry);
  const auto& entry = config.windows.front();

  const auto env = qm::config::process_environment();
  qm::shell::ShellOptions options;
  options.identifier = config.identifier;
  options.content_security_policy = config.content_security_policy;
  options.assets = &qm::shell::compiled_assets();
  options.browser_arguments = qm::config::debug_browser_arguments(env(qm::config::kDebugPortVariable));
  if (options.browser_arguments) {
    // WebKitGTK takes no browser arguments; its own inspector server stands in for them.
    options.inspector_port = *env(qm::config::kDebugPortVariable);
    qm::shell::Shell::prepare_inspector(*options.inspector_port);
  }

#ifdef QM_DESKTOP_TEST_HOOKS
  const auto control = env("QUILLMOTE_DESKTOP_TEST_CONTROL");
  if (control && !control->empty()) install_test_aids(options, commands);
#endif

  app.shell = std::make_unique<qm::shell::Shell>(std::move(options));
  qm::shell::Shell* shell = app.shell.get();
  commands.set_channel_factory([shell](std::uint64_t id) { return shell->channel(qm::kMainWindowLabel, id); });
  shell->set_command_handler([&commands](std::string_view name, const boost::json::object& args,
                                         std::string_view label, qm::shell::Reply& reply) {
    return commands.dispatch(name, args, label, reply);
  });
  shell->create_window(window_spec(entry));

  auto data_dir = qm::config::resolve_data_dir(env, qm::config::home_from_user_database());
  if (!data_dir) throw std::runtime_error("no per-user data directory: the home directory is unknown");
  app.data_dir = *data_dir;

#ifdef QM_HAVE_DESKTOP_MCP
  // The agent server's controller; its start-on-launch step runs to completion before the
  // first event, and keeps its own failures in the server status.
  app.runtime = std::make_unique<boost::asio::thread_pool>(std::max(2u, std::min(4u, std::thread::hardware_concurrency())));
  app.mcp = std::make_unique<qm::mcp::DesktopMcp>(app.data_dir / "mcp-token", app.runtime->get_executor());
  boost::asio::co_spawn(app.runtime->get_executor(), app.mcp->start_on_launch(), boost::asio::use_future).get();
  qm::mcp::register_agent_commands(commands, *app.mcp);
#endif

#ifdef QM_DESKTOP_TEST_HOOKS
  if (control && !control->empty()) app.test_control = qm::shell::TestControl::start(*shell, *control);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto& config = qm::config::app();

  // Platform components. A second launch hands its arguments (deep links among them) to the
  // running instance and ends here.
  int handed_over = 0;
  auto instance = qm::shell::SingleInstance::acquire(config.identifier, arguments, &handed_over);
  if (!instance) {
    if (handed_over != 0) fatal(kCouldNotStart, "QuillMote Desktop is already running but did not answer.");
    return 0;
  }
  qm::shell::DeepLinks deep_links(config.deep_link_schemes);
  deep_links.handle_arguments(arguments);

  qm::CommandRegistry commands;

  g_set_prgname(config.identifier.c_str());
  g_set_application_name(config.product_name.c_str());
  if (!gtk_init_check(&argc, &argv)) fatal(kCouldNotStart, "no display to open the window on");

  Application app;
  try {
    setup(app, commands);
  } catch (const std::exception& e) {
    fatal(kCouldNotStart, e.what());
  }

  qm::shell::Shell* shell = app.shell.get();
  instance->listen([shell, &deep_links](std::vector<std::string> second_arguments) {
    shell->present(qm::kMainWindowLabel);
    deep_links.handle_arguments(second_arguments);
  });

  shell->run();
  return 0;
}
