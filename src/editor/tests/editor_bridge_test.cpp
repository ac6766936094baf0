/*
 * Drives an EditorBridge through the life of a tool call: it is sent to a registered editor, then
 * ends by reply, time limit, disconnection, failed send or cancellation. Calls run as coroutines
 * on a thread pool while the test thread plays the editor, reading message ids from a FakeChannel
 * and passing them to `finish_editor_call`. Because calls run on other threads, a test waits for
 * the message to arrive before it reads an id. Most tests then check three things together: the
 * caller's result, the cancel messages sent and the number of calls left pending.
 */
#include "editor/editor_bridge.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <regex>
#include <thread>

#include "async/one_shot.h"
#include "bridge_harness.h"

namespace qm::editor {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using async::OneShot;
using async::Unit;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using testing::catalogue;
using testing::failure_of;
using testing::FakeChannel;
using testing::ok_reply;
using testing::start;

// Waits for the agent's cancellation, as the agent server does when it races a call.
asio::awaitable<void> until(std::shared_ptr<OneShot<Unit>> cancel) { co_await cancel->wait(); }

// Uses the coroutine's own executor, so when the other side of a race wins, the cancellation
// reaches this timer and the wait ends early.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// The race flattens the call's own alternatives: 0 reply, 1 failure, 2 cancelled.
asio::awaitable<std::variant<EditorReply, CallFailure, std::monostate>> cancellable_call(
    EditorBridge bridge, std::string name, std::shared_ptr<OneShot<Unit>> cancel) {
  co_return co_await (bridge.call(std::move(name), json::object()) || until(std::move(cancel)));
}

// Index 0 is the catalogue, 1 means the limit passed first. The limit belongs to the caller;
// `tools()` is given none.
asio::awaitable<std::variant<json::array, std::monostate>> tools_within(
    EditorBridge bridge, std::chrono::steady_clock::duration limit) {
  co_return co_await (bridge.tools() || sleep_for(limit));
}

// The 300 ms limit keeps the time-out test short. It also means a test using this bridge must
// answer its calls within that time; tests where a time-out would confuse the result make their
// own bridge with 30 s.
class BridgeTest : public ::testing::Test {
 protected:
  asio::thread_pool pool{4};
  EditorBridge bridge{300ms};
  FakeChannel editor;

