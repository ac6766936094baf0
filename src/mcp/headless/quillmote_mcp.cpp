// quillmote-mcp: the agent tools without a window. Serves the editor's tool catalogue over the
// same MCP endpoint as the desktop app (streamable HTTP on loopback, bearer token), on the Lottie
// files of a folder.
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/json/value.h"
#include "mcp/access_token.h"
#include "mcp/agent_server.h"
#include "mcp/headless/folder_workspace.h"
#include "mcp/headless/headless_editor.h"
#include "mcp/headless/locale.h"
#include "mcp/headless/lottie_package.h"

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace qm;

namespace {

// Bad arguments exit with 2; a folder, token or port that cannot be used exits with 1, so a script
// can tell the two apart.
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;
constexpr const char* kDefaultListen = "127.0.0.1:17846";

const char* kHelp =
    R"(usage: quillmote-mcp serve --dir DIR [--listen 127.0.0.1:PORT] [--token-file F] [--locale CODE]

Serves the QuillMote agent tools (MCP, streamable HTTP) on the Lottie files of a folder, with no
window and no display. Every .json and .lottie file in DIR is a project (its file name is the
projectId); new_animation and import_animation add files; each call that changes a project is
saved back to its file (atomically) before it is answered. A file changed on disk by another
program is reloaded before the next call, and an edit aimed at it is refused with FILE_CHANGED
until the agent has read it again.

  --dir DIR         the folder of projects (must exist)
  --listen ADDR     loopback address and port to listen on (default 127.0.0.1:17846; port 0 picks
                    a free one). The endpoint is http://ADDR/mcp
  --token-file F    the access token agents present as "Authorization: Bearer <token>"; created
                    (readable by you only) when missing. Default: ~/.local/share/quillmote-mcp/mcp-token
  --locale CODE     language of the names the engine writes into documents (default en)

Tool profiles: the full catalogue is listed by default; http://ADDR/mcp?profile=core (or the
header X-QuillMote-Profile: core) lists a curated set of at most 40 tools for clients that cap
how many tools they pass on.

Tools that need the desktop app answer DESKTOP_REQUIRED: preview capture, image and SVG import,
and cloud projects.

Start it, then point any MCP client that speaks streamable HTTP at the endpoint with the token:
  quillmote-mcp serve --dir ./animations --token-file ./token &
  URL: http://127.0.0.1:17846/mcp    header: Authorization: Bearer $(cat ./token)
)";

// Returns the exit code so that a caller can print the reason and leave in one return statement.
int usage(const std::string& why) {
  std::cerr << "quillmote-mcp: " << why << "\n(see quillmote-mcp --help)\n";
  return kExitUsage;
}

// XDG_DATA_HOME wins over HOME, and a variable that is set but empty counts as unset. With
// neither, the path is relative to the current directory.
fs::path defaultTokenFile() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return fs::path(data) / "quillmote-mcp" / "mcp-token";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / ".local/share/quillmote-mcp/mcp-token";
}

