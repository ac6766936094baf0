// The command dispatcher: lookup, argument reading, the main-window rule and their order.
#include "main/commands.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <optional>
#include <thread>

#include "shell/testing/recording_reply.h"

using qm::ArgReader;
using qm::CommandBody;
using qm::CommandRegistry;
using qm::shell::Reply;

namespace {

using qm::shell::testing::Answer;
using qm::shell::testing::recording;

// Keeps what is sent on a channel in `sent` and reports success, so tests can look at the messages
// afterwards.
class RecordingSink : public qm::shell::ChannelSink {
 public:
  bool send(boost::json::value message) override {
    sent.push_back(std::move(message));
    return true;
  }
  std::vector<boost::json::value> sent;
};

// The six application commands with the argument shapes their modules read.
struct Fixture {
  CommandRegistry registry;
  // Bodies append their name and the arguments they read, so an empty list proves that no body
  // ran.
  std::vector<std::string> ran;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();

  Fixture() {
    // Id 3 is the one channel that exists; other ids yield an empty Channel, which the case with
    // id 9 expects to be refused as a bad argument.
    registry.set_channel_factory([this](std::uint64_t id) {
      return id == 3 ? qm::shell::Channel(id, sink) : qm::shell::Channel();
    });
    registry.add("mcp_status", [this](ArgReader&) -> CommandBody {
      return [this](Reply reply) {
        ran.push_back("mcp_status");
        reply.ok(boost::json::object{{"running", true}});
      };
    });
    // The pattern of these handlers: arguments are read in the outer function, which may throw,
    // and the effect sits in the returned body, which must not run when the window is refused.
    registry.add("set_mcp_enabled", [this](ArgReader& a) -> CommandBody {
      bool enabled = a.boolean("enabled");
      return [this, enabled](Reply reply) {
        ran.push_back(std::string("set_mcp_enabled ") + (enabled ? "true" : "false"));
        reply.ok(nullptr);
      };
    });
    registry.add("desktop_sign_in", [this](ArgReader& a) -> CommandBody {
      auto url = a.string("url");
      return [this, url](Reply reply) {
        ran.push_back("desktop_sign_in " + url);
        reply.ok(nullptr);
      };
    });
    registry.add("register_editor", [this](ArgReader& a) -> CommandBody {
      auto id = a.string("connectionId");
      const auto& tools = a.array("tools");
      auto channel = a.channel("channel");
      // The body captures the number of tools, since `tools` is a reference into the arguments and
      // a body may outlast them.
      return [this, id, n = tools.size(), channel](Reply reply) {
        ran.push_back("register_editor " + id + " " + std::to_string(n));
        channel.send("registered");
        reply.ok(nullptr);
      };
    });
    registry.add("finish_editor_call", [this](ArgReader& a) -> CommandBody {
      auto id = a.string("connectionId");
      auto call = a.string("id");
      const auto& result = a.object("result");
      // A check beyond the argument's type, made through fail() so that the error names the
      // argument and the command like the others.
      if (!result.contains("ok")) a.fail("result", "it has no member ok");
      return [this, id, call](Reply reply) {
        ran.push_back("finish_editor_call " + id + " " + call);
        reply.ok(nullptr);
      };
    });
    registry.add("unregister_editor", [this](ArgReader& a) -> CommandBody {
      auto id = a.string("connectionId");
      return [this, id](Reply reply) {
        ran.push_back("unregister_editor " + id);
        reply.ok(nullptr);
      };
    });
  }

  // Dispatches with a recording reply and returns what was recorded by then, so it fits handlers
  // that reply during dispatch. A later reply needs an Answer that stays alive, as in
  // BodiesMayAnswerLaterFromAnyThread.
  Answer call(std::string_view name, boost::json::object args, std::string_view label = "main") {
    Answer answer;
    Reply reply = recording(answer);
    const bool handled = registry.dispatch(name, args, label, reply);
    if (!handled) answer.error = "<not handled>";
    return answer;
  }
};

// Arguments that pass for kNames at the same index; the two arrays must be kept in step. The first
// entry is empty because mcp_status reads none.
const boost::json::object kValidArgs[] = {
    {},
    {{"enabled", false}},
    {{"url", "https://accounts.test/desktop"}},
    {{"connectionId", "c1"}, {"tools", boost::json::array{}}, {"channel", {{"$channel", 3}}}},
    {{"connectionId", "c1"}, {"id", "7"}, {"result", {{"ok", true}}}},
    {{"connectionId", "c1"}},
};
const char* const kNames[] = {"mcp_status",      "set_mcp_enabled",    "desktop_sign_in",
                              "register_editor", "finish_editor_call", "unregister_editor"};

}  // namespace

