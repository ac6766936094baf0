// The manifest, version order, and the updater from check to install against a stand-in
// service (the fetch function): progress events, a refused package that changes nothing on
// disk and is fetched again, and handles that are released.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "shell/tests/update_test_support.h"
#include "shell/update_install.h"
#include "shell/updater.h"

namespace qm::shell {
namespace {

using namespace qm::shell::testing;
namespace json = boost::json;

// The signature goes in exactly as passed, so callers encode it first. The only platform listed is
// linux-x86_64, which therefore has to be the running target for these manifests to be accepted.
std::string manifest_text(const std::string& version, const std::string& signature_base64,
                          const std::string& url = "https://127.0.0.1:9/package.tar") {
  return json::serialize(json::object{
      {"version", version},
      {"notes", "Faster export"},
      {"pub_date", "2026-12-20T18:00:00Z"},
      {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature_base64}}}}}});
}

TEST(UpdateManifest, ReadsTheRunningTargetAndRefusesGaps) {
  auto manifest = parse_manifest(manifest_text("0.1.6", encode_base64("sig text")));
  EXPECT_EQ(manifest.version, "0.1.6");
  EXPECT_EQ(manifest.notes, "Faster export");
  EXPECT_EQ(manifest.pub_date, "2026-12-20T18:00:00Z");
  // The parsed signature is already decoded; code that uses it must not decode it again.
  EXPECT_EQ(manifest.signature, "sig text");
  // Each text breaks one thing: the JSON itself, the version, the platforms, the running target,
  // the url, the signature, its base64 and the form of the version. A manifest that only serves
  // another platform is an error, not "no update".
  const char* bad[] = {
      "not json",
      R"({"notes":"x","platforms":{}})",
      R"({"version":"0.1.6"})",
      R"({"version":"0.1.6","platforms":{"darwin-aarch64":{"url":"https://x/","signature":"YQ=="}}})",
      R"({"version":"0.1.6","platforms":{"linux-x86_64":{"signature":"YQ=="}}})",
      R"({"version":"0.1.6","platforms":{"linux-x86_64":{"url":"https://x/"}}})",
      R"({"version":"0.1.6","platforms":{"linux-x86_64":{"url":"https://x/","signature":"!!"}}})",
      R"({"version":"next","platforms":{"linux-x86_64":{"url":"https://x/","signature":"YQ=="}}})",
  };
  for (const char* text : bad) EXPECT_THROW(parse_manifest(text), ManifestError) << text;
}

TEST(UpdateManifest, VersionsOrderByTheirNumbers) {
  // The order is the sign of a compared with b. Parts compare as numbers, so 0.1.10 is above 0.1.9
  // because 10 > 9, though as text it would sort below. For 0.2 the second part already decides,
  // and a pre-release ranks below its release.
  struct Case {
    const char *a, *b;
    int order;
  } cases[] = {{"0.1.6", "0.1.5", 1}, {"0.1.5", "0.1.5", 0},       {"0.1.10", "0.1.9", 1},
               {"0.2", "0.1.9", 1},   {"1.0.0-beta", "1.0.0", -1}, {"v0.1.6", "0.1.6", 0},
               {"0.1.4", "0.1.5", -1}};
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " " << c.b;
  // Text that is no version gives an empty result, not an order, so callers must check for it
  // before comparing.
  EXPECT_FALSE(compare_versions("x", "0.1.5"));
  EXPECT_FALSE(compare_versions("0..1", "0.1.5"));
}

class UpdaterFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping inside SetUp also keeps the test body from running, so the tests may count on the
    // keys and the package being there.
    if (!have_minisign()) GTEST_SKIP() << "minisign is not installed";
    keys = make_keys(scratch.path, "release");
    other = make_keys(scratch.path, "other");
    ASSERT_FALSE(keys.public_key.empty());
    root = scratch.path / "install";
    write_file(root / "versions/0.1.5/bin/quillmote-desktop", "old");
    fs::create_directory_symlink("versions/0.1.5", root / "current");
    package = ustar({{"bin/quillmote-desktop", '0', std::string(70000, 'p'), "", 0755}});
    write_file(scratch.path / "package.tar", package);
  }

  // Builds an updater whose fetch function answers from the fixture instead of the network. The
  // function captures this and reads published and served at each request, so a test may set them
  // after this call, but the fixture must outlive the updater. The signature is copied, and
  // use_root is read right here, so it must be set beforehand.
  std::unique_ptr<Updater> updater(const std::string& signature, bool announce_length = true) {
    UpdaterSettings settings;
    settings.endpoint = "https://127.0.0.1:9/api/desktop-updates/latest.json";
    settings.public_key = encode_base64(read_file(keys.public_key));
    settings.current_version = "0.1.5";
    if (use_root) settings.install_root = root;
    settings.fetch = [this, signature, announce_length](std::string_view url,
                                                        const FetchOptions& options) {
      ++requests;
      FetchResult out;
      out.status = 200;
      // The url alone tells the two requests apart: the endpoint's file name gets the manifest,
      // anything else gets the package bytes.
      if (url.find("latest.json") != std::string_view::npos) {
        out.body = manifest_text(published, encode_base64(signature));
        return out;
      }
      ++downloads;
      if (options.on_start)
        options.on_start(announce_length ? std::optional<std::uint64_t>(served.size())
                                         : std::nullopt);
      // The package is handed over in pieces of 16384 bytes with a shorter last one. The 70000
      // bytes of the program alone would make four full pieces and one of 4464; the archive adds
      // its headers and padding to that.
      for (std::size_t at = 0; at < served.size(); at += 16384)
        if (options.on_chunk) options.on_chunk(std::min<std::size_t>(16384, served.size() - at));
      out.body = served;
      return out;
    };
    return std::make_unique<Updater>(std::move(settings));
  }

  Scratch scratch;
  Keys keys, other;
  fs::path root;
  std::string package, served;
  std::string published = "0.1.6";
  int requests = 0, downloads = 0;
  bool use_root = true;
};

