// Start-up of the desktop host: the single-instance guard and deep links first, then the
// window on the compiled asset table, the data directory and the agent server, then the
// event loop. Closing the main window ends the loop and the process.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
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
#include "main/download_file_command.h"
#include "main/open_file_command.h"
#include "main/save_file_command.h"
#include "main/update_commands.h"
#include "shell/asset_table.h"
#include "shell/deep_links.h"
#include "shell/downloads.h"
#include "shell/shell.h"
#include "shell/single_instance.h"
#include "shell/update_install.h"
#include "shell/updater.h"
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
#ifdef QM_HAVE_SIGN_IN
#include <boost/asio/thread_pool.hpp>
#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "sign_in/account_trust.h"
#include "sign_in/browser.h"
#include "sign_in/sign_in_command.h"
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
  std::shared_ptr<qm::shell::Updater> updater;
  // Set by an update restart: the program that takes this process's place once the loop ends.
  std::optional<std::filesystem::path> restart_into;
#ifdef QM_HAVE_DESKTOP_MCP
  // The async runtime outlives the controller, whose destructor aborts the server on it.
  std::unique_ptr<boost::asio::thread_pool> runtime;
  std::unique_ptr<qm::mcp::DesktopMcp> mcp;
#endif
#ifdef QM_DESKTOP_TEST_HOOKS
  std::unique_ptr<qm::shell::TestControl> test_control;
#endif
#ifdef QM_HAVE_SIGN_IN
  // Exists before the window does; the attempts wait on their own small runtime.
  qm::sign_in::SignInState sign_in;
  std::unique_ptr<boost::asio::thread_pool> sign_in_runtime;
  std::unique_ptr<qm::sign_in::CertificateWatch> account_trust;
#endif
};

#ifdef QM_HAVE_SIGN_IN
// The account service the page talks to: the compiled origin, or the override for local
// development and the desktop tests. The page learns it from the host, so the policy, the
// page and the certificate exception always name the same origin.
struct AccountService {
  std::string origin;
  std::optional<qm::sign_in::ServiceOrigin> parsed;
  std::optional<std::string> ca_path;
};

AccountService account_service(const qm::config::EnvLookup& env) {
  AccountService out;
  out.origin = std::string(qm::config::account_service_origin());
  if (auto override_origin = env(qm::sign_in::kAccountOriginVariable);
      override_origin && !override_origin->empty()) {
    auto parsed = qm::sign_in::parse_service_origin(*override_origin);
    if (!parsed) {
      throw std::runtime_error(std::string(qm::sign_in::kAccountOriginVariable) +
                               " must be an HTTPS origin such as https://127.0.0.1:8787");
    }
    out.origin = parsed->origin;
  }
  out.parsed = qm::sign_in::parse_service_origin(out.origin);
  if (auto ca = env(qm::sign_in::kAccountCaVariable); ca && !ca->empty()) {
    out.ca_path = *ca;
  } else {
    out.ca_path = qm::sign_in::default_account_ca_path(env);
  }
  return out;
}

void allow_on_main_thread(qm::shell::Shell* shell, std::string pem, std::string host) {
  struct Pending {
    qm::shell::Shell* shell;
    std::string pem, host;
  };
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        pending->shell->allow_tls_certificate(pending->pem, pending->host);
        return G_SOURCE_REMOVE;
      },
      new Pending{shell, std::move(pem), std::move(host)});
}
#endif

#ifdef QM_DESKTOP_TEST_HOOKS
// Only while the desktop tests drive the program: a probe that records when the page first
// painted, the flag that lets the page hand its workspace to the tests, and a command that
// sends a burst of channel messages from worker threads.
void install_test_aids(qm::shell::ShellOptions& options, qm::CommandRegistry& commands) {
  options.extra_user_script =
      "document.addEventListener('DOMContentLoaded', () => requestAnimationFrame(() => "
      "requestAnimationFrame(() =>"
      " { window.__QM_FIRST_PAINT__ = performance.timeOrigin + performance.now(); })));"
      "\nObject.defineProperty(window, '__QM_TEST_HOOKS__', { value: true });";
  commands.add("qm_test_channel_burst", [](qm::ArgReader& args) -> qm::CommandBody {
    auto channel = args.channel("channel");
    const int count = static_cast<int>(args.number("count"));
    return [channel, count](qm::shell::Reply reply) {
      std::thread([channel, count, reply = std::move(reply)]() mutable {
        int sent = 0;
        for (int i = 0; i < count; ++i)
          sent += channel.send(boost::json::object{{"seq", i}}) ? 1 : 0;
        reply.ok(sent);
      }).detach();
    };
  });
}
#endif

