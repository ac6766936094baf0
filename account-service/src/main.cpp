// quillmote-account: the reference account service for QuillMote Desktop.
#include <sys/resource.h>
#include <sys/stat.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/json.hpp>
#include <boost/program_options.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "api.h"
#include "database.h"
#include "server.h"
#include "store.h"
#include "tls.h"
#include "updates.h"

namespace po = boost::program_options;
namespace fs = std::filesystem;
namespace json = boost::json;
using namespace qm::account;

namespace {

const char* kUsage =
    "Usage:\n"
    "  quillmote-account serve --data-dir DIR [options]\n"
    "  quillmote-account publish-update --data-dir DIR --package FILE --release VERSION\n"
    "                    --secret-key FILE [--password-file FILE] [--notes TEXT] [--target T]\n"
    "  quillmote-account --help | --version\n\n"
    "Runs the QuillMote account service over HTTPS: the desktop sign-in hand-off, sessions and\n"
    "profile. Without --tls-cert/--tls-key it runs in local mode: it creates (once) a local\n"
    "certificate authority and a certificate for 127.0.0.1 and localhost under DIR/tls, and\n"
    "writes the authority's certificate to DIR/tls/ca.pem for the desktop application to trust.\n"
    "A provider without OAuth client settings signs people in with a local account page when\n"
    "local accounts are on (the default only on loopback), and is not offered otherwise.\n\n"
    "Environment (used when the matching option is not given):\n"
    "  QUILLMOTE_ACCOUNT_DATABASE_URL          the --database value\n"
    "  QUILLMOTE_ACCOUNT_GOOGLE_CLIENT_ID      QUILLMOTE_ACCOUNT_GOOGLE_CLIENT_SECRET\n"
    "  QUILLMOTE_ACCOUNT_GITHUB_CLIENT_ID      QUILLMOTE_ACCOUNT_GITHUB_CLIENT_SECRET\n\n";

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string read_secret_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

boost::asio::ip::tcp::endpoint parse_listen(const std::string& text) {
  std::string host, port;
  if (!text.empty() && text[0] == '[') {
    auto close = text.find("]:");
    if (close == std::string::npos) throw std::runtime_error("--listen: expected [ADDRESS]:PORT");
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    auto colon = text.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("--listen: expected ADDRESS:PORT");
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host == "localhost") host = "127.0.0.1";
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(host, ec);
  if (ec) throw std::runtime_error("--listen: " + host + " is not an IP address");
  int n = 0;
  try {
    std::size_t used = 0;
    n = std::stoi(port, &used);
    if (used != port.size()) n = -1;
  } catch (...) {
    n = -1;
  }
  if (n < 0 || n > 65535) throw std::runtime_error("--listen: " + port + " is not a port");
  return {address, static_cast<unsigned short>(n)};
}

void log_event(const json::object& event) { stderr_log()(json::serialize(event)); }

// Connections are capped well below the open-file limit, so the higher the soft limit, the
// more clients the service holds; the hard limit is as far as it may go without privileges.
void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Whether an https origin names a loopback host (127.0.0.0/8, ::1 or localhost).
bool loopback_origin(const std::string& origin) {
  std::string host = origin.substr(std::string("https://").size());
  host = host.substr(0, host.find('/'));
  if (!host.empty() && host[0] == '[') {
    host = host.substr(1, host.find(']') - 1);
  } else if (auto colon = host.rfind(':'); colon != std::string::npos) {
    host = host.substr(0, colon);
  }
  if (host == "localhost") return true;
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

int serve(const po::variables_map& vm) {
  fs::path data_dir = vm["data-dir"].as<std::string>();
  ::umask(077);
  raise_open_file_limit();
  // Only a directory made here is narrowed to its owner; an existing one (perhaps a home
  // directory) keeps its permissions, and the files inside are private through the umask.
  if (fs::create_directories(data_dir))
    fs::permissions(data_dir, fs::perms::owner_all, fs::perm_options::replace);

  auto listen = parse_listen(vm["listen"].as<std::string>());

  std::string database = vm.count("database") ? vm["database"].as<std::string>()
                                              : env("QUILLMOTE_ACCOUNT_DATABASE_URL");
  if (database.empty()) database = (data_dir / "accounts.sqlite3").string();

  std::string cert = vm.count("tls-cert") ? vm["tls-cert"].as<std::string>() : "";
  std::string key = vm.count("tls-key") ? vm["tls-key"].as<std::string>() : "";
  if (cert.empty() != key.empty()) throw std::runtime_error("--tls-cert and --tls-key go together");
  bool local_mode = cert.empty();
  if (local_mode) {
    auto certs = ensure_local_certificates(data_dir);
    cert = certs.server_cert.string();
    key = certs.server_key.string();
    if (!listen.address().is_loopback())
      log_event({{"event", "warning"},
                 {"message",
                  "local mode's certificate names only 127.0.0.1 and localhost; give "
                  "--tls-cert and --tls-key to serve other addresses"}});
  }

  ApiOptions options;
  if (vm.count("allowed-origin"))
    options.allowed_origins = vm["allowed-origin"].as<std::vector<std::string>>();
  if (vm.count("trusted-proxy"))
    options.trusted_proxies = vm["trusted-proxy"].as<std::vector<std::string>>();
  options.signin_per_minute = vm["rate-limit-signin"].as<int>();
  options.token_per_minute = vm["rate-limit-token"].as<int>();
  options.projects_per_minute = vm["rate-limit-projects"].as<int>();
  if (vm.count("public-origin")) {
    options.public_origin = vm["public-origin"].as<std::string>();
    while (!options.public_origin.empty() && options.public_origin.back() == '/')
      options.public_origin.pop_back();
    if (options.public_origin.rfind("https://", 0) != 0)
      throw std::runtime_error("--public-origin must be an https:// origin");
  }
  bool default_origin = !vm.count("public-origin");
  // Anyone who reaches the local account page signs in as whoever they type, so a service
  // others can reach offers it only when told to.
  bool loopback_only =
      listen.address().is_loopback() && (default_origin || loopback_origin(options.public_origin));
  options.local_accounts =
      vm.count("local-accounts") ? vm["local-accounts"].as<bool>() : loopback_only;
  if (options.local_accounts && !loopback_only)
    log_event({{"event", "warning"},
               {"message",
                "local accounts are on for a service other machines can reach: anyone can sign "
                "in as any e-mail address with a provider that has no OAuth settings"}});

  json::object sign_in;
  for (std::string provider : {"google", "github"}) {
    std::string upper = provider == "google" ? "GOOGLE" : "GITHUB";
    std::string id = vm.count(provider + "-client-id")
                         ? vm[provider + "-client-id"].as<std::string>()
                         : env(("QUILLMOTE_ACCOUNT_" + upper + "_CLIENT_ID").c_str());
    std::string secret;
    if (vm.count(provider + "-client-secret-file"))
      secret = read_secret_file(vm[provider + "-client-secret-file"].as<std::string>());
    else if (vm.count(provider + "-client-secret"))
      secret = vm[provider + "-client-secret"].as<std::string>();
    else
      secret = env(("QUILLMOTE_ACCOUNT_" + upper + "_CLIENT_SECRET").c_str());
    if (id.empty() != secret.empty())
      throw std::runtime_error(provider + ": give both the OAuth client id and its secret");
    if (!id.empty())
      options.oauth[provider] = OAuthClient{id, secret, *provider_endpoints(provider)};
    sign_in[provider] = !id.empty()              ? "oauth"
                        : options.local_accounts ? "local account"
                                                 : "not configured";
  }

  options.updates_dir = data_dir / "updates";
  options.on_error = [](const std::string& message) {
    log_event({{"event", "request failed"}, {"message", message}});
  };

  SystemClock clock;
  auto store = open_store(database, clock.now_ms());
  Accounts accounts(*store, clock);
  Api api(accounts, options);
  if (vm["connections-per-address"].as<int>() < 1)
    throw std::runtime_error("--connections-per-address must be at least 1");
  ConnectionLimits limits;
  limits.per_address = static_cast<std::size_t>(vm["connections-per-address"].as<int>());
  Server server(api, make_server_tls(cert, key), listen, stderr_log(), 2, vm["threads"].as<int>(),
                limits);
  if (default_origin) {
    // With port 0 the system picks the port, so the origin is known only now.
    std::string host = listen.address().is_v6() ? "[" + listen.address().to_string() + "]"
                                                : listen.address().to_string();
    api.set_public_origin("https://" + host + ":" + std::to_string(server.port()));
  }
  server.every(10 * 60 * 1000, [&] { store->purge_expired(clock.now_ms()); });
  server.start();

  json::object ready{{"event", "listening"},
                     {"origin", api.options().public_origin},
                     {"port", server.port()},
                     {"tls", local_mode ? "local authority" : "certificate files"},
                     {"database", is_postgres_url(database) ? "postgresql" : "sqlite"},
                     {"signIn", sign_in}};
  if (local_mode) ready["caCertificate"] = (data_dir / "tls" / "ca.pem").string();
  log_event(ready);

  boost::asio::io_context signals_io;
  boost::asio::signal_set signals(signals_io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) { server.stop(2000); });
  signals_io.run();
  server.wait();
  log_event({{"event", "stopped"}});
  return 0;
}

// Signs a package with a minisign secret key and makes it the release the manifest offers.
int publish(const po::variables_map& vm) {
  for (const char* required : {"package", "release", "secret-key"})
    if (!vm.count(required)) {
      std::cerr << "quillmote-account: publish-update needs --" << required << "\n";
      return 2;
    }
  ::umask(077);
  fs::path data_dir = vm["data-dir"].as<std::string>();
  PublishRequest request;
  request.package = vm["package"].as<std::string>();
  request.version = vm["release"].as<std::string>();
  request.secret_key = vm["secret-key"].as<std::string>();
  if (vm.count("password-file"))
    request.password_file = fs::path(vm["password-file"].as<std::string>());
  if (vm.count("notes")) request.notes = vm["notes"].as<std::string>();
  if (vm.count("target")) request.target = vm["target"].as<std::string>();
  auto release = publish_update(data_dir / "updates", request);
  log_event({{"event", "published"},
             {"version", release.at("version")},
             {"target", release.at("target")},
             {"package", release.at("package")},
             {"size", release.at("size")}});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  po::options_description general("General options");
  general.add_options()("help,h", "show this help and exit")("version",
                                                             "show the version and exit");

  po::options_description serve_opts("Options of serve");
  serve_opts.add_options()(
      "data-dir", po::value<std::string>()->value_name("DIR"),
      "directory for the service's data: the SQLite database and, in local mode, tls/ "
      "(created with owner-only access; required)")(
      "listen", po::value<std::string>()->default_value("127.0.0.1:8787")->value_name("ADDR:PORT"),
      "address and port to accept HTTPS connections on ([ADDR]:PORT for IPv6)")(
      "database", po::value<std::string>()->value_name("URL"),
      "postgresql://USER:PASSWORD@HOST:PORT/DB to use PostgreSQL, or a SQLite file path "
      "(default DIR/accounts.sqlite3)")(
      "tls-cert", po::value<std::string>()->value_name("FILE"),
      "PEM certificate chain to serve (with --tls-key); without both, local mode")(
      "tls-key", po::value<std::string>()->value_name("FILE"), "PEM private key of --tls-cert")(
      "public-origin", po::value<std::string>()->value_name("URL"),
      "https origin browsers reach the service at, used for provider redirect URIs "
      "(default https://ADDR:PORT of --listen)")(
      "allowed-origin", po::value<std::vector<std::string>>()->composing()->value_name("ORIGIN"),
      "page origin allowed to call the API from a browser (CORS); repeat for more "
      "(default app://localhost)")("google-client-id", po::value<std::string>()->value_name("ID"),
                                   "Google OAuth client id")(
      "google-client-secret", po::value<std::string>()->value_name("SECRET"),
      "Google OAuth client secret (prefer the environment or --google-client-secret-file: "
      "command lines are visible to other users)")("google-client-secret-file",
                                                   po::value<std::string>()->value_name("FILE"),
                                                   "file holding the Google OAuth client secret")(
      "github-client-id", po::value<std::string>()->value_name("ID"), "GitHub OAuth client id")(
      "github-client-secret", po::value<std::string>()->value_name("SECRET"),
      "GitHub OAuth client secret (see --google-client-secret)")(
      "github-client-secret-file", po::value<std::string>()->value_name("FILE"),
      "file holding the GitHub OAuth client secret")(
      "rate-limit-signin", po::value<int>()->default_value(30)->value_name("N"),
      "sign-in page requests per minute per client address (0: no limit)")(
      "rate-limit-token", po::value<int>()->default_value(60)->value_name("N"),
      "hand-off, refresh and sign-out calls per minute per client address (0: no limit)")(
      "rate-limit-projects", po::value<int>()->default_value(120)->value_name("N"),
      "cloud project calls per minute per signed-in user (0: no limit)")(
      "local-accounts", po::value<bool>()->implicit_value(true)->value_name("on|off"),
      "offer the local account page (a name and an e-mail address, checked by no one) for "
      "providers without OAuth settings (default: on when listening on loopback with a "
      "loopback origin, off otherwise)")(
      "connections-per-address", po::value<int>()->default_value(32)->value_name("N"),
      "open connections allowed from one client address (trusted proxies are not limited)")(
      "trusted-proxy", po::value<std::vector<std::string>>()->composing()->value_name("ADDR"),
      "address of a reverse proxy whose X-Forwarded-For names the client; repeat for more")(
      "threads", po::value<int>()->default_value(4)->value_name("N"),
      "worker threads for request handlers (storage calls block)");

  po::options_description publish_opts("Options of publish-update");
  publish_opts.add_options()("package", po::value<std::string>()->value_name("FILE"),
                             "the update package (a tar archive holding bin/quillmote-desktop)")(
      "release", po::value<std::string>()->value_name("VERSION"), "the version it installs")(
      "secret-key", po::value<std::string>()->value_name("FILE"), "minisign secret-key file")(
      "password-file", po::value<std::string>()->value_name("FILE"),
      "file holding the secret key's password (for keys that have one)")(
      "notes", po::value<std::string>()->value_name("TEXT"), "release notes shown to users")(
      "target", po::value<std::string>()->value_name("T"), "platform key (default linux-x86_64)");

  po::options_description hidden;
  hidden.add_options()("command", po::value<std::string>());
  po::positional_options_description positional;
  positional.add("command", 1);

  po::options_description all;
  all.add(general).add(serve_opts).add(publish_opts).add(hidden);
  po::options_description shown;
  shown.add(general).add(serve_opts).add(publish_opts);

  po::variables_map vm;
  try {
    po::store(po::command_line_parser(argc, argv).options(all).positional(positional).run(), vm);
    po::notify(vm);
  } catch (const std::exception& e) {
    std::cerr << "quillmote-account: " << e.what() << "\n\n" << kUsage << shown;
    return 2;
  }
  if (vm.count("help")) {
    std::cout << kUsage << shown;
    return 0;
  }
  if (vm.count("version")) {
    std::cout << "quillmote-account " QM_APP_VERSION "\n";
    return 0;
  }
  const std::string command = vm.count("command") ? vm["command"].as<std::string>() : "";
  if (command != "serve" && command != "publish-update") {
    std::cerr << kUsage << shown;
    return 2;
  }
  if (!vm.count("data-dir")) {
    std::cerr << "quillmote-account: " << command << " needs --data-dir DIR\n";
    return 2;
  }
  try {
    return command == "serve" ? serve(vm) : publish(vm);
  } catch (const std::exception& e) {
    log_event({{"event", "error"}, {"message", e.what()}});
    return 1;
  }
}