TEST(Dispatch, EachCommandRunsForTheMainWindow) {
  Fixture f;
  for (int i = 0; i < 6; ++i) {
    const Answer a = f.call(kNames[i], kValidArgs[i]);
    EXPECT_EQ(a.calls, 1) << kNames[i];
    EXPECT_TRUE(a.ok) << kNames[i] << ": " << a.error;
  }
  // The handlers put their parsed values into `ran`, so this checks order and argument passing
  // together: "register_editor c1 0" is connection c1 with an empty tools array.
  EXPECT_EQ(f.ran, (std::vector<std::string>{"mcp_status", "set_mcp_enabled false",
                                             "desktop_sign_in https://accounts.test/desktop",
                                             "register_editor c1 0", "finish_editor_call c1 7",
                                             "unregister_editor c1"}));
  // register_editor alone sends on the channel, so one message shows that id 3 was turned into a
  // channel joined to the sink.
  ASSERT_EQ(f.sink->sent.size(), 1u);
  EXPECT_EQ(f.sink->sent[0], "registered");
}

TEST(Dispatch, OtherWindowsAreRefusedAndNothingRuns) {
  Fixture f;
  // Near misses of "main" are included, with a capital or a trailing space, because the label must
  // match exactly.
  for (const char* label : {"", "Main", "main ", "settings"}) {
    for (int i = 0; i < 6; ++i) {
      const Answer a = f.call(kNames[i], kValidArgs[i], label);
      EXPECT_EQ(a.calls, 1);
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.error, "The command belongs to the main editor window.")
          << kNames[i] << " from " << label;
    }
  }
  // Refusal has to come before the body: neither a log entry nor a channel message may appear,
  // though the arguments were valid.
  EXPECT_TRUE(f.ran.empty());
  EXPECT_TRUE(f.sink->sent.empty());
}

TEST(Dispatch, ArgumentErrorsNameTheArgumentAndTheCommand) {
  Fixture f;
  const struct {
    const char* name;
    boost::json::object args;
    const char* argument;
  } cases[] = {
      {"set_mcp_enabled", {}, "enabled"},
      {"set_mcp_enabled", {{"enabled", "true"}}, "enabled"},
      {"set_mcp_enabled", {{"enabled", 1}}, "enabled"},
      {"desktop_sign_in", {{"url", nullptr}}, "url"},
      {"register_editor",
       {{"tools", boost::json::array{}}, {"channel", {{"$channel", 3}}}},
       "connectionId"},
      {"register_editor",
       {{"connectionId", "c"}, {"tools", "x"}, {"channel", {{"$channel", 3}}}},
       "tools"},
      {"register_editor", {{"connectionId", "c"}, {"tools", boost::json::array{}}}, "channel"},
      {"register_editor",
       {{"connectionId", "c"}, {"tools", boost::json::array{}}, {"channel", 3}},
       "channel"},
      {"register_editor",
       {{"connectionId", "c"}, {"tools", boost::json::array{}}, {"channel", {{"$channel", -1}}}},
       "channel"},
      {"register_editor",
       {{"connectionId", "c"}, {"tools", boost::json::array{}}, {"channel", {{"$channel", 9}}}},
       "channel"},
      {"finish_editor_call", {{"connectionId", "c1"}, {"id", "7"}}, "result"},
      {"finish_editor_call",
       {{"connectionId", "c1"}, {"id", "7"}, {"result", {{"data", 1}}}},
       "result"},
      {"finish_editor_call", {{"connectionId", "c1"}, {"id", 7}, {"result", {{"ok", true}}}}, "id"},
      {"unregister_editor", {{"connectionid", "c1"}}, "connectionId"},
  };
  // The cases cover missing, null and wrongly typed values, channel ids that lead nowhere, a
  // result without ok, and a key that differs in case (connectionid).
  for (const auto& c : cases) {
    for (const char* label : {"main", "other"}) {
      SCOPED_TRACE(std::string(c.name) + " " + boost::json::serialize(c.args) + " from " + label);
      const Answer a = f.call(c.name, c.args, label);
      EXPECT_EQ(a.calls, 1);
      EXPECT_FALSE(a.ok);
      // Arguments are read first: a malformed call from another window gets the argument error.
      EXPECT_NE(a.error, "The command belongs to the main editor window.");
      // Searching for the name in backquotes keeps "id" from matching inside "connectionId".
      EXPECT_NE(a.error.find(std::string("`") + c.argument + "`"), std::string::npos) << a.error;
      EXPECT_NE(a.error.find(std::string("`") + c.name + "`"), std::string::npos) << a.error;
    }
  }
  EXPECT_TRUE(f.ran.empty());
}