  // Connections registered through here share one FakeChannel, so messages for different ids land
  // in the same list.
  void register_tools(std::initializer_list<const char*> names, std::string id = "editor-1") {
    bridge.register_editor(std::move(id), catalogue(names), editor.channel());
  }
};

TEST_F(BridgeTest, CallWithoutEditorFailsAtOnce) {
  auto result = start(pool, bridge.call("get_editor_state", json::object())).get();
  EXPECT_EQ(failure_of(result), kEditorStillOpening);
  EXPECT_EQ(bridge.pending_count(), 0u);
}

TEST_F(BridgeTest, UnknownToolFailsWithoutMessage) {
  register_tools({"get_editor_state"});
  // A tool that is absent, one differing in case, one with a trailing space and the empty name:
  // matching is exact, with no trimming or case folding.
  for (const char* name : {"preview", "Get_editor_state", "get_editor_state ", ""}) {
    auto result = start(pool, bridge.call(name, json::object())).get();
    EXPECT_EQ(failure_of(result), kToolNotProvided) << name;
  }
  // Checks attempts rather than messages, so even a refused send would be noticed.
  EXPECT_TRUE(editor.attempts().empty());
}

TEST_F(BridgeTest, EmptyCatalogueListsNothingAndOffersNoTool) {
  register_tools({});
  // An empty catalogue still counts as a registration: `tools()` returns an empty list instead of
  // waiting, and a call gets the "not provided" text rather than "still opening".
  EXPECT_TRUE(start(pool, bridge.tools()).get().empty());
  EXPECT_EQ(failure_of(start(pool, bridge.call("preview", json::object())).get()),
            kToolNotProvided);
}

TEST_F(BridgeTest, CallMessageCarriesIdNameAndInput) {
  register_tools({"add_layer"});
  json::value input = json::parse(R"({"z":1,"a":{"k":[1,2]}})");
  auto pending = start(pool, bridge.call("add_layer", input));
  ASSERT_TRUE(editor.wait_for(1));
  // Copied by value because `messages()` returns a temporary; a reference into it would dangle
  // after this statement.
  const json::object message = editor.messages()[0].as_object();
  std::vector<std::string> keys;
  for (const auto& m : message) keys.emplace_back(m.key());
  // Boost.JSON objects iterate in insertion order, so this pins the order of the keys as well as
  // their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "id", "name", "input"}));
  EXPECT_EQ(message.at("type"), "call");
  EXPECT_EQ(message.at("name"), "add_layer");
  EXPECT_EQ(message.at("input"), input);
  std::string id(message.at("id").as_string());
  // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8, 9,
  // a or b.
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  EXPECT_EQ(bridge.pending_count(), 1u);

  bridge.finish_editor_call("editor-1", id, ok_reply(json::object{{"layerId", 3}}));
  auto result = pending.get();
  ASSERT_TRUE(std::holds_alternative<EditorReply>(result));
  EXPECT_EQ(std::get<EditorReply>(result).data, (json::object{{"layerId", 3}}));
  EXPECT_EQ(bridge.pending_count(), 0u);
  EXPECT_TRUE(editor.ids_of("cancel").empty()) << "an answered call sends no cancel";
}

TEST_F(BridgeTest, MissingInputBecomesEmptyObject) {
  register_tools({"get_editor_state"});
  // `nullptr` becomes a JSON null, which the bridge must replace by `{}` so that the editor
  // receives an object.
  auto pending = start(pool, bridge.call("get_editor_state", nullptr));
  ASSERT_TRUE(editor.wait_for(1));
  EXPECT_EQ(editor.messages()[0].at("input"), json::object());
  bridge.finish_editor_call("editor-1", editor.ids_of("call")[0], ok_reply(nullptr));
  // Waits for the coroutine to finish before the fixture's members are destroyed.
  pending.get();
}

TEST_F(BridgeTest, TwoCallsAtOnceGetTheirOwnReplies) {
  register_tools({"a", "b"});
  auto first = start(pool, bridge.call("a", json::object()));
  auto second = start(pool, bridge.call("b", json::object()));
  ASSERT_TRUE(editor.wait_for(2));
  // The two calls start on different pool threads and may arrive in either order, so ids are
  // looked up by tool name and not by position.
  std::map<std::string, std::string> id_of_name;
  for (const auto& m : editor.messages()) {
    id_of_name[std::string(m.at("name").as_string())] = std::string(m.at("id").as_string());
  }
  ASSERT_EQ(id_of_name.size(), 2u);
  EXPECT_NE(id_of_name["a"], id_of_name["b"]);
  // Replies in the opposite order of the calls.
  bridge.finish_editor_call("editor-1", id_of_name["b"], ok_reply("for b"));
  bridge.finish_editor_call("editor-1", id_of_name["a"], ok_reply("for a"));
  EXPECT_EQ(std::get<EditorReply>(first.get()).data, "for a");
  EXPECT_EQ(std::get<EditorReply>(second.get()).data, "for b");
  EXPECT_TRUE(editor.ids_of("cancel").empty());
}

TEST_F(BridgeTest, FailedReplyIsStillAReply) {
  register_tools({"a"});
  auto pending = start(pool, bridge.call("a", json::object()));
  ASSERT_TRUE(editor.wait_for(1));
  EditorReply reply;
  // `ok` says how the tool fared, not whether the editor answered. A false one still arrives as an
  // EditorReply, not as a CallFailure.
  reply.ok = false;
  reply.error = json::object{{"code", "INVALID_INPUT"}, {"message", "No."}};
  bridge.finish_editor_call("editor-1", editor.ids_of("call")[0], reply);
  auto result = pending.get();
  ASSERT_TRUE(std::holds_alternative<EditorReply>(result));
  EXPECT_FALSE(std::get<EditorReply>(result).ok);
}

TEST_F(BridgeTest, TimeOutSendsOneCancelAndALateFinishIsIgnored) {
  register_tools({"slow"});
  auto began = std::chrono::steady_clock::now();
  auto result = start(pool, bridge.call("slow", json::object())).get();
  EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);
  EXPECT_EQ(failure_of(result), kEditorDidNotConfirm);
  auto calls = editor.ids_of("call");
  ASSERT_EQ(calls.size(), 1u);
  // Comparing whole lists checks two things at once: exactly one cancel was sent and it carries
  // the id of the call. Nothing waits for it here, so the bridge must send it before the call
  // returns.
  EXPECT_EQ(editor.ids_of("cancel"), calls);
  const json::object cancel = editor.messages()[1].as_object();
  // Two fields, `type` first and then the id; a cancel repeats neither the name nor the input.
  EXPECT_EQ(cancel.size(), 2u);
  EXPECT_EQ(cancel.begin()->key(), "type");

