// `save_file` with a stand-in for the native dialog: what the dialog is asked for, what lands in
// the chosen file, and the answers for a cancel, a failed dialog, a failed write and bad
// arguments.
#include "main/save_file_command.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "main/tests/temp_files.h"

namespace fs = std::filesystem;
using qm::shell::SaveChoice;
using qm::shell::SaveDialogDone;
using qm::shell::SaveDialogSpec;

namespace {

// Fixes the name prefix only; the folder is created on construction and removed on destruction, so
// each test that declares one starts from an empty place.
struct TempDir : qm::testing::TempDir {
  TempDir() : qm::testing::TempDir("qm-save") {}
};

std::string read(const fs::path& file) { return qm::testing::read_file(file); }

// The three arguments of the reply callback as one value, so they can pass through a promise.
// `result` matters when `ok` is true, `error` when it is false.
struct Outcome {
  bool ok = false;
  boost::json::value result;
  std::string error;
};

// The registry with `save_file` and a dialog that answers with `choice`, remembering what it
// was asked.
struct Fixture {
  qm::CommandRegistry registry;
  std::vector<SaveDialogSpec> asked;
  // Left untouched it has neither path nor error, which the command takes as a cancel. The dialog
  // reads it when it opens, so a test sets it before `call`.
  SaveChoice choice;

  // The dialog answers at once, inside the call that opens it. It keeps a pointer to this fixture,
  // so the fixture must stay where it was built while the registry is in use.
  Fixture() {
    qm::register_save_file_command(registry, [this](SaveDialogSpec spec, SaveDialogDone done) {
      asked.push_back(std::move(spec));
      done(choice);
    });
  }

  // Dispatches and waits for the answer, which may come from the writing thread.
  Outcome call(boost::json::object args, std::string_view label = "main") {
    // Shared with the callback, because an answer that comes after the time limit below still
    // needs a live promise to write to.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answered = promise->get_future();
    qm::shell::Reply reply = qm::shell::Reply::from_callback(
        [promise](bool ok, boost::json::value result, std::string error) {
          promise->set_value({ok, std::move(result), std::move(error)});
        });
    // Dispatch is expected to return true even for refused arguments or a wrong window: those
    // refusals arrive through the reply, not the return value.
    EXPECT_TRUE(registry.dispatch("save_file", args, label, reply));
    // A reply that never comes turns into a failed outcome here instead of hanging the whole test
    // run.
    if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
      return {false, nullptr, "<no answer>"};
    return answered.get();
  }
};

// A complete, valid set of arguments that the tests then vary one at a time. It carries `text` but
// neither `base64` nor `title`.
boost::json::object json_args(std::string suggested = "anim.json") {
  return {{"suggestedName", suggested},
          {"filterName", "Lottie JSON"},
          {"extensions", boost::json::array{"json"}},
          {"mimeType", "application/json"},
          {"text", "{\"v\":\"5.7.0\",\"nm\":\"动画\"}"}};
}

}  // namespace

TEST(SaveFile, WritesTheTextToTheChosenFileAndAnswersItsBaseName) {
  TempDir dir;
  Fixture f;
  f.choice.path = dir.path / "chosen name.json";
  const Outcome out = f.call(json_args());
  ASSERT_TRUE(out.ok) << out.error;
  // Comparing the serialized form pins the key order and shows that no further field, such as the
  // folder, is in the answer.
  EXPECT_EQ(boost::json::serialize(out.result), R"({"saved":true,"name":"chosen name.json"})");
  EXPECT_EQ(read(dir.path / "chosen name.json"), "{\"v\":\"5.7.0\",\"nm\":\"动画\"}");

  ASSERT_EQ(f.asked.size(), 1u);
  const SaveDialogSpec& spec = f.asked[0];
  EXPECT_EQ(spec.suggested_name, "anim.json");
  EXPECT_EQ(spec.filter_name, "Lottie JSON");
  EXPECT_EQ(spec.extensions, std::vector<std::string>{"json"});
  EXPECT_EQ(spec.mime_type, "application/json");
  // `json_args` gives no title, so this is the command's own default.
  EXPECT_EQ(spec.title, "Save");
}

