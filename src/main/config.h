// The application's configuration, fixed at build time. Nothing here is read from a file at
// run time; the only run-time inputs are the two environment variables handled below.
//
// Build settings (CMake cache variables) feed the values that differ between deployments:
//   QM_ACCOUNT_SERVICE_ORIGIN  origin of the account service (default https://127.0.0.1:8787)
//   QM_UPDATER_PUBKEY          update-signing public key (minisign, base64 of the key file)
//
// IPC origins in the content security policy: this shell carries page commands over WebKit
// script messages, which no policy governs, so "ipc:", http://ipc.localhost and
// https://ipc.localhost are listed only to keep the policy the same on every platform; no
// request ever goes to them here.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::config {

inline constexpr std::string_view kProductName = "QuillMote Desktop";
// The one version of the program: the project's version in the top CMakeLists.txt, handed to
// every target that uses this header. The updater compares published versions with it.
#ifndef QM_APP_VERSION
#error "QM_APP_VERSION comes from the build (link qm_config)"
#endif
inline constexpr std::string_view kVersion = QM_APP_VERSION;
inline constexpr std::string_view kIdentifier = "com.quillmote.desktop";
inline constexpr std::string_view kDeepLinkScheme = "com.quillmote.desktop";

// Where pages are served from: app://localhost/<asset path>.
inline constexpr std::string_view kAssetScheme = "app";
inline constexpr std::string_view kAssetHost = "localhost";

inline constexpr std::string_view kIpcScheme = "ipc:";
inline constexpr std::string_view kIpcOriginHttp = "http://ipc.localhost";
inline constexpr std::string_view kIpcOriginHttps = "https://ipc.localhost";
// The local account service as the developer runs it, always allowed over plain HTTP.
inline constexpr std::string_view kLoopbackServiceHttp = "http://127.0.0.1:8787";

inline constexpr std::string_view kDataDirVariable = "QUILLMOTE_DESKTOP_DATA_DIR";
inline constexpr std::string_view kDebugPortVariable = "QUILLMOTE_DESKTOP_DEBUG_PORT";
// What a web view is given before the debugging arguments are appended.
inline constexpr std::string_view kDefaultBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

struct Rgba {
  unsigned char red, green, blue, alpha;
};

struct WindowEntry {
  std::string label;
  std::string page;  // asset path, without the leading slash
  std::string title;
  int width, height;          // initial inner size, logical pixels
  int min_width, min_height;  // no maximum
  Rgba background;            // shown before the page paints
  bool decorations;
  bool resizable;
};

struct UpdaterConfig {
  std::string endpoint;
  std::string public_key;
  std::string windows_install_mode;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowEntry> windows;
  std::string content_security_policy;
  std::vector<std::string> deep_link_schemes;
  UpdaterConfig updater;
  std::vector<std::string> icons;
};

// The compiled configuration.
const AppConfig& app();

// The origin of the account service (build setting).
std::string_view account_service_origin();

// The content security policy, directives joined with "; " in their fixed order.
std::string content_security_policy(std::string_view account_origin);

// Looks up an environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_environment();

// The data directory: QUILLMOTE_DESKTOP_DATA_DIR unchanged when set (even when empty or not a
// directory), else $XDG_DATA_HOME/<identifier> (an absolute XDG_DATA_HOME only), else
// $HOME/.local/share/<identifier>. nullopt when no home directory can be found. Creates nothing.
std::optional<std::filesystem::path> resolve_data_dir(
    const EnvLookup& env, const std::optional<std::string>& home_fallback = std::nullopt);

// The extra browser arguments for a debug-port variable value: nullopt when the value is
// unset, empty or not valid UTF-8; otherwise the default arguments, the port argument with
// the value unchanged and the loopback address argument, as one string.
std::optional<std::string> debug_browser_arguments(const std::optional<std::string>& port);

bool is_valid_utf8(std::string_view text);

// The home directory recorded for the current user in the user database; nullopt if none.
std::optional<std::string> home_from_user_database();

}  // namespace qm::config