// The updater: the manifest at the account service the page talks to, the compiled signing
// key (test builds may be given the tests' key), and the install root this program runs from.
void register_updater(Application& app, qm::CommandRegistry& commands,
                      const qm::config::EnvLookup& env) {
  const auto& config = qm::config::app();
  qm::shell::UpdaterSettings settings;
  settings.endpoint = config.updater.endpoint;
  settings.public_key = config.updater.public_key;
  settings.current_version = config.version;
#ifdef QM_HAVE_SIGN_IN
  const AccountService account = account_service(env);
  settings.endpoint = account.origin + "/api/desktop-updates/latest.json";
  settings.ca = account.ca_path;
#endif
#ifdef QM_DESKTOP_TEST_HOOKS
  if (const auto control = env("QUILLMOTE_DESKTOP_TEST_CONTROL"); control && !control->empty())
    if (const auto key = env("QUILLMOTE_DESKTOP_TEST_UPDATER_PUBKEY"); key && !key->empty())
      settings.public_key = *key;
#endif
  settings.install_root = qm::shell::install_root_of("/proc/self/exe");
  app.updater = std::make_shared<qm::shell::Updater>(std::move(settings));
  qm::shell::Shell* shell = app.shell.get();
  qm::register_update_commands(
      commands, app.updater, [&app, shell](const std::filesystem::path& program, std::string* why) {
        if (::access(program.c_str(), X_OK) != 0) {
          *why = "The installed program cannot be started.";
          return false;
        }
        app.restart_into = program;
        g_idle_add(
            [](gpointer s) -> gboolean {
              static_cast<qm::shell::Shell*>(s)->quit();
              return G_SOURCE_REMOVE;
            },
            shell);
        return true;
      });
}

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
  options.browser_arguments =
      qm::config::debug_browser_arguments(env(qm::config::kDebugPortVariable));
  if (options.browser_arguments) {
    // WebKitGTK takes no browser arguments; its own inspector server stands in for them.
    options.inspector_port = *env(qm::config::kDebugPortVariable);
    qm::shell::Shell::prepare_inspector(*options.inspector_port);
  }

#ifdef QM_DESKTOP_TEST_HOOKS
  const auto control = env("QUILLMOTE_DESKTOP_TEST_CONTROL");
  if (control && !control->empty()) {
    install_test_aids(options, commands);
    // The storage tests run the web view with a small quota, to see storage run full.
    if (const auto ratio = env("QUILLMOTE_DESKTOP_TEST_ORIGIN_STORAGE_RATIO")) {
      char* end = nullptr;
      const double value = std::strtod(ratio->c_str(), &end);
      if (end && *end == '\0' && value >= 0 && value <= 1) options.origin_storage_ratio = value;
    }
  }
#endif

#ifdef QM_HAVE_SIGN_IN
  const AccountService account = account_service(env);
  options.content_security_policy = qm::config::content_security_policy(account.origin);
  options.extra_user_script +=
      "\nObject.defineProperty(window, '__QUILLMOTE_ACCOUNT_ORIGIN__', { value: " +
      boost::json::serialize(boost::json::string(account.origin)) + " });";
#endif

  app.shell = std::make_unique<qm::shell::Shell>(std::move(options));
  qm::shell::Shell* shell = app.shell.get();
  commands.set_channel_factory(
      [shell](std::uint64_t id) { return shell->channel(qm::kMainWindowLabel, id); });
  shell->set_command_handler(
      [&commands](std::string_view name, const boost::json::object& args, std::string_view label,
                  qm::shell::Reply& reply) { return commands.dispatch(name, args, label, reply); });
  shell->create_window(window_spec(entry));
  qm::register_save_download_command(commands, [](std::string_view name) {
    return qm::shell::reserve_download_path(qm::shell::download_directory(), name);
  });
  qm::register_save_file_command(
      commands, [shell](qm::shell::SaveDialogSpec spec, qm::shell::SaveDialogDone done) {
        shell->choose_save_path(qm::kMainWindowLabel, std::move(spec), std::move(done));
      });
  qm::register_open_file_command(
      commands, [shell](qm::shell::OpenDialogSpec spec, qm::shell::SaveDialogDone done) {
        shell->choose_open_path(qm::kMainWindowLabel, std::move(spec), std::move(done));
      });