// Checks the arguments, reads the token and binds the port before the editor starts, so a failure
// in those steps returns with nothing to shut down. After that the main thread just waits for a
// signal while the pool does the work.
int serve(const std::vector<std::string>& args) {
  std::string dir, listen = kDefaultListen, tokenFile, locale = "en";
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Moves i onto the value, so the loop's own ++i then goes to the next option. When no value
    // follows, i stays put and args[i] in the error below still names the option.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    bool ok = true;
    if (args[i] == "--dir")
      ok = value(dir);
    else if (args[i] == "--listen")
      ok = value(listen);
    else if (args[i] == "--token-file")
      ok = value(tokenFile);
    else if (args[i] == "--locale")
      ok = value(locale);
    else
      return usage("unknown option " + args[i]);
    if (!ok) return usage(args[i] + " needs a value");
  }
  if (dir.empty()) return usage("serve needs --dir DIR");
  std::error_code ec;
  // The overload with an error code does not throw, so an unreadable path is reported like a
  // missing folder.
  if (!fs::is_directory(dir, ec)) {
    std::cerr << "quillmote-mcp: " << dir << " is not a folder\n";
    return kExitFailed;
  }
  // The last colon separates the port because an IPv6 address holds colons itself: "[::1]:17846"
  // splits into "[::1]" and "17846".
  auto colon = listen.rfind(':');
  if (colon == std::string::npos) return usage("--listen takes HOST:PORT");
  std::string host = listen.substr(0, colon), portText = listen.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // make_address() parses numeric addresses and resolves no names, so this one name is mapped by
  // hand.
  if (host == "localhost") host = "127.0.0.1";
  boost::system::error_code bad;
  auto address = asio::ip::make_address(host, bad);
  char* end = nullptr;
  // strtol() stops at the first character that is not part of a number, so "80x" leaves *end at
  // 'x' and is refused. An empty text would parse as 0, which is a valid port here, hence the
  // separate test for it.
  long port = std::strtol(portText.c_str(), &end, 10);
  if (bad || portText.empty() || *end || port < 0 || port > 65535)
    return usage("--listen takes a numeric HOST:PORT, e.g. 127.0.0.1:17846");
  // Anyone who can reach the port can try the token: the server stays on this machine.
  if (!address.is_loopback())
    return usage("--listen must be a loopback address (127.0.0.1 or ::1)");

  auto token =
      mcp::read_or_create_token(tokenFile.empty() ? defaultTokenFile() : fs::path(tokenFile));
  // The result holds either the token or a FileError. Past this check the std::get for the string
  // further down cannot throw.
  if (auto* failure = std::get_if<mcp::FileError>(&token)) {
    std::cerr << "quillmote-mcp: could not read the access token: " << failure->message << "\n";
    return kExitFailed;
  }
  std::string why;
  // An unknown locale is no reason to stop: the server warns and goes on.
  if (!mcp::headless::use_locale(locale, why))
    std::cerr << "quillmote-mcp: " << why << "; names stay untranslated\n";

  asio::thread_pool pool(4);
  // The pool has four threads, but the endpoint coroutine, the signal handler and both stop
  // requests go through this strand, so they do not run at the same time.
  auto strand = asio::make_strand(pool.get_executor());
  asio::ip::tcp::acceptor acceptor(pool.get_executor());
  asio::ip::tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  boost::system::error_code failed;
  acceptor.open(endpoint.protocol(), failed);
  // Each step runs only if the ones before it succeeded, so failed keeps the first error for the
  // message.
  if (!failed) acceptor.bind(endpoint, failed);
  if (!failed) acceptor.listen(asio::socket_base::max_listen_connections, failed);
  if (failed) {
    std::cerr << "quillmote-mcp: could not listen on " << listen << ": " << failed.message()
              << "\n";
    return kExitFailed;
  }
  // Asked of the socket rather than taken from the option: with port 0 the system has picked the
  // real port by now. An IPv6 address gets its brackets back, as in "[::1]:17846".
  auto bound = acceptor.local_endpoint();
  std::string authority = (bound.address().is_v6() ? "[" + bound.address().to_string() + "]"
                                                   : bound.address().to_string()) +
                          ":" + std::to_string(bound.port());

  // The editor holds on to the workspace and the bridge, so both are declared before it and are
  // destroyed after it. The absolute path keeps the folder fixed whatever the current directory
  // becomes.
  mcp::headless::FolderWorkspace workspace{mcp::headless::ProjectFolder(fs::absolute(dir))};
  editor::EditorBridge bridge;
  mcp::headless::HeadlessEditor editor(workspace, bridge);
  editor.start();

  mcp::EndpointOptions options;
  options.host = authority;
  // The coroutine and its completion handler refer to stop and finished on this stack frame, so
  // serve() must not return before finished is set.
  asio::cancellation_signal stop;
  std::promise<void> finished;
  // The acceptor moves into the endpoint and is not usable here afterwards. The completion handler
  // sets finished whether the endpoint returned or ended with an exception.
  asio::co_spawn(
      strand,
      mcp::serve_agent_endpoint(std::move(acceptor), bridge, std::get<std::string>(token), options),
      asio::bind_cancellation_slot(stop.slot(), [&](std::exception_ptr) { finished.set_value(); }));

  // The line carries the real port, and std::endl flushes it, so a script reading through a pipe
  // sees the address at once.
  std::cout << "quillmote-mcp: serving " << fs::absolute(dir).string() << " at http://" << authority
            << "/mcp" << (mcp::headless::lottie_packages_supported() ? "" : " (no .lottie support)")
            << std::endl;

  // Ends on SIGINT or SIGTERM: stop accepting, let answers in flight finish, then leave.
  asio::signal_set signals(strand, SIGINT, SIGTERM);
  std::promise<void> signalled;
  signals.async_wait([&](const boost::system::error_code&, int) { signalled.set_value(); });
  // Blocks the main thread, which is not one of the pool's threads, so serving goes on meanwhile.
  signalled.get_future().wait();
  auto done = finished.get_future();
  // A cancellation signal may not be emitted while the coroutine it cancels is running on another
  // thread, so the request is posted to the coroutine's strand.
  asio::post(strand, [&] { stop.emit(asio::cancellation_type::total); });
  // The gentler request gets two seconds; then the terminal one follows, and the wait for it has
  // no limit.
  if (done.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    asio::post(strand, [&] { stop.emit(asio::cancellation_type::terminal); });
    done.wait();
  }
  // Comes after finished is set, so the endpoint is no longer running when the editor stops. The
  // join then waits for the remaining handlers before the locals they refer to are destroyed.
  editor.stop();
  pool.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("no command");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::cout << kHelp;
    return 0;
  }
  if (args[0] != "serve") return usage("unknown command " + args[0]);
  // Drops the command word, so serve() sees options alone.
  args.erase(args.begin());
  // Scanned before any option is checked, so "serve --dir x --help" prints the help even if the
  // folder does not exist.
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      std::cout << kHelp;
      return 0;
    }
  return serve(args);
}
