// The compiled configuration, the content security policy, data-directory resolution and the
// debugging browser arguments.
#include "main/config.h"

#include <gtest/gtest.h>

#include <map>

using namespace qm::config;

namespace {
// Stands in for the process environment. The map is moved into the returned function, so the
// lookup stays valid after the argument is gone. An unset name gives nullopt and a variable set to
// "" gives an empty string, a difference the tests below depend on.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}
}  // namespace

TEST(Config, ApplicationValues) {
  const AppConfig& c = app();
  EXPECT_EQ(c.product_name, "QuillMote Desktop");
  EXPECT_EQ(c.version, "0.1.5");
  EXPECT_EQ(c.identifier, "com.quillmote.desktop");
  EXPECT_EQ(c.deep_link_schemes, std::vector<std::string>{"com.quillmote.desktop"});
  EXPECT_EQ(c.icons, (std::vector<std::string>{"icons/icon.icns", "icons/icon.png"}));
  // The origin comes from the QM_TEST_ACCOUNT_ORIGIN macro, so the expected endpoint and policy
  // follow the build's setting instead of a fixed host.
  EXPECT_EQ(c.updater.endpoint,
            std::string(QM_TEST_ACCOUNT_ORIGIN) + "/api/desktop-updates/latest.json");
  EXPECT_EQ(c.updater.windows_install_mode, "quiet");
  EXPECT_EQ(c.content_security_policy, content_security_policy(QM_TEST_ACCOUNT_ORIGIN));
}

TEST(Config, ExactlyTheMainWindow) {
  // Has to be an ASSERT, because front() on an empty list is undefined.
  ASSERT_EQ(app().windows.size(), 1u);
  const WindowEntry& w = app().windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "desktop.html");
  EXPECT_EQ(w.title, "QuillMote Desktop");
  EXPECT_EQ(w.width, 1440);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 580);
  EXPECT_EQ(w.background.red, 16);
  EXPECT_EQ(w.background.green, 16);
  EXPECT_EQ(w.background.blue, 16);
  EXPECT_EQ(w.background.alpha, 255);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.resizable);
}

TEST(ContentSecurityPolicy, DirectivesInOrder) {
  // The whole string is compared, so order, spacing and the absence of a final semicolon count.
  // The account origin lands in connect-src, ahead of the local http address, which stays even
  // when the origin has the same host and port.
  EXPECT_EQ(
      content_security_policy("https://127.0.0.1:8787"),
      "default-src 'self'; "
      "script-src 'self' 'wasm-unsafe-eval'; "
      "style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob:; "
      "font-src 'self' data: blob:; "
      "worker-src 'self' blob:; "
      "connect-src 'self' ipc: http://ipc.localhost https://ipc.localhost https://127.0.0.1:8787 "
      "http://127.0.0.1:8787");
}

TEST(ContentSecurityPolicy, AccountOriginIsABuildSetting) {
  const std::string policy = content_security_policy("https://accounts.quillmote.test");
  // The suffix is enough here: it shows the origin replaced between two fixed entries.
  EXPECT_TRUE(policy.ends_with(
      "https://ipc.localhost https://accounts.quillmote.test http://127.0.0.1:8787"));
}

// Precedence runs from the override through an absolute XDG_DATA_HOME and HOME to the home passed
// as a fallback; with none of them there is no directory. The override is used as it stands, while
// the other three end in the identifier: HOME=/home/u gives
// /home/u/.local/share/com.quillmote.desktop.
TEST(DataDir, Resolution) {
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    std::optional<std::string> fallback_home;
    // nullopt means no directory at all; "" is a real result, which the override yields when it is
    // set but empty.
    std::optional<std::string> expected;
  } cases[] = {
      {"override wins, unchanged",
       {{"QUILLMOTE_DESKTOP_DATA_DIR", "/tmp/qm data/"}, {"HOME", "/home/u"}},
       {},
       "/tmp/qm data/"},
      {"override is not expanded", {{"QUILLMOTE_DESKTOP_DATA_DIR", "~/x/$HOME"}}, {}, "~/x/$HOME"},
      {"override relative stays relative",
       {{"QUILLMOTE_DESKTOP_DATA_DIR", "rel/dir"}},
       {},
       "rel/dir"},
      {"override set but empty", {{"QUILLMOTE_DESKTOP_DATA_DIR", ""}, {"HOME", "/home/u"}}, {}, ""},
      {"XDG_DATA_HOME",
       {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}},
       {},
       "/data/com.quillmote.desktop"},
      {"relative XDG_DATA_HOME is ignored",
       {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}},
       {},
       "/home/u/.local/share/com.quillmote.desktop"},
      {"HOME default", {{"HOME", "/home/u"}}, {}, "/home/u/.local/share/com.quillmote.desktop"},
      {"home from the user database when HOME is unset",
       {},
       "/var/lib/u",
       "/var/lib/u/.local/share/com.quillmote.desktop"},
      {"nothing to go on", {}, {}, std::nullopt},
      {"empty HOME and no fallback", {{"HOME", ""}}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto dir = resolve_data_dir(env_of(c.env), c.fallback_home);
    // Tested first, since dereferencing an empty optional in the other branch would be undefined.
    if (!c.expected) {
      EXPECT_FALSE(dir.has_value());
    } else {
      ASSERT_TRUE(dir.has_value());
      EXPECT_EQ(dir->string(), *c.expected);
    }
  }
}

TEST(DataDir, TokenPathIsInsideTheOverride) {
  // No fallback home is passed, and the override keeps HOME out of the result.
  const auto dir = resolve_data_dir(
      env_of({{"QUILLMOTE_DESKTOP_DATA_DIR", "/tmp/qm-test"}, {"HOME", "/home/u"}}));
  ASSERT_TRUE(dir);
  EXPECT_EQ((*dir / "mcp-token").string(), "/tmp/qm-test/mcp-token");
}

// The value goes into the arguments unchanged: "abc" and " 1 " appear just as given. An unset,
// empty or invalid UTF-8 value gives no arguments at all, not even the base part.
TEST(DebugArguments, FromThePortVariable) {
  const std::string base = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  const struct {
    std::optional<std::string> value;
    std::optional<std::string> expected;
  } cases[] = {
      {"9222", base + " --remote-debugging-port=9222 --remote-debugging-address=127.0.0.1"},
      {"abc", base + " --remote-debugging-port=abc --remote-debugging-address=127.0.0.1"},
      {" 1 ", base + " --remote-debugging-port= 1  --remote-debugging-address=127.0.0.1"},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {std::string("\xff\xfe"), std::nullopt},
      {std::string("92\xc3"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    EXPECT_EQ(debug_browser_arguments(c.value), c.expected);
  }
}

TEST(Utf8, Validation) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain"));
  // One three-byte and one four-byte sequence, so both longer forms are accepted.
  EXPECT_TRUE(is_valid_utf8("\xe4\xb8\xad\xf0\x9f\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xe4\xb8"));          // cut short
  // A continuation byte with no lead byte before it.
  EXPECT_FALSE(is_valid_utf8("\x80"));
}