TEST_F(UpdaterFlow, ChecksDownloadsWithProgressAndInstalls) {
  served = package;
  auto up = updater(sign(keys, scratch.path / "package.tar"));
  // The calls build on each other: check() gives the handle of the update, download() takes it and
  // returns a second handle for the verified bytes, and install() needs both.
  auto update = up->check(std::chrono::seconds(15));
  ASSERT_TRUE(update.is_object());
  EXPECT_EQ(update.at("version"), "0.1.6");
  EXPECT_EQ(update.at("currentVersion"), "0.1.5");
  EXPECT_EQ(update.at("body"), "Faster export");
  EXPECT_EQ(update.at("date"), "2026-12-20T18:00:00Z");
  EXPECT_EQ(update.at("rawJson").at("version"), "0.1.6");
  const auto rid = update.at("rid").to_number<std::uint64_t>();

  std::vector<json::object> events;
  const auto bytes =
      up->download(rid, std::chrono::seconds(120), [&](json::object e) { events.push_back(e); });
  // The least possible is one Started, one Progress and one Finished. The loop below skips the
  // first and last event and adds up the pieces, which must come to the full package size.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().at("event"), "Started");
  EXPECT_EQ(events.front().at("data").at("contentLength").to_number<std::uint64_t>(),
            package.size());
  std::uint64_t received = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].at("event"), "Progress");
    received += events[i].at("data").at("chunkLength").to_number<std::uint64_t>();
  }
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(events.back().at("event"), "Finished");
  // There is no program to restart into until an install has succeeded; downloading alone does not
  // change that.
  EXPECT_FALSE(up->restart_program());

  up->install(rid, bytes);
  EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions/0.1.6"));
  EXPECT_EQ(up->restart_program(), stable_program(root));
  // Both handles are released, and a released handle is unknown from then on.
  EXPECT_EQ(up->held(), 2u);
  EXPECT_TRUE(up->close(bytes));
  EXPECT_TRUE(up->close(rid));
  EXPECT_FALSE(up->close(rid));
  EXPECT_EQ(up->held(), 0u);
  EXPECT_THROW(up->install(rid, bytes), std::runtime_error);
}

TEST_F(UpdaterFlow, NoNewerVersionIsNoUpdate) {
  for (const char* version : {"0.1.5", "0.1.4"}) {
    published = version;
    // An equal or older version gives null rather than an error. The signature "x" is no minisign
    // signature, yet nothing fails, because check() does not verify it.
    EXPECT_TRUE(updater("x")->check(std::chrono::seconds(15)).is_null()) << version;
  }
}

TEST_F(UpdaterFlow, RefusedPackagesLeaveTheDiskAloneAndAreFetchedAgain) {
  std::string tampered = package;
  // Byte 1000 lies past the 512-byte header, within the program's content. The archive therefore
  // stays well-formed, and only the signature can show the change.
  tampered[1000] ^= 1;
  struct Case {
    const char* what;
    std::string signature;
    std::string bytes;
  } cases[] = {
      {"one byte changed", sign(keys, scratch.path / "package.tar"), tampered},
      {"signed by another key", sign(other, scratch.path / "package.tar"), package},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = snapshot(scratch.path);
    served = c.bytes;
    // The counter belongs to the fixture and is shared by both cases, so it starts again from zero
    // for each.
    downloads = 0;
    auto up = updater(c.signature);
    const auto rid = up->check(std::chrono::seconds(15)).at("rid").to_number<std::uint64_t>();
    // The same handle is used twice. A refused download must neither use up the update nor keep
    // the refused bytes for the second attempt.
    for (int attempt = 0; attempt < 2; ++attempt)
      EXPECT_THROW(up->download(rid, std::chrono::seconds(120), [](json::object) {}),
                   std::runtime_error);
    EXPECT_EQ(downloads, 2);    // the update stays available and is fetched again
    EXPECT_EQ(up->held(), 1u);  // no bytes handle for a refused package
    EXPECT_EQ(snapshot(scratch.path), before);
  }
}

TEST_F(UpdaterFlow, WithoutAnnouncedSizeOrInstallRoot) {
  served = package;
  // This has to come before updater(), which copies the root into the settings. Without a root,
  // checking and downloading still work; only installing is refused.
  use_root = false;
  auto up = updater(sign(keys, scratch.path / "package.tar"), false);
  const auto rid = up->check(std::chrono::seconds(15)).at("rid").to_number<std::uint64_t>();
  std::vector<json::object> events;
  const auto bytes =
      up->download(rid, std::chrono::seconds(120), [&](json::object e) { events.push_back(e); });
  // Started is still sent when the size is unknown, but its data is an empty object, so a listener
  // must not expect contentLength.
  EXPECT_TRUE(events.front().at("data").as_object().empty());  // no announced length
  EXPECT_EQ(events.back().at("event"), "Finished");
  // A copy that was not installed by its updater (a build tree) is not replaced.
  const auto before = snapshot(scratch.path);
  EXPECT_THROW(up->install(rid, bytes), InstallError);
  EXPECT_EQ(snapshot(scratch.path), before);
  EXPECT_FALSE(up->restart_program());
}

}  // namespace
}  // namespace qm::shell
