// The cloud project calls, on both databases: versions and conflicts, what one user can do to
// another's ids, documents kept byte for byte, and the limits.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <regex>
#include <thread>

#include "api.h"
#include "crypto.h"
#include "project_store.h"
#include "test_support.h"

namespace qm::account::testing {
namespace {
namespace http = boost::beast::http;
namespace json = boost::json;

// A document as a client might format it: spacing, a float written "1.0", escapes, key order.
// Re-encoding it would change its bytes.
const std::string kOddDocument =
    R"({ "id":"doc-1", "project" : {"v":"5.7.0","fr":30.0,"nm":"caf\u00e9","w":1e2,)"
    R"("layers":[ ]},"stageBg":"paper" })";

// Splices the document in as raw text and never parses it, so a test decides its exact bytes. The
// name is serialized and so gets its quotes and escapes. Any extra text must bring its own leading
// comma: body_for("N", "{}") gives {"name":"N","document":{}}.
std::string body_for(const std::string& name, const std::string& document,
                     const std::string& extra = {}) {
  return "{\"name\":" + json::serialize(json::value(name)) + ",\"document\":" + document + extra +
         "}";
}

// Calls Api::handle directly, without a network, for two signed-in users on the database the test
// parameter names. Time comes from the test clock, so timestamps and rate limits move only when a
// test advances it.
class ProjectsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone. Without this
    // check the lines below would go on to use a store that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    accounts_ = std::make_unique<Accounts>(*store_, clock_);
    // High enough that the ordinary tests stay under the rate limit; the rate limit test builds
    // its own Api with 5.
    make_api(1000);
    ada_ = token_for("ada@example.com");
    bob_ = token_for("bob@example.com");
  }

  // Replaces the Api but keeps accounts_, so tokens issued earlier still work with the new one.
  void make_api(int per_minute) {
    ApiOptions options;
    options.projects_per_minute = per_minute;
    api_ = std::make_unique<Api>(*accounts_, options);
  }

  // Signs a user in as the application would: a handoff code is issued for the hash of a verifier,
  // then exchanged with the verifier itself. Needs store_ and accounts_, but not api_. A failed
  // exchange is recorded and yields an empty token, since ASSERT cannot be used in a function that
  // returns a value.
  std::string token_for(const std::string& email) {
    User user = store_->upsert_user("local", email, email, email, clock_.now_ms());
    std::string verifier = sha256_hex(email);
    auto session =
        accounts_->exchange(accounts_->issue_handoff(sha256_hex(verifier), user), verifier);
    EXPECT_TRUE(session.has_value());
    return session ? session->access_token : "";
  }

  // An empty token leaves the Authorization header out altogether, which is how the tests send an
  // unauthenticated request.
  static Request request(http::verb method, const std::string& target, const std::string& token) {
    Request req{method, target, 11};
    req.set(http::field::host, "127.0.0.1:8787");
    if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    return req;
  }

  Response send(const Request& req, const std::string& peer = "127.0.0.1") {
    return api_->handle(req, peer);
  }

  // The id goes into the path as given, so the caller encodes it, or leaves it malformed on
  // purpose. An empty if_match omits the header rather than sending an empty one.
  Response put(const std::string& token, const std::string& id, const std::string& if_match,
               const std::string& body, const std::string& type = "application/json") {
    auto req = request(http::verb::put, "/api/projects/" + id, token);
    if (!if_match.empty()) req.set(http::field::if_match, if_match);
    req.set(http::field::content_type, type);
    req.body() = body;
    // Sets Content-Length from the body, so it has to come after the body is assigned.
    req.prepare_payload();
    return send(req);
  }
  // The version is the one the client believes is current: 0 asks for a create, and 2 replaces
  // version 2 and makes version 3.
  Response save(const std::string& token, const std::string& id, std::int64_t version,
                const std::string& document = kOddDocument, const std::string& name = "Logo") {
    return put(token, id, std::to_string(version), body_for(name, document));
  }
  Response get(const std::string& token, const std::string& target) {
    return send(request(http::verb::get, target, token));
  }
  Response remove(const std::string& token, const std::string& id) {
    return send(request(http::verb::delete_, "/api/projects/" + id, token));
  }