  bridge.finish_editor_call("editor-1", calls[0], ok_reply("too late"));
  EXPECT_EQ(bridge.pending_count(), 0u);
  // Still the call and its cancel: the late finish caused no further message.
  EXPECT_EQ(editor.messages().size(), 2u);
}

TEST_F(BridgeTest, FinishFromAnotherConnectionOrForUnknownIdIsIgnored) {
  register_tools({"a"});
  auto pending = start(pool, bridge.call("a", json::object()));
  ASSERT_TRUE(editor.wait_for(1));
  auto id = editor.ids_of("call")[0];
  // First the right id from the wrong connection, then the right connection with an unknown id.
  // Both must leave the call pending. The numbers differ so that the 3 checked below shows which
  // finish was delivered.
  bridge.finish_editor_call("editor-2", id, ok_reply(1));
  bridge.finish_editor_call("editor-1", "00000000-0000-4000-8000-000000000000", ok_reply(2));
  EXPECT_EQ(bridge.pending_count(), 1u);
  bridge.finish_editor_call("editor-1", id, ok_reply(3));
  EXPECT_EQ(std::get<EditorReply>(pending.get()).data, 3);
  // A second finish for the same id finds nothing.
  bridge.finish_editor_call("editor-1", id, ok_reply(4));
  EXPECT_TRUE(editor.ids_of("cancel").empty());
}

TEST_F(BridgeTest, ReRegistrationFailsWaitingCallsWithoutCancel) {
  register_tools({"a"}, "old");
  auto pending = start(pool, bridge.call("a", json::object()));
  ASSERT_TRUE(editor.wait_for(1));
  auto id = editor.ids_of("call")[0];

  FakeChannel newer;
  bridge.register_editor("new", catalogue({"a"}), newer.channel());
  // Registering a new page ends the old page's calls at once. Neither page gets a cancel: the old
  // one is gone and the new one never saw the call.
  EXPECT_EQ(failure_of(pending.get()), kEditorDisconnected);
  EXPECT_TRUE(editor.ids_of("cancel").empty());
  EXPECT_TRUE(newer.messages().empty());

  // The old page's late answer is ignored, and the new editor's calls go to its channel.
  bridge.finish_editor_call("old", id, ok_reply("late"));
  EXPECT_EQ(bridge.pending_count(), 0u);
  auto next = start(pool, bridge.call("a", json::object()));
  ASSERT_TRUE(newer.wait_for(1));
  bridge.finish_editor_call("new", newer.ids_of("call")[0], ok_reply("fresh"));
  EXPECT_EQ(std::get<EditorReply>(next.get()).data, "fresh");
  // The old channel still holds just its first call, so the second went to the new page alone.
  EXPECT_EQ(editor.messages().size(), 1u);
}

TEST_F(BridgeTest, UnregisterOnlyForTheRegisteredConnection) {
  register_tools({"a"}, "old");
  FakeChannel newer;
  bridge.register_editor("new", catalogue({"a"}), newer.channel());
  // An old page may report its closing after a new one has registered; that must not remove the
  // new editor.
  bridge.unregister_editor("old");
  EXPECT_TRUE(bridge.has_editor());

  auto pending = start(pool, bridge.call("a", json::object()));
  ASSERT_TRUE(newer.wait_for(1));
  bridge.unregister_editor("new");
  EXPECT_FALSE(bridge.has_editor());
  EXPECT_EQ(failure_of(pending.get()), kEditorDisconnected);
  EXPECT_TRUE(newer.ids_of("cancel").empty());
  // The texts tell two cases apart: a call already waiting when the editor goes is "disconnected",
  // while one started afterwards is "still opening".
  EXPECT_EQ(failure_of(start(pool, bridge.call("a", json::object())).get()), kEditorStillOpening);
}

TEST_F(BridgeTest, DisconnectingAtExitAnswersEveryPendingCall) {
  register_tools({"a", "b"});
  auto first = start(pool, bridge.call("a", json::object()));
  auto second = start(pool, bridge.call("b", json::object()));
  ASSERT_TRUE(editor.wait_for(2));
  // Takes no connection id, unlike `unregister_editor`: it drops whichever editor is registered.
  bridge.disconnect_editor();
  EXPECT_EQ(failure_of(first.get()), kEditorDisconnected);
  EXPECT_EQ(failure_of(second.get()), kEditorDisconnected);
  EXPECT_FALSE(bridge.has_editor());
  EXPECT_EQ(bridge.pending_count(), 0u);
}

