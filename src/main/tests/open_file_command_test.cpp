// `open_file` with a stand-in for the native dialog: what the dialog is asked for, the bytes
// handed back, the size limit, and the answers for a cancel, a failed dialog and bad arguments.
#include "main/open_file_command.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "main/tests/temp_files.h"
#include "shell/base64.h"

namespace fs = std::filesystem;
using qm::shell::OpenDialogSpec;
using qm::shell::SaveChoice;
using qm::shell::SaveDialogDone;

namespace {

struct Outcome {
  bool ok = false;
  boost::json::value result;
  std::string error;
};

struct Fixture {
  qm::CommandRegistry registry;
  // The specs passed to the dialog; empty means that no dialog was opened.
  std::vector<OpenDialogSpec> asked;
  SaveChoice choice;

  explicit Fixture(std::uintmax_t limit = qm::kOpenFileLimit) {
    qm::register_open_file_command(
        registry,
        [this](OpenDialogSpec spec, SaveDialogDone done) {
          asked.push_back(std::move(spec));
          done(choice);
        },
        limit);
  }

  Outcome call(boost::json::object args) {
    // The answer for a chosen file comes from another thread, so the call waits on a future. The
    // promise is shared because the callback may outlive this call after a timeout, and promises
    // cannot be copied.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answered = promise->get_future();
    qm::shell::Reply reply = qm::shell::Reply::from_callback(
        [promise](bool ok, boost::json::value result, std::string error) {
          promise->set_value({ok, std::move(result), std::move(error)});
        });
    // True even for bad arguments: the command is found, and the argument error arrives through
    // the reply.
    EXPECT_TRUE(registry.dispatch("open_file", args, "main", reply));
    if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
      return {false, nullptr, "<no answer>"};
    return answered.get();
  }
};

boost::json::object open_args() {
  return {{"filterName", "Lottie"},
          {"extensions", boost::json::array{"json", "lottie"}},
          {"mimeTypes", boost::json::array{"application/json", "application/zip"}}};
}

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace

TEST(OpenFile, HandsBackTheChosenFilesNameAndBytes) {
  qm::testing::TempDir dir("qm-open");
  // Thirteen bytes with the length given, because the NUL in fifth place would cut a plain C
  // string to four. NUL and 0xff also show that reading and base64 keep binary data intact.
  const std::string bytes("PK\x03\x04\0\xff{\"v\":1}", 13);
  write(dir.path / "clip.lottie", bytes);
  Fixture f;
  f.choice.path = dir.path / "clip.lottie";
  const Outcome out = f.call(open_args());
  ASSERT_TRUE(out.ok) << out.error;
  const auto& result = out.result.as_object();
  EXPECT_EQ(result.at("opened"), true);
  EXPECT_EQ(result.at("name"), "clip.lottie");
  EXPECT_EQ(result.at("size").to_number<std::uint64_t>(), bytes.size());
  EXPECT_EQ(qm::decode_base64(result.at("base64").as_string()), bytes);

  ASSERT_EQ(f.asked.size(), 1u);
  EXPECT_EQ(f.asked[0].title, "Open");
  EXPECT_EQ(f.asked[0].filter_name, "Lottie");
  EXPECT_EQ(f.asked[0].extensions, (std::vector<std::string>{"json", "lottie"}));
  EXPECT_EQ(f.asked[0].mime_types,
            (std::vector<std::string>{"application/json", "application/zip"}));
}

TEST(OpenFile, CancelLimitAndFailures) {
  qm::testing::TempDir dir("qm-open");
  // 101 and 100 bytes against a limit of 100: a file of exactly the limit is allowed, one byte
  // more is not.
  write(dir.path / "big.json", std::string(101, 'x'));
  write(dir.path / "fits.json", std::string(100, 'x'));
  fs::create_directory(dir.path / "folder.json");

  Fixture cancelled;
  Outcome out = cancelled.call(open_args());
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(boost::json::serialize(out.result), R"({"opened":false})");

  // folder.json has a fitting extension yet is a directory, so it fails the regular-file check
  // with the same sentence as a missing file.
  const struct {
    const char* file;
    bool ok;
    const char* error;
  } cases[] = {
      {"fits.json", true, ""},
      {"big.json", false, "big.json is larger than 100 bytes and cannot be opened."},
      {"missing.json", false, "missing.json is not a file."},
      {"folder.json", false, "folder.json is not a file."},
  };
  for (const auto& c : cases) {
    Fixture f(100);
    f.choice.path = dir.path / c.file;
    out = f.call(open_args());
    EXPECT_EQ(out.ok, c.ok) << c.file << ": " << out.error;
    EXPECT_EQ(out.error, c.error) << c.file;
    // A failure names the file, never the folder it is in.
    EXPECT_EQ(out.error.find(dir.path.string()), std::string::npos);
  }

  Fixture busy;
  // An error from the dialog is passed on word for word and is not mistaken for a cancel, though
  // no path is set.
  busy.choice.error = "A file dialog is open already.";
  out = busy.call(open_args());
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "A file dialog is open already.");
}

TEST(OpenFile, BadArgumentsAreRefusedBeforeTheDialog) {
  // Each case breaks one rule and keeps its other arguments valid. "*" and "a b" contain
  // characters plain_word refuses, while ".json" is caught by the separate dot check.
  const struct {
    const char* name;
    boost::json::object args;
  } cases[] = {
      {"no filter name", {{"filterName", ""}, {"extensions", boost::json::array{"json"}}}},
      {"no extensions", {{"filterName", "x"}, {"extensions", boost::json::array{}}}},
      {"dotted extension", {{"filterName", "x"}, {"extensions", boost::json::array{".json"}}}},
      {"pattern extension", {{"filterName", "x"}, {"extensions", boost::json::array{"*"}}}},
      {"bad mime",
       {{"filterName", "x"},
        {"extensions", boost::json::array{"json"}},
        {"mimeTypes", boost::json::array{"a b"}}}},
  };
  for (const auto& c : cases) {
    Fixture f;
    const Outcome out = f.call(c.args);
    EXPECT_FALSE(out.ok) << c.name;
    // The arguments are read before the body is returned, so the dialog must not have been asked
    // for.
    EXPECT_TRUE(f.asked.empty()) << c.name;
  }
}