  // Documents may nest deeper than a JSON reader allows by default.
  static json::value parse(const std::string& text) {
    // Boost.JSON stops at 32 levels by default. The deepest document here has 401 levels, and the
    // reply wraps it in two more.
    json::parse_options options;
    options.max_depth = 1000;
    return json::parse(text, {}, options);
  }
  // Works on conflict answers as well as successful ones, since both carry a "project" object. Any
  // other answer makes at() throw, which fails the test.
  static json::object project_of(const Response& res) {
    return parse(res.body()).at("project").as_object();
  }
  static std::int64_t version_of(const Response& res) {
    return project_of(res).at("version").as_int64();
  }
  // Returns the ids in the order the service sent them, so callers can check the sorting as well
  // as the contents.
  std::vector<std::string> listed_ids(const std::string& token) {
    auto res = get(token, "/api/projects");
    EXPECT_EQ(res.result(), http::status::ok) << res.body();
    std::vector<std::string> ids;
    json::value parsed = json::parse(res.body());
    for (const auto& p : parsed.at("projects").as_array()) ids.emplace_back(p.at("id").as_string());
    return ids;
  }

  std::unique_ptr<Accounts> accounts_;
  std::unique_ptr<Api> api_;
  std::string ada_, bob_;
};

TEST_P(ProjectsTest, SavesCountVersionsAndStaleSavesConflict) {
  auto created = save(ada_, "p1", 0);
  ASSERT_EQ(created.result(), http::status::ok) << created.body();
  EXPECT_EQ(version_of(created), 1);
  EXPECT_EQ(project_of(created).at("id"), "p1");
  EXPECT_EQ(project_of(created).at("name"), "Logo");

  // Gives the second save a different time from the first, so that the updatedAt check below can
  // tell which of them a conflict reports.
  clock_.advance_ms(1000);
  auto second = save(ada_, "p1", 1, R"({"id":"doc-1","project":{"nm":"v2"}})", "Logo 2");
  ASSERT_EQ(second.result(), http::status::ok) << second.body();
  EXPECT_EQ(version_of(second), 2);

  // A save of a version that is no longer current, or a create of an id that exists, is
  // answered with what the cloud holds, and changes nothing.
  for (std::int64_t stale : {1, 0, 7}) {
    // 1 is the version just replaced, 0 asks for a create, and 7 is ahead of anything saved. The
    // expected version must equal the stored 2, so being higher is refused just like being lower.
    auto conflict = save(ada_, "p1", stale, R"({"lost":true})");
    ASSERT_EQ(conflict.result(), http::status::conflict) << stale;
    auto remote = project_of(conflict);
    EXPECT_EQ(remote.at("version"), 2) << stale;
    EXPECT_EQ(remote.at("name"), "Logo 2") << stale;
    EXPECT_EQ(remote.at("updatedAt"), project_of(second).at("updatedAt")) << stale;
  }
  auto loaded = get(ada_, "/api/projects/p1");
  ASSERT_EQ(loaded.result(), http::status::ok);
  // The document is still that of the second save, so none of the refused ones was written.
  EXPECT_EQ(project_of(loaded).at("document").at("project").at("nm"), "v2");
  EXPECT_EQ(project_of(loaded).at("version"), 2);
}

