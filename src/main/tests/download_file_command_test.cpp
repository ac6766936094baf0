// `save_download` with a stand-in for the download folder: the bytes land under the reserved
// name, answers come only after writing, and failures leave no file.
#include "main/download_file_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "main/tests/temp_files.h"

namespace fs = std::filesystem;

namespace {

struct Answer {
  bool ok = false;
  boost::json::value result;
  std::string error;
};

struct Fixture {
  qm::testing::TempDir dir{"qm-download"};
  qm::CommandRegistry registry;
  bool refuse = false;

  Fixture() {
    qm::register_save_download_command(
        registry, [this](std::string_view name) -> std::optional<fs::path> {
          if (refuse) return std::nullopt;
          // Tries the plain name first, then "2-" up to "99-" in front of it.
          for (int n = 1; n < 100; ++n) {
            fs::path candidate = dir.path / (n == 1 ? std::string(name)
                                                    : std::to_string(n) + "-" + std::string(name));
            if (!fs::exists(candidate)) {
              // Creating the empty file reserves the name, so the next call sees it as taken and
              // goes on to "2-clip.gif".
              std::ofstream(candidate).close();
              return candidate;
            }
          }
          return std::nullopt;
        });
  }

  // The reply may come from another thread, so the call waits on a future for up to ten seconds.
  // The promise is shared with the callback, which may still run after a timeout has ended this
  // call.
  Answer call(boost::json::object args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = promise->get_future();
    qm::shell::Reply reply = qm::shell::Reply::from_callback(
        [promise](bool ok, boost::json::value result, std::string error) {
          promise->set_value({ok, std::move(result), std::move(error)});
        });
    EXPECT_TRUE(registry.dispatch("save_download", args, "main", reply));
    if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
      return {false, nullptr, "<no answer>"};
    return answered.get();
  }
};

TEST(SaveDownload, WritesUnderAFreeNameAndAnswersWithIt) {
  Fixture f;
  const std::string bytes = "GIF89a";
  // The same request is sent twice: the first finds clip.gif free, the second has to take the
  // prefixed name. The base64 text decodes to the six characters in `bytes`.
  for (const char* expected : {"clip.gif", "2-clip.gif"}) {
    Answer a = f.call({{"suggestedName", "clip.gif"}, {"base64", "R0lGODlh"}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.result.as_object().at("name").as_string(), expected);
    EXPECT_EQ(qm::testing::read_file(f.dir.path / expected), bytes);
  }
}

TEST(SaveDownload, FailuresAnswerWithASentenceAndLeaveNoFile) {
  Fixture f;
  // The base64 sent next is valid, so the failure can come from the refused path alone.
  f.refuse = true;
  Answer refused = f.call({{"suggestedName", "a.png"}, {"base64", "AAAA"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "Could not create a file in the download folder.");
  EXPECT_TRUE(fs::is_empty(f.dir.path));
  f.refuse = false;
  Answer bad = f.call({{"suggestedName", "a.png"}, {"base64", "not base64!"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("base64"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(f.dir.path));
}

}  // namespace
