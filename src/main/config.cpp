/*
 * Builds the program's fixed settings from build-time constants and works out the few values that
 * depend on the environment. The settings are assembled once, on the first call to app(), and
 * shared read-only after that. The data directory lookup reads variables only through the function
 * it is given and takes the fallback home as a parameter, so a caller can supply
 * process_environment() and home_from_user_database() or its own values.
 */
#include "main/config.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#ifndef QM_ACCOUNT_SERVICE_ORIGIN
#define QM_ACCOUNT_SERVICE_ORIGIN "https://127.0.0.1:8787"
#endif
#ifndef QM_UPDATER_PUBKEY
#define QM_UPDATER_PUBKEY ""
#endif

namespace qm::config {

std::string_view account_service_origin() { return QM_ACCOUNT_SERVICE_ORIGIN; }

std::string content_security_policy(std::string_view account_origin) {
  // The origin is inserted verbatim, so it must be a bare origin: a space in it would add another
  // source and a semicolon would end the directive.
  const std::string connect = std::string("'self' ") + std::string(kIpcScheme) + " " +
                              std::string(kIpcOriginHttp) + " " + std::string(kIpcOriginHttps) +
                              " " + std::string(account_origin) + " " +
                              std::string(kLoopbackServiceHttp);
  const std::pair<const char*, std::string> directives[] = {
      {"default-src", "'self'"},
      {"script-src", "'self' 'wasm-unsafe-eval'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' data: blob:"},
      {"font-src", "'self' data: blob:"},
      {"worker-src", "'self' blob:"},
      {"connect-src", connect},
  };
  std::string policy;
  for (const auto& [name, sources] : directives) {
    if (!policy.empty()) policy += "; ";
    policy.append(name).append(" ").append(sources);
  }
  return policy;
}

const AppConfig& app() {
  // A function-local static is initialised once even when threads race to the first call, and the
  // returned reference stays valid until static destruction at exit.
  static const AppConfig config = [] {
    AppConfig c;
    c.product_name = std::string(kProductName);
    c.version = std::string(kVersion);
    c.identifier = std::string(kIdentifier);
    c.windows.push_back(WindowEntry{
        .label = "main",
        .page = "desktop.html",
        .title = std::string(kProductName),
        .width = 1440,
        .height = 900,
        .min_width = 900,
        .min_height = 580,
        .background = {16, 16, 16, 255},
        .decorations = false,
        .resizable = true,
    });
    c.content_security_policy = content_security_policy(account_service_origin());
    c.deep_link_schemes = {std::string(kDeepLinkScheme)};
    c.updater = UpdaterConfig{
        .endpoint = std::string(account_service_origin()) + "/api/desktop-updates/latest.json",
        .public_key = QM_UPDATER_PUBKEY,
        .windows_install_mode = "quiet",
    };
    c.icons = {"icons/icon.icns", "icons/icon.png"};
    return c;
  }();
  return config;
}

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // A string_view need not end in a null byte, which getenv requires, hence the temporary
    // string.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

std::optional<std::filesystem::path> resolve_data_dir(
    const EnvLookup& env, const std::optional<std::string>& home_fallback) {
  if (auto override_dir = env(kDataDirVariable)) return std::filesystem::path(*override_dir);
  // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
    return std::filesystem::path(*xdg) / kIdentifier;
  std::optional<std::string> home = env("HOME");
  // An unset, empty or relative HOME gives way to the fallback, which must then pass the same
  // test. With HOME=work and a fallback of /home/u, the base is /home/u.
  if (!home || home->empty() || home->front() != '/') home = home_fallback;
  if (!home || home->empty() || home->front() != '/') return std::nullopt;
  return std::filesystem::path(*home) / ".local" / "share" / kIdentifier;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // For E2 82 AC, extra is 2 and code starts at 0x2, becomes 0x82, then 0x20AC, which clears the
    // three-byte minimum of 0x800.
    std::size_t extra;
    unsigned min;
    unsigned code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is rejected here, before the loop below could read
    // past it.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      code = (code << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values beyond the Unicode range,
    // and surrogates such as ED A0 80.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::optional<std::string> home_from_user_database() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user with no entry gives a zero result and a null found, so both are checked. An entry too
  // large for the buffer is an error and also yields nullopt.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir)
    return std::nullopt;
  // pw_dir points into the local buffer, so the text is copied before that is freed.
  return std::string(found->pw_dir);
}

std::optional<std::string> debug_browser_arguments(const std::optional<std::string>& port) {
  if (!port || port->empty() || !is_valid_utf8(*port)) return std::nullopt;
  return std::string(kDefaultBrowserArguments) + " --remote-debugging-port=" + *port +
         " --remote-debugging-address=127.0.0.1";
}

}  // namespace qm::config