TEST(SaveFile, WritesDecodedBase64Bytes) {
  TempDir dir;
  Fixture f;
  f.choice.path = dir.path / "frame.png";
  auto args = json_args("frame.png");
  // `text` has to go first, since the command refuses it together with `base64`.
  args.erase("text");
  args["base64"] = "iVBORw0KGgoA/w==";
  args["extensions"] = boost::json::array{"png", "PNG"};
  args["title"] = "导出 PNG";
  const Outcome out = f.call(args);
  ASSERT_TRUE(out.ok) << out.error;
  // Sixteen base64 characters with two of padding give 16 / 4 * 3 - 2 = 10 bytes. The length is
  // spelled out because the literal holds a zero byte, which would otherwise end the string early.
  EXPECT_EQ(read(dir.path / "frame.png"), std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
  EXPECT_EQ(f.asked.at(0).title, "导出 PNG");
  EXPECT_EQ(f.asked.at(0).extensions, (std::vector<std::string>{"png", "PNG"}));
}

// Both slash styles count as separators, whatever the platform. When nothing follows the last one,
// as in "exports/", the name falls back to "untitled.json".
TEST(SaveFile, TheDialogGetsOnlyABaseNameFromThePage) {
  const struct {
    const char* given;
    const char* suggested;
  } cases[] = {
      {"/etc/cron.d/job.json", "job.json"},
      {"..\\..\\anim.json", "anim.json"},
      {"exports/", "untitled.json"},
      {"", "untitled.json"},
  };
  for (const auto& c : cases) {
    Fixture f;  // cancels
    EXPECT_TRUE(f.call(json_args(c.given)).ok);
    ASSERT_EQ(f.asked.size(), 1u);
    EXPECT_EQ(f.asked[0].suggested_name, c.suggested) << c.given;
  }
}

TEST(SaveFile, ACancelAnswersNotSaved) {
  Fixture f;
  const Outcome out = f.call(json_args());
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(boost::json::serialize(out.result), R"({"saved":false})");
}

TEST(SaveFile, FailuresAreOneSentenceWithoutAPath) {
  TempDir dir;
  Fixture dialog_failed;
  dialog_failed.choice.error = "A save dialog is open already.";
  Outcome out = dialog_failed.call(json_args());
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "A save dialog is open already.");

  Fixture write_failed;
  // The folder "gone" is never created, so opening the file for writing fails although the dialog
  // itself succeeded.
  write_failed.choice.path = dir.path / "gone" / "anim.json";
  out = write_failed.call(json_args());
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "Could not save anim.json: No such file or directory.");
  EXPECT_EQ(out.error.find(dir.path.string()), std::string::npos);
}

TEST(SaveFile, BadArgumentsAreRefusedBeforeTheDialogOpens) {
  const auto without = [](const char* name) {
    auto args = json_args();
    args.erase(name);
    return args;
  };
  // Replaces the argument or adds it when absent. Adding `base64` therefore leaves `text` in
  // place, which is how the case with both is made.
  const auto with = [](const char* name, boost::json::value value) {
    auto args = json_args();
    args[name] = std::move(value);
    return args;
  };
  const struct {
    boost::json::object args;
    const char* argument;
    const char* reason;
  } cases[] = {
      {without("suggestedName"), "suggestedName", "it is missing"},
      {with("suggestedName", 3), "suggestedName", "it must be text"},
      {without("filterName"), "filterName", "it is missing"},
      {with("filterName", ""), "filterName", "it must not be empty"},
      {without("extensions"), "extensions", "it is missing"},
      {with("extensions", boost::json::array{}), "extensions",
       "it must name at least one extension"},
      {with("extensions", boost::json::array{".json"}), "extensions",
       "it must list extensions such as \"json\", without dots"},
      {with("extensions", boost::json::array{"js/../on"}), "extensions",
       "it must list extensions such as \"json\", without dots"},
      {with("extensions", boost::json::array{1}), "extensions",
       "it must list extensions such as \"json\", without dots"},
      {with("mimeType", true), "mimeType", "it must be text"},
      {without("text"), "text", "it is missing (or give base64 instead)"},
      {with("base64", "e30="), "base64", "it cannot come with text"},
      {with("text", 5), "text", "it must be text"},
  };
  for (const auto& c : cases) {
    // The same argument error is expected from either window, which shows that arguments are
    // checked before the window rule.
    for (const char* label : {"main", "other"}) {
      SCOPED_TRACE(boost::json::serialize(c.args) + " from " + label);
      Fixture f;
      const Outcome out = f.call(c.args, label);
      EXPECT_FALSE(out.ok);
      EXPECT_EQ(out.error, std::string("Invalid argument `") + c.argument +
                               "` of command `save_file`: " + c.reason + ".");
      // An empty list proves the refusal came before the user saw a dialog.
      EXPECT_TRUE(f.asked.empty());
    }
  }

  auto bad = json_args();
  bad.erase("text");
  // The space and the exclamation mark lie outside the base64 alphabet, and 11 characters is not a
  // multiple of four.
  bad["base64"] = "not base64!";
  Fixture f;
  EXPECT_EQ(f.call(bad).error,
            "Invalid argument `base64` of command `save_file`: it must be padded standard base64.");
}

TEST(SaveFile, BelongsToTheMainWindow) {
  TempDir dir;
  Fixture f;
  f.choice.path = dir.path / "anim.json";
  // The arguments are valid and a path is ready, so the refusal can only come from the window
  // label.
  const Outcome out = f.call(json_args(), "settings");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "The command belongs to the main editor window.");
  EXPECT_TRUE(f.asked.empty());
  EXPECT_FALSE(fs::exists(dir.path / "anim.json"));
}