TEST_F(BridgeTest, SendFailureEndsTheCallAndLeavesNothingPending) {
  editor.refuse_sends();
  register_tools({"a"});
  auto result = start(pool, bridge.call("a", json::object())).get();
  EXPECT_EQ(failure_of(result), kEditorDisconnected);
  EXPECT_EQ(bridge.pending_count(), 0u);
  // The clean-up still tried to tell the editor, and its failure was ignored.
  auto attempts = editor.attempts();
  // The refused call, then the refused cancel. Had the second refusal been treated as an error of
  // its own, the caller would not have received the plain disconnected text.
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[1].at("type"), "cancel");
}

TEST_F(BridgeTest, AThrowingChannelCountsAsDisconnected) {
  bridge.register_editor("e", catalogue({"a"}),
                         [](const json::value&) -> bool { throw std::runtime_error("page gone"); });
  // `get()` rethrows whatever leaves the coroutine, so reaching the comparison also shows that the
  // channel's exception was turned into a result.
  EXPECT_EQ(failure_of(start(pool, bridge.call("a", json::object())).get()), kEditorDisconnected);
  EXPECT_EQ(bridge.pending_count(), 0u);
}

TEST_F(BridgeTest, AgentCancellationSendsExactlyOneCancel) {
  // With a limit of 30 s a time-out cannot be what sends the cancel checked below; the 5 s bound
  // confirms that the call ended early.
  EditorBridge patient{30s};
  patient.register_editor("e", catalogue({"a"}), editor.channel());
  auto cancel = OneShot<Unit>::make();
  // `patient` is passed by value, and the finishes and counts below go through the original, so
  // copies must share one state.
  auto pending = start(pool, cancellable_call(patient, "a", cancel));
  ASSERT_TRUE(editor.wait_for(1));
  auto began = std::chrono::steady_clock::now();
  cancel->send(Unit{});
  auto outcome = pending.get();
  EXPECT_EQ(outcome.index(), 2u) << "the cancellation won the race";
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_EQ(editor.ids_of("cancel"), editor.ids_of("call"));
  EXPECT_EQ(patient.pending_count(), 0u);
  // The editor's cancelled reply that follows is discarded.
  patient.finish_editor_call("e", editor.ids_of("call")[0], ok_reply(nullptr));
  EXPECT_EQ(editor.messages().size(), 2u);
}

TEST_F(BridgeTest, AnsweredRaceSendsNoCancel) {
  EditorBridge patient{30s};
  patient.register_editor("e", catalogue({"a"}), editor.channel());
  auto cancel = OneShot<Unit>::make();
  auto pending = start(pool, cancellable_call(patient, "a", cancel));
  ASSERT_TRUE(editor.wait_for(1));
  patient.finish_editor_call("e", editor.ids_of("call")[0], ok_reply("done"));
  auto outcome = pending.get();
  ASSERT_EQ(outcome.index(), 0u);
  EXPECT_EQ(std::get<EditorReply>(outcome).data, "done");
  // By now the race is over and `pending` has been read; the signal must not produce a cancel for
  // an answered call.
  cancel->send(Unit{});  // too late to matter
  EXPECT_TRUE(editor.ids_of("cancel").empty());
}

TEST_F(BridgeTest, TerminalCancellationOfTheCoroutineSendsOneCancel) {
  EditorBridge patient{30s};
  patient.register_editor("e", catalogue({"a"}), editor.channel());
  asio::cancellation_signal signal;
  // A cancellation signal is not thread-safe. Running the coroutine and the `emit` on one strand
  // keeps them from touching it at the same time.
  auto strand = asio::make_strand(pool);
  std::promise<CallResult> done;
  asio::co_spawn(
      strand, patient.call("a", json::object()),
      asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e, CallResult r) {
        // Completion brings either an exception or a result. Passing both on through the promise
        // lets an unexpected exception surface in the test thread.
        if (e)
          done.set_exception(e);
        else
          done.set_value(std::move(r));
      }));
  ASSERT_TRUE(editor.wait_for(1));
  asio::post(strand, [&] { signal.emit(asio::cancellation_type::terminal); });
  // Cancelling the coroutine gives an ordinary failure result. If the call threw instead, `get()`
  // would rethrow and fail the test.
  EXPECT_EQ(failure_of(done.get_future().get()), kToolCallCancelled);
  EXPECT_EQ(editor.ids_of("cancel"), editor.ids_of("call"));
  EXPECT_EQ(patient.pending_count(), 0u);
}