#ifdef QM_HAVE_SIGN_IN
  app.sign_in_runtime = std::make_unique<boost::asio::thread_pool>(1);
  qm::sign_in::register_sign_in_command(
      commands, app.sign_in, app.sign_in_runtime->get_executor(),
      {qm::sign_in::open_in_default_browser, [shell] { shell->present(qm::kMainWindowLabel); }});
  if (account.parsed && account.ca_path) {
    app.account_trust = std::make_unique<qm::sign_in::CertificateWatch>(
        *account.parsed, *account.ca_path,
        [shell, host = account.parsed->host](const std::string& pem) {
          allow_on_main_thread(shell, pem, host);
        });
  }
#endif

  register_updater(app, commands, env);

  auto data_dir = qm::config::resolve_data_dir(env, qm::config::home_from_user_database());
  if (!data_dir)
    throw std::runtime_error("no per-user data directory: the home directory is unknown");
  app.data_dir = *data_dir;

#ifdef QM_HAVE_DESKTOP_MCP
  // The agent server's controller; its start-on-launch step runs to completion before the
  // first event, and keeps its own failures in the server status.
  app.runtime = std::make_unique<boost::asio::thread_pool>(
      std::max(2u, std::min(4u, std::thread::hardware_concurrency())));
  app.mcp = std::make_unique<qm::mcp::DesktopMcp>(app.data_dir / "mcp-token",
                                                  app.runtime->get_executor());
  boost::asio::co_spawn(app.runtime->get_executor(), app.mcp->start_on_launch(),
                        boost::asio::use_future)
      .get();
  qm::mcp::register_agent_commands(commands, *app.mcp);
#endif

#ifdef QM_DESKTOP_TEST_HOOKS
  if (control && !control->empty())
    app.test_control = qm::shell::TestControl::start(*shell, *control);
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
    if (handed_over != 0)
      fatal(kCouldNotStart, "QuillMote Desktop is already running but did not answer.");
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
#ifdef QM_HAVE_SIGN_IN
  qm::sign_in::SignInState* sign_in = &app.sign_in;
#endif
  instance->listen([&, shell](std::vector<std::string> second_arguments) {
    shell->present(qm::kMainWindowLabel);
    deep_links.handle_arguments(second_arguments);
#ifdef QM_HAVE_SIGN_IN
    // The deep links of one launch reach the sign-in listener together, as one batch.
    boost::json::array batch;
    for (const auto& argument : second_arguments)
      if (deep_links.is_deep_link(argument)) batch.emplace_back(argument);
    if (!batch.empty()) sign_in->deliver_batch(batch);
#endif
  });

  // An orderly end on SIGTERM and SIGINT: the event loop returns and the agent server stops
  // with the process's objects, as when the window closes.
  for (int signal_number : {SIGTERM, SIGINT})
    g_unix_signal_add(
        signal_number,
        [](gpointer s) -> gboolean {
          static_cast<qm::shell::Shell*>(s)->quit();
          return G_SOURCE_CONTINUE;
        },
        shell);

  shell->run();
#ifdef QM_HAVE_DESKTOP_MCP
  // The window is gone: agents waiting on a call hear so before the process ends, and the
  // agent server lets go of its port before a restart takes this process over.
  if (app.mcp) app.mcp->shut_down();
#endif
  if (app.restart_into) {
    instance.reset();
    // Nothing this process opened may reach the new program: its own listeners included.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    const std::string program = app.restart_into->string();
    std::vector<char*> exec_arguments{const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), exec_arguments.data());
    fatal(kCouldNotStart, "the updated program could not be started: " + program);
  }
  return 0;
}