TEST(Dispatch, ArgumentErrorText) {
  Fixture f;
  EXPECT_EQ(f.call("set_mcp_enabled", {}).error,
            "Invalid argument `enabled` of command `set_mcp_enabled`: it is missing.");
  EXPECT_EQ(f.call("set_mcp_enabled", {{"enabled", "yes"}}).error,
            "Invalid argument `enabled` of command `set_mcp_enabled`: it must be a boolean.");
}

TEST(Dispatch, UnknownNamesAreLeftToTheShell) {
  Fixture f;
  for (const char* label : {"main", "other"}) {
    // Names are compared exactly, so a change of case or a trailing space makes a known name
    // unknown.
    for (const char* name : {"", "MCP_STATUS", "mcp_status ", "open_devtools", "window:minimize"}) {
      Answer answer;
      Reply reply = recording(answer);
      // A false return must leave the reply unanswered, whatever the window, because the caller
      // still has to answer it.
      EXPECT_FALSE(f.registry.dispatch(name, {}, label, reply)) << name;
      EXPECT_TRUE(reply.pending()) << "the shell answers with its not-found error";
    }
  }
  EXPECT_TRUE(f.ran.empty());
}

TEST(Dispatch, BodiesMayAnswerLaterFromAnyThread) {
  CommandRegistry registry;
  std::optional<Reply> kept;
  registry.add("later", [&](ArgReader&) -> CommandBody {
    // Moving the reply out of the body keeps it pending after the body returns.
    return [&](Reply reply) { kept = std::move(reply); };
  });
  Answer answer;
  Reply reply = recording(answer);
  ASSERT_TRUE(registry.dispatch("later", {}, "main", reply));
  EXPECT_EQ(answer.calls, 0);
  // join() makes the other thread's write to `answer` visible before the checks below read it.
  std::thread([&] { kept->ok(5); }).join();
  EXPECT_EQ(answer.calls, 1);
  EXPECT_EQ(answer.result, 5);
}

// A body that loses its reply, by returning or by throwing, must still produce one failed answer;
// otherwise the page would wait without end. dispatch() also has to catch the exception, as it is
// expected to return true here.
TEST(Dispatch, ABodyThatDropsItsReplyStillAnswers) {
  CommandRegistry registry;
  registry.add("forgets", [](ArgReader&) -> CommandBody { return [](Reply) {}; });
  registry.add("throws", [](ArgReader&) -> CommandBody {
    return [](Reply) { throw std::runtime_error("boom"); };
  });
  for (const char* name : {"forgets", "throws"}) {
    Answer answer;
    Reply reply = recording(answer);
    ASSERT_TRUE(registry.dispatch(name, {}, "main", reply));
    EXPECT_EQ(answer.calls, 1) << name;
    EXPECT_FALSE(answer.ok) << name;
  }
}

// Without set_channel_factory() a well-formed channel argument is an argument error that names
// `channel`.
TEST(Dispatch, ChannelsNeedAFactory) {
  CommandRegistry registry;
  registry.add("c", [](ArgReader& a) -> CommandBody {
    a.channel("channel");
    // Expected to throw, so the return below just satisfies the handler's type.
    return nullptr;
  });
  Answer answer;
  Reply reply = recording(answer);
  ASSERT_TRUE(registry.dispatch("c", {{"channel", {{"$channel", 1}}}}, "main", reply));
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.error.find("`channel`"), std::string::npos);
}
