// Desktop updates in the service: nothing published answers 204; publish-update signs with
// minisign and the manifest carries the package address and the base64 of the .sig file, which
// minisign verifies against the package served with its length; package names cannot leave
// the packages folder.
#include "updates.h"

#include <gtest/gtest.h>

#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "api.h"
#include "test_support.h"

namespace qm::account::testing {
namespace {
namespace http = boost::beast::http;
namespace json = boost::json;
namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Shifts six bits per character into buffer and takes a byte off whenever eight are waiting.
// "TWE=" gives 19, 22 and 4: after two characters 12 bits yield 'M' and leave 4, the third makes
// 10 and yields 'a', and the 2 bits left over are dropped.
std::string unbase64(const std::string& text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    // Padding and line breaks carry no bits, so they are passed over.
    if (v < 0) continue;
    // Bits already written out stay in buffer; the 0xff mask hides them, and being unsigned it can
    // overflow without harm.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  return out;
}

// Runs the API in-process over the migrated store. The updates folder is only named here, not
// created, so each test starts with nothing published.
class UpdatesTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A skip or failed assertion in the base returns only from the base's SetUp(); without this
    // check the next line would dereference an empty store_.
    if (IsSkipped() || HasFatalFailure()) return;
    accounts_ = std::make_unique<Accounts>(*store_, clock_);
    ApiOptions options;
    options.public_origin = "https://127.0.0.1:8787";
    options.updates_dir = dir_.path() / "updates";
    api_ = std::make_unique<Api>(*accounts_, options);
  }
  // Calls the handler directly, with no socket; 11 is Beast's number for HTTP/1.1.
  Response get(const std::string& target, http::verb verb = http::verb::get) {
    Request req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1:8787");
    return api_->handle(req, "127.0.0.1");
  }
  // Members go in reverse order: api_ before the accounts_ it was built on, and the directory
  // last.
  TempDir dir_;
  std::unique_ptr<Accounts> accounts_;
  std::unique_ptr<Api> api_;
};

TEST_P(UpdatesTest, PublishedPackagesAreOfferedSignedAndServed) {
  // Checked before looking for minisign, so this part runs on machines without it too.
  EXPECT_EQ(get("/api/desktop-updates/latest.json").result(), http::status::no_content);
  if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
  const fs::path key = dir_.path() / "release.key", pub = dir_.path() / "release.pub";
  // -W makes a key without a password, so neither this command nor the later signing has to stop
  // at a prompt.
  ASSERT_EQ(std::system(("minisign -G -W -p '" + pub.string() + "' -s '" + key.string() +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const fs::path package = dir_.path() / "build.tar";
  // The temporary stream closes at the end of the statement, so the whole file is on disk before
  // publish_update() reads it.
  std::ofstream(package, std::ios::binary) << std::string(200000, 'z');

  PublishRequest request;
  request.package = package;
  request.secret_key = key;
  request.version = "0.1.6";
  request.notes = "Faster export";
  auto release = publish_update(dir_.path() / "updates", request);
  // The published name comes from the version and platform, not from the input's name, build.tar.
  EXPECT_EQ(release.at("package"), "quillmote-desktop-0.1.6-linux-x86_64.tar");

  auto res = get("/api/desktop-updates/latest.json");
  ASSERT_EQ(res.result(), http::status::ok);
  auto manifest = json::parse(res.body()).as_object();
  EXPECT_EQ(manifest.at("version"), "0.1.6");
  EXPECT_EQ(manifest.at("notes"), "Faster export");
  EXPECT_TRUE(manifest.at("pub_date").is_string());
  const auto& platform = manifest.at("platforms").at("linux-x86_64").as_object();
  const std::string url(platform.at("url").as_string());
  EXPECT_EQ(url,
            "https://127.0.0.1:8787/api/desktop-updates/packages/"
            "quillmote-desktop-0.1.6-linux-x86_64.tar");

  // Cutting the 22 characters of the origin leaves the path, so the address tested is the one the
  // manifest really gives out.
  auto served = get(url.substr(std::string("https://127.0.0.1:8787").size()));
  ASSERT_EQ(served.result(), http::status::ok);
  EXPECT_EQ(served[http::field::content_length], "200000");
  EXPECT_EQ(served.body(), slurp(package));
  // HEAD must announce the same length as GET.
  auto head = get(url.substr(std::string("https://127.0.0.1:8787").size()), http::verb::head);
  EXPECT_EQ(head[http::field::content_length], "200000");

  // The manifest's signature is the .sig file itself, as minisign checks it.
  const std::string sig = unbase64(std::string(platform.at("signature").as_string()));
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(sig.rfind("untrusted comment:", 0), 0u);
  const fs::path served_file = dir_.path() / "served.tar",
                 sig_file = dir_.path() / "served.tar.minisig";
  std::ofstream(served_file, std::ios::binary) << served.body();
  // minisign -V looks for the signature at the package's name plus .minisig when no other file is
  // given, hence this name.
  std::ofstream(sig_file, std::ios::binary) << sig;
  const std::string check =
      "minisign -V -q -p '" + pub.string() + "' -m '" + served_file.string() + "'";
  EXPECT_EQ(std::system(check.c_str()), 0);
  // One appended byte must break the signature; this shows that the success above depends on the
  // content.
  std::ofstream(served_file, std::ios::binary | std::ios::app) << "x";
  EXPECT_NE(std::system((check + " 2>/dev/null").c_str()), 0);

  // Nothing outside the packages folder is reachable, and nothing else answers.
  for (const char* target :
       {"/api/desktop-updates/packages/..%2Flatest.json",
        "/api/desktop-updates/packages/../latest.json",
        "/api/desktop-updates/packages/.quillmote-desktop-0.1.6-linux-x86_64.tar.partial",
        "/api/desktop-updates/packages/missing.tar", "/api/desktop-updates/packages/"})
    EXPECT_EQ(get(target).result(), http::status::not_found) << target;
  // The path exists but takes no POST, so the answer is 405 and not 404.
  Request post{http::verb::post, "/api/desktop-updates/latest.json", 11};
  EXPECT_EQ(api_->handle(post, "127.0.0.1").result(), http::status::method_not_allowed);
}

// Each refusal must throw and also leave no release behind. The cases share one updates folder, so
// anything a case published would show in the checks that follow it.
TEST_P(UpdatesTest, PublishingRefusesBadInput) {
  const fs::path package = dir_.path() / "build.tar";
  std::ofstream(package) << "x";
  // The first two paths of a request are the package and the key; where the key is not what the
  // case is about, the package's path fills its place.
  struct Case {
    const char* what;
    PublishRequest request;
  } cases[] = {
      {"a version that is a path", {package, package, std::nullopt, "../0.1.6"}},
      {"no package", {dir_.path() / "missing", package, std::nullopt, "0.1.6"}},
      {"no key", {package, dir_.path() / "missing.key", std::nullopt, "0.1.6"}},
      {"a key that is not a key", {package, package, std::nullopt, "0.1.6"}},
  };
  for (auto& c : cases) {
    EXPECT_THROW(publish_update(dir_.path() / "updates", c.request), std::runtime_error) << c.what;
    EXPECT_FALSE(published_release(dir_.path() / "updates")) << c.what;
  }
  EXPECT_EQ(get("/api/desktop-updates/latest.json").result(), http::status::no_content);
}

// Publishing works on a folder and takes no store, so one back end is enough here.
INSTANTIATE_TEST_SUITE_P(Sqlite, UpdatesTest, ::testing::Values(Backend::sqlite));

}  // namespace
}  // namespace qm::account::testing