TEST_F(BridgeTest, DestroyingTheWaitingCallSendsOneCancel) {
  EditorBridge patient{30s};
  patient.register_editor("e", catalogue({"a"}), editor.channel());
  {
    // A local context run by this thread: after 100 ms the call is suspended waiting for its
    // reply, with most of its 30 s left. Leaving the block destroys the coroutine without resuming
    // it, so the cancel and the removal from the pending calls have to come from destructors in
    // its frame.
    asio::io_context io;
    asio::co_spawn(io, patient.call("a", json::object()), asio::detached);
    io.run_for(100ms);
    ASSERT_EQ(editor.ids_of("call").size(), 1u);
    EXPECT_EQ(patient.pending_count(), 1u);
  }  // the io_context goes away with the suspended call in it
  EXPECT_EQ(editor.ids_of("cancel"), editor.ids_of("call"));
  EXPECT_EQ(patient.pending_count(), 0u);
}

TEST_F(BridgeTest, ToolsWaitsForARegistration) {
  // Two waiters, because one registration has to wake both and not just the first in line.
  auto waiting = start(pool, tools_within(bridge, 10s));
  auto waiting_too = start(pool, tools_within(bridge, 10s));
  // Still unresolved after 100 ms, so `tools()` really waits when no editor is registered, unlike
  // `call`, which fails.
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  register_tools({"get_editor_state", "preview"});
  // Goes through pointers because futures cannot be copied into a list.
  for (auto* f : {&waiting, &waiting_too}) {
    auto outcome = f->get();
    ASSERT_EQ(outcome.index(), 0u);
    const auto& tools = std::get<0>(outcome);
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].at("name"), "get_editor_state");
    EXPECT_EQ(tools[1].at("name"), "preview");
  }
}

TEST_F(BridgeTest, ToolsWaitEndsWithTheCallersLimit) {
  auto outcome = start(pool, tools_within(bridge, 50ms)).get();
  // Index 1 is the caller's sleep: the listing was abandoned after 50 ms, and the abandoned wait
  // must not disturb later ones.
  EXPECT_EQ(outcome.index(), 1u);
  // A later registration still serves new listings at once.
  register_tools({"a"});
  EXPECT_EQ(start(pool, bridge.tools()).get().size(), 1u);
}

TEST_F(BridgeTest, ToolsReturnsACopyOfTheLatestCatalogue) {
  register_tools({"a"});
  auto copy = start(pool, bridge.tools()).get();
  copy.clear();
  // A new connection id registers without the old one being unregistered; its catalogue replaces
  // the earlier one instead of being merged, hence two tools and not three.
  register_tools({"b", "c"}, "editor-2");
  auto tools = start(pool, bridge.tools()).get();
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].at("name"), "b");
}

TEST_F(BridgeTest, ImageResultMarkComesFromTheLatestCatalogueAndIsNotListed) {
  EXPECT_FALSE(bridge.returns_images("preview"));  // no editor yet
  auto tools = catalogue({"preview", "get_editor_state"});
  // The mark sits beside an ordinary hint so that the listing below can show that the mark alone
  // is removed and the hint is kept.
  tools[0].as_object()["annotations"] =
      json::object{{"quillmoteImageResult", true}, {"readOnlyHint", false}};
  bridge.register_editor("editor-1", std::move(tools), editor.channel());
  EXPECT_TRUE(bridge.returns_images("preview"));
  EXPECT_FALSE(bridge.returns_images("get_editor_state"));
  // The lookup is case-sensitive, like the lookup of tools in `call`.
  EXPECT_FALSE(bridge.returns_images("Preview"));
  auto listed = start(pool, bridge.tools()).get();
  EXPECT_EQ(listed[0].at("annotations"), (json::object{{"readOnlyHint", false}}));

  // A catalogue without the mark takes the allowance away; so does unregistering.
  register_tools({"preview"}, "editor-2");
  // Same tool name, but the mark is gone: the answer follows the newest catalogue and is not
  // remembered per name.
  EXPECT_FALSE(bridge.returns_images("preview"));
  auto marked = catalogue({"preview"});
  marked[0].as_object()["annotations"] = json::object{{"quillmoteImageResult", true}};
  // Marked again before unregistering, so that the false at the end comes from the removal and not
  // from the unmarked catalogue before it.
  bridge.register_editor("editor-3", std::move(marked), editor.channel());
  EXPECT_TRUE(bridge.returns_images("preview"));
  bridge.unregister_editor("editor-3");
  EXPECT_FALSE(bridge.returns_images("preview"));
}

TEST(BridgeLimit, ProductionLimitIsTwentyEightSeconds) {
  // The other tests choose their own limits, so none of them would notice a change to this
  // constant.
  EXPECT_EQ(kCallTimeLimit, std::chrono::seconds(28));
}

}  // namespace
}  // namespace qm::editor