TEST_P(ProjectsTest, ListIsNewestFirstWithFixedWidthUtcTimes) {
  EXPECT_TRUE(listed_ids(ada_).empty());
  ASSERT_EQ(clock_.now_ms(), 1'700'000'000'000);  // 2023-11-14T22:13:20.000Z
  clock_.advance_ms(5);
  ASSERT_EQ(save(ada_, "old", 0).result(), http::status::ok);
  clock_.advance_ms(5);
  ASSERT_EQ(save(ada_, "middle", 0).result(), http::status::ok);
  // Moves past a minute boundary: "middle" is saved at 22:13:20.010 and "new" 61 seconds later, at
  // 22:14:21.010.
  clock_.advance_ms(61'000);
  ASSERT_EQ(save(ada_, "new", 0).result(), http::status::ok);
  EXPECT_EQ(listed_ids(ada_), (std::vector<std::string>{"new", "middle", "old"}));
  // Saving the oldest again brings it to the front.
  clock_.advance_ms(1);
  // "old" is still at version 1, so this is an ordinary update; only its time changes its place in
  // the list.
  ASSERT_EQ(save(ada_, "old", 1).result(), http::status::ok);
  EXPECT_EQ(listed_ids(ada_), (std::vector<std::string>{"old", "new", "middle"}));

  auto list = json::parse(get(ada_, "/api/projects").body()).at("projects").as_array();
  // "middle" was saved 10 ms after the start. The milliseconds are padded to three digits, so all
  // times have the same length and sort as text in time order.
  EXPECT_EQ(list[2].at("updatedAt"), "2023-11-14T22:13:20.010Z");
  EXPECT_EQ(list[1].at("updatedAt"), "2023-11-14T22:14:21.010Z");
  EXPECT_EQ(list[0].at("updatedAt"), "2023-11-14T22:14:21.011Z");
  EXPECT_EQ(list[0].as_object().size(), 4u);  // metadata only, no documents
  EXPECT_EQ(utc_timestamp(0), "1970-01-01T00:00:00.000Z");
  // The last millisecond of the year 9999, the end of the range that fits a four-digit year.
  EXPECT_EQ(utc_timestamp(253'402'300'799'999), "9999-12-31T23:59:59.999Z");
}

TEST_P(ProjectsTest, DocumentsComeBackByteForByte) {
  // Builds 200 nested pairs of an object and an array, 400 levels inside the outer object, around
  // the number 1.50. Parsing and writing that number again would lose its last zero.
  std::string deep = "{\"id\":\"d\",\"project\":";
  for (int i = 0; i < 200; ++i) deep += "{\"it\":[";
  deep += "1.50";
  for (int i = 0; i < 200; ++i) deep += "]}";
  deep += "}";
  for (const std::string& document : {kOddDocument, deep}) {
    // Both passes use the same id. The second would get a conflict for its create if the first
    // project were still there; on the first pass there is nothing to delete, and the answer is
    // 204 all the same.
    ASSERT_EQ(remove(ada_, "same").result(), http::status::no_content);
    auto saved = put(ada_, "same", "0",
                     body_for("Same", document, R"(,"thumb":"data:image/webp;base64,AAAA")"));
    ASSERT_EQ(saved.result(), http::status::ok) << saved.body();
    auto loaded = get(ada_, "/api/projects/same");
    ASSERT_EQ(loaded.result(), http::status::ok);
    // Searches the raw reply, because comparing parsed values would hide changed spacing or number
    // formats. The closing brace after the document shows that nothing was added to its end.
    EXPECT_NE(loaded.body().find("\"document\":" + document + "}"), std::string::npos);
    auto project = project_of(loaded);
    EXPECT_EQ(project.at("thumb"), "data:image/webp;base64,AAAA");
    EXPECT_EQ(project.at("name"), "Same");
  }
  // Ids are taken decoded from the path, as the client encodes them.
  ASSERT_EQ(save(ada_, "a%20b%2Fc%C3%A9", 0).result(), http::status::ok);
  // The encoded slash stays part of the id and does not split the path; %C3%A9 decodes to the two
  // UTF-8 bytes of é.
  EXPECT_EQ(project_of(get(ada_, "/api/projects/a%20b%2Fc%C3%A9")).at("id"), "a b/c\xc3\xa9");
}

TEST_P(ProjectsTest, OneUserNeverReachesAnothersProjects) {
  // Two saves put Ada's project at version 2, so the versions Bob tries below include the one that
  // is really current.
  ASSERT_EQ(save(ada_, "shared-id", 0, R"({"owner":"ada"})", "Ada's").result(), http::status::ok);
  ASSERT_EQ(save(ada_, "shared-id", 1, R"({"owner":"ada","v":2})", "Ada's").result(),
            http::status::ok);

  // Whatever Bob sends for Ada's id, he sees only his own (absent) project.
  EXPECT_EQ(get(bob_, "/api/projects/shared-id").result(), http::status::not_found);
  for (std::int64_t version : {1, 2, 3})
    EXPECT_EQ(save(bob_, "shared-id", version, R"({"owner":"bob"})").result(),
              http::status::not_found)
        << version;
  // Deleting answers 204 whether or not Bob had such a project, so the answer tells him nothing
  // about Ada's.
  EXPECT_EQ(remove(bob_, "shared-id").result(), http::status::no_content);
  EXPECT_TRUE(listed_ids(bob_).empty());
  // A create under the same id makes Bob's own project, beside Ada's.
  auto bobs = save(bob_, "shared-id", 0, R"({"owner":"bob"})", "Bob's");
  ASSERT_EQ(bobs.result(), http::status::ok);
  // Bob's project starts at 1 although Ada's is at 2: versions are counted for each user and id,
  // not for the id alone.
  EXPECT_EQ(version_of(bobs), 1);
  EXPECT_EQ(project_of(get(bob_, "/api/projects/shared-id")).at("document").at("owner"), "bob");
  EXPECT_EQ(remove(bob_, "shared-id").result(), http::status::no_content);

  // Read after Bob's create and both of his deletes under the same id, so any of them reaching
  // across users would show here.
  auto adas = get(ada_, "/api/projects/shared-id");
  ASSERT_EQ(adas.result(), http::status::ok);
  EXPECT_EQ(project_of(adas).at("version"), 2);
  EXPECT_EQ(project_of(adas).at("name"), "Ada's");
  EXPECT_EQ(project_of(adas).at("document").at("owner"), "ada");
  EXPECT_EQ(listed_ids(ada_), std::vector<std::string>{"shared-id"});
  EXPECT_TRUE(listed_ids(bob_).empty());
}

TEST_P(ProjectsTest, DeletingIsIdempotentAndAVersionedSaveOfAGoneProjectIs404) {
  // Never created.
  auto absent = save(ada_, "ghost", 3);
  // A nonzero version claims that the project exists. With nothing stored there is no remote copy
  // to report, so the answer is 404 and not a conflict.
  EXPECT_EQ(absent.result(), http::status::not_found);
  EXPECT_EQ(json::parse(absent.body()).at("error"), "not_found");
  EXPECT_EQ(remove(ada_, "ghost").result(), http::status::no_content);

  ASSERT_EQ(save(ada_, "p", 0).result(), http::status::ok);
  // The project is now at version 2, the number the checks after the deletion build on.
  ASSERT_EQ(save(ada_, "p", 1).result(), http::status::ok);
  EXPECT_EQ(remove(ada_, "p").result(), http::status::no_content);
  EXPECT_EQ(remove(ada_, "p").result(), http::status::no_content);
  EXPECT_EQ(get(ada_, "/api/projects/p").result(), http::status::not_found);
  EXPECT_TRUE(listed_ids(ada_).empty());
  // Another device still holding version 2 must not bring it back silently.
  EXPECT_EQ(save(ada_, "p", 2).result(), http::status::not_found);
  // Saving it as new works, and continues past the versions it had, so a device that saw
  // version 1 or 2 before the deletion gets a conflict rather than overwriting it.
  auto again = save(ada_, "p", 0);
  ASSERT_EQ(again.result(), http::status::ok);
  // The last version, 2, outlives the deletion and the new project takes the next number. A count
  // starting over at 1 would let the save of version 1 below match and overwrite the new project.
  EXPECT_EQ(version_of(again), 3);
  EXPECT_EQ(save(ada_, "p", 1).result(), http::status::conflict);
  EXPECT_EQ(save(ada_, "p", 2).result(), http::status::conflict);
}

TEST_P(ProjectsTest, MalformedRequestsAreRefusedClearly) {
  ASSERT_EQ(save(ada_, "p", 0).result(), http::status::ok);
  // Valid by itself, so a case that uses it is refused for its id, header or content type and not
  // for its body.
  const std::string good = body_for("N", "{}");
  // Each row breaks one thing and is otherwise acceptable. Rows for "p" that are about the body or
  // content type send the current version 1, so one accepted by mistake would raise the version
  // checked after the loop.
  struct Case {
    const char* why;
    std::string id, if_match, body, type;
    http::status expected;
  } cases[] = {
      {"no If-Match", "p", "", good, "application/json", http::status::precondition_required},
      {"If-Match not a number", "p", "abc", good, "application/json", http::status::bad_request},
      {"negative If-Match", "p", "-1", good, "application/json", http::status::bad_request},
      {"If-Match list", "p", "1, 2", good, "application/json", http::status::bad_request},
      {"not JSON", "p", "1", "{name", "application/json", http::status::bad_request},
      {"an array", "p", "1", "[]", "application/json", http::status::bad_request},
      {"no name", "p", "1", R"({"document":{}})", "application/json", http::status::bad_request},
      {"name not text", "p", "1", R"({"name":1,"document":{}})", "application/json",
       http::status::bad_request},
      {"name with NUL", "p", "1", R"({"name":"a\u0000","document":{}})", "application/json",
       http::status::bad_request},
      {"document not an object", "p", "1", R"({"name":"n","document":"{}"})", "application/json",
       http::status::bad_request},
      {"thumb not text", "p", "1", R"({"name":"n","document":{},"thumb":5})", "application/json",
       http::status::bad_request},
      {"document twice", "p", "1", R"({"name":"n","document":{},"document":{"a":1}})",
       "application/json", http::status::bad_request},
      {"not sent as JSON", "p", "1", good, "text/plain", http::status::unsupported_media_type},
      {"malformed id escape", "p%zz", "0", good, "application/json", http::status::bad_request},
      {"id with a control byte", "p%00", "0", good, "application/json", http::status::bad_request},
      {"id not UTF-8", "p%C3", "0", good, "application/json", http::status::bad_request},
      {"id too long", std::string(201, 'x'), "0", good, "application/json",
       http::status::bad_request},
  };
  for (const auto& c : cases) {
    auto res = put(ada_, c.id, c.if_match, c.body, c.type);
    EXPECT_EQ(res.result(), c.expected) << c.why << ": " << res.body();
  }
  // None of them changed the project.
  EXPECT_EQ(project_of(get(ada_, "/api/projects/p")).at("version"), 1);
  // The quoted form of an HTTP entity tag is taken as the same number. This save succeeds and
  // moves the project to version 2.
  EXPECT_EQ(put(ada_, "p", "\"1\"", good).result(), http::status::ok);  // a quoted version

  EXPECT_EQ(get("", "/api/projects").result(), http::status::unauthorized);
  EXPECT_EQ(get("not-a-token", "/api/projects/p").result(), http::status::unauthorized);
  // 2 is the current version by now, so the missing token is the only reason to refuse.
  EXPECT_EQ(put("", "p", "2", good).result(), http::status::unauthorized);
  EXPECT_EQ(send(request(http::verb::post, "/api/projects", ada_)).result(),
            http::status::method_not_allowed);
  EXPECT_EQ(send(request(http::verb::patch, "/api/projects/p", ada_)).result(),
            http::status::method_not_allowed);
  // A plain slash starts another path segment and matches no route, unlike the encoded %2F, which
  // belongs to the id.
  EXPECT_EQ(get(ada_, "/api/projects/p/more").result(), http::status::not_found);
}

TEST_P(ProjectsTest, BodiesUpToTheLimitAreTakenAndLargerOnesAre413) {
  // The limit depends on the path: project saves get the large one, while other JSON calls keep
  // the smaller one.
  EXPECT_EQ(api_->body_limit("/api/projects/p"), kMaxProjectBody);
  EXPECT_EQ(api_->body_limit("/api/auth/refresh"), kMaxJsonBody);
  EXPECT_GE(kMaxProjectBody, 2'000'000u);  // every snapshot the application sends fits

  // Returns a document that makes the whole request body exactly size bytes long. The body around
  // an empty pad takes 47 bytes, so size - 47 letters fill it up. The size must be at least 47, or
  // the unsigned subtraction wraps round. It counts on the name "Big", so callers have to save
  // under that name.
  auto document_of_body_size = [](std::size_t size) {
    std::string frame = R"({"id":"big","pad":"")";
    std::string skeleton = body_for("Big", frame + "}");
    // Drops the closing quote of the empty pad, puts in the letters, then closes the string and
    // the object.
    return frame.substr(0, frame.size() - 1) + std::string(size - skeleton.size(), 'a') + "\"}";
  };
  std::string at_limit = document_of_body_size(kMaxProjectBody);
  ASSERT_EQ(body_for("Big", at_limit).size(), kMaxProjectBody);
  auto saved = save(ada_, "big", 0, at_limit, "Big");
  ASSERT_EQ(saved.result(), http::status::ok);
  auto loaded = get(ada_, "/api/projects/big");
  EXPECT_NE(loaded.body().find(at_limit), std::string::npos);

  // One byte over the limit, with the correct current version, so size is the only ground for
  // refusal.
  auto refused = save(ada_, "big", 1, document_of_body_size(kMaxProjectBody + 1), "Big");
  ASSERT_EQ(refused.result(), http::status::payload_too_large);
  // The answer states the limit, so a client can tell the user how much fits.
  EXPECT_EQ(json::parse(refused.body()).at("limit").as_int64(),
            static_cast<std::int64_t>(kMaxProjectBody));
  EXPECT_EQ(project_of(get(ada_, "/api/projects/big")).at("version"), 1);
}

TEST_P(ProjectsTest, RateLimitCountsEachUserApart) {
  make_api(5);
  for (int i = 0; i < 5; ++i) {
    // Changing address does not reset a user's allowance.
    auto res = get(ada_, "/api/projects");
    EXPECT_EQ(res.result(), http::status::ok) << i;
  }
  // A sixth request within the same clock instant, sent from another address.
  auto limited = send(request(http::verb::get, "/api/projects", ada_), "192.0.2.44");
  ASSERT_EQ(limited.result(), http::status::too_many_requests);
  int retry = std::stoi(std::string(limited[http::field::retry_after]));
  // Five a minute is one every 12 seconds. The wait must be at least 1, so that a client does not
  // retry at once, and at most 12, which means requests come back one by one and not after a full
  // minute.
  EXPECT_GE(retry, 1);
  EXPECT_LE(retry, 12);
  // Saving draws on the same allowance as listing.
  EXPECT_EQ(save(ada_, "p", 0).result(), http::status::too_many_requests);
  EXPECT_TRUE(listed_ids(bob_).empty());  // Bob has his own allowance
  // Waiting exactly as long as Retry-After says must be enough for one more request.
  clock_.advance_ms(retry * 1000);
  EXPECT_EQ(save(ada_, "p", 0).result(), http::status::ok);
}

// Concurrent saves of one version through one service: exactly one wins, the others are told
// of the winner, and the stored document is the winner's.
TEST_P(ProjectsTest, ConcurrentSavesOfOneVersionHaveOneWinner) {
  constexpr int kWriters = 8;
  // 0 races eight creates of a new id, and 1 races eight updates of an existing project.
  for (std::int64_t expected : {0, 1}) {
    if (expected == 1) {
      // Brings the project to version 1, which the writers of the second round then all try to
      // replace.
      ASSERT_EQ(save(ada_, "race-1", 0).result(), http::status::ok);
    }
    std::string id = "race-" + std::to_string(expected);
    // Sized before the threads start, so each one writes its own element without a lock and the
    // vector never moves. The answers are read after join().
    std::vector<Response> answers(kWriters);
    std::atomic<int> ready{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
      writers.emplace_back([&, w] {
        // Each writer waits until all eight have arrived, so that the saves overlap instead of
        // running in the order the threads were created.
        ready++;
        while (ready < kWriters) std::this_thread::yield();
        answers[w] = save(ada_, id, expected, "{\"writer\":" + std::to_string(w) + "}");
      });
    for (auto& t : writers) t.join();
    int won = -1, conflicts = 0;
    for (int w = 0; w < kWriters; ++w) {
      if (answers[w].result() == http::status::ok) {
        EXPECT_EQ(won, -1) << "two winners";
        won = w;
      } else {
        EXPECT_EQ(answers[w].result(), http::status::conflict) << answers[w].body();
        // A loser must be told the winner's version, so it has to see the finished save and not
        // the state before the race.
        EXPECT_EQ(version_of(answers[w]), expected + 1);
        ++conflicts;
      }
    }
    ASSERT_NE(won, -1);
    EXPECT_EQ(conflicts, kWriters - 1);
    auto stored = project_of(get(ada_, "/api/projects/" + id));
    // Eight attempts raise the version by one, not by eight.
    EXPECT_EQ(stored.at("version"), expected + 1);
    EXPECT_EQ(stored.at("document").at("writer"), won);
  }
}

// The same race between separate connections, as between service instances sharing the
// database: the check is the database's, not a lock inside one process.
TEST_P(ProjectsTest, ConcurrentSavesFromSeparateConnectionsHaveOneWinner) {
  // The sign-in helper returns only a token, so the user is looked up again here for the id that
  // ProjectStore needs.
  User ada = store_->upsert_user("local", "ada@example.com", "Ada", "ada@example.com", 1);
  // Creates version 1, which the first round below expects.
  ProjectStore(store_->database()).save(ada.id, "shared", 0, {"n", "{}", {}}, 1);
  constexpr int kInstances = 6;
  std::vector<std::unique_ptr<Database>> connections;
  // Connections are opened before any thread runs, one per thread, so the time spent connecting
  // does not spread out the saves.
  for (int i = 0; i < kInstances; ++i) connections.push_back(db_->connect());
  // The rounds build on each other: the one winner of each round leaves the version the next
  // expects, from 1 up to 4 at the end.
  for (std::int64_t expected : {1, 2, 3}) {
    std::vector<SaveOutcome> outcomes(kInstances);
    std::atomic<int> ready{0};
    std::vector<std::thread> instances;
    for (int i = 0; i < kInstances; ++i)
      instances.emplace_back([&, i] {
        ProjectStore projects(*connections[i]);
        ready++;
        while (ready < kInstances) std::this_thread::yield();
        outcomes[i] = projects
                          .save(ada.id, "shared", expected,
                                {"n", "{\"by\":" + std::to_string(i) + "}", {}}, 10 + expected)
                          .outcome;
      });
    for (auto& t : instances) t.join();
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), SaveOutcome::saved), 1) << expected;
    // One saved and five conflicts account for all six, so no instance can have ended with some
    // other outcome.
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), SaveOutcome::conflict), kInstances - 1)
        << expected;
    EXPECT_EQ(ProjectStore(store_->database()).load(ada.id, "shared")->meta.version, expected + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ProjectsTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

}  // namespace
}  // namespace qm::account::testing
