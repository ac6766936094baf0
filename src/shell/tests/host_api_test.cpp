// Reply and Channel handles, and the hand-over encoding of the single-instance guard.
#include "shell/host_api.h"

#include <gtest/gtest.h>

#include <thread>

#include "shell/deep_links.h"
#include "shell/single_instance.h"
#include "shell/testing/recording_reply.h"

using qm::shell::Reply;

using qm::shell::testing::Answer;
using qm::shell::testing::recording;

TEST(Reply, AnswersExactlyOnce) {
  Answer answer;
  {
    // The inner scope destroys the reply before the checks, so a count of 1 also shows that the
    // destructor adds no answer once one was given. The later error() and ok() calls are ignored
    // and leave the first result in place.
    Reply reply = recording(answer);
    reply.ok(boost::json::object{{"running", true}});
    reply.error("too late");
    reply.ok(1);
  }
  EXPECT_EQ(answer.calls, 1);
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.result, (boost::json::object{{"running", true}}));
}

TEST(Reply, DroppedUnansweredRejects) {
  // Destroying a pending reply answers it with an error that has some text, so a caller is not
  // left waiting when a handler forgets to answer.
  Answer answer;
  { Reply reply = recording(answer); }
  EXPECT_EQ(answer.calls, 1);
  EXPECT_FALSE(answer.ok);
  EXPECT_FALSE(answer.error.empty());
}

TEST(Reply, MovesAndAnswersFromAnotherThread) {
  Answer answer;
  Reply reply = recording(answer);
  std::thread worker([r = std::move(reply)]() mutable { r.error("failed"); });
  worker.join();
  // The move into the worker leaves this handle empty, so its own destructor has nothing left to
  // reject. The join comes first because the worker writes to answer.
  EXPECT_FALSE(reply.pending());
  EXPECT_EQ(answer.calls, 1);
  EXPECT_EQ(answer.error, "failed");
}

TEST(Channel, EmptyChannelRefusesToSend) {
  qm::shell::Channel channel;
  EXPECT_FALSE(channel);
  EXPECT_FALSE(channel.send(1));
}

TEST(HandOver, ArgumentsSurviveTheRoundTrip) {
  // An empty list and a list whose first argument is the empty string must stay distinct after
  // encoding, so counting only non-empty pieces would not do.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"com.quillmote.desktop://auth/callback?code=a&state=b"},
      {"", "two words", "ünïcödé", "--flag"},
  };
  for (const auto& args : cases)
    EXPECT_EQ(qm::shell::decode_arguments(qm::shell::encode_arguments(args)), args);
}

TEST(DeepLinks, PicksOurSchemeAndQueuesUntilSomeoneListens) {
  qm::shell::DeepLinks links({"com.quillmote.desktop"});
  // The scheme is compared as a whole and without regard to case: "com.quillmote.desktopx" is
  // refused, while the upper-case form passes even with a single slash. Both accepted links wait,
  // since no listener is set yet.
  links.handle_arguments({"--x", "com.quillmote.desktop://auth/callback?code=1",
                          "https://example.invalid/", "com.quillmote.desktopx://no",
                          "COM.QUILLMOTE.DESKTOP:/auth/callback"});
  std::vector<std::string> seen;
  // Registering the listener hands it the two waiting links in their order of arrival; the link
  // that follows reaches it directly.
  links.on_url([&](const std::string& url) { seen.push_back(url); });
  links.handle_arguments({"com.quillmote.desktop://auth/callback?code=2"});
  EXPECT_EQ(seen, (std::vector<std::string>{"com.quillmote.desktop://auth/callback?code=1",
                                            "COM.QUILLMOTE.DESKTOP:/auth/callback",
                                            "com.quillmote.desktop://auth/callback?code=2"}));
}
