/*
 * Checks the sign-in life cycle of Accounts: a hand-off code becomes a session, refreshing rotates
 * its tokens, and reuse or sign-out ends the whole family of tokens. Each test runs against both
 * SQLite and PostgreSQL through the fixture's parameter. Time comes from a test clock that moves
 * only when a test advances it, so the limits can be checked to the millisecond. The concurrency
 * tests open extra connections to the same database and race real threads over one code or token.
 */
#include "accounts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "crypto.h"
#include "test_support.h"

namespace qm::account::testing {
namespace {

// In milliseconds, like the test clock, so 15 * kMinute is 900,000.
constexpr std::int64_t kMinute = 60'000;

// Gives each test one user and one verifier and challenge pair on top of the store set up by the
// base class.
class AccountsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A skip or fatal failure in the base set-up only returns from that function, so it must be
    // tested here before the store is used.
    if (IsSkipped() || HasFatalFailure()) return;
    accounts_ = std::make_unique<Accounts>(*store_, clock_);
    user_ =
        store_->upsert_user("local", "ada@example.com", "Ada", "ada@example.com", clock_.now_ms());
    verifier_ = sha256_hex("verifier seed");  // 64 lowercase hex, like the application's
    // The challenge is the hash of the verifier's hex text, not of the bytes that text stands for.
    challenge_ = sha256_hex(verifier_);
  }
  // Each call issues a fresh code for the same user and challenge, which lets a test sign in
  // several times.
  std::string code() { return accounts_->issue_handoff(challenge_, user_); }

  std::unique_ptr<Accounts> accounts_;
  User user_;
  std::string verifier_, challenge_;
};

TEST_P(AccountsTest, HandoffGivesASessionForTheUser) {
  auto s = accounts_->exchange(code(), verifier_);
  // ASSERT rather than EXPECT, because the lines below dereference the optional and must not run
  // when it is empty.
  ASSERT_TRUE(s);
  EXPECT_EQ(s->user.id, user_.id);
  EXPECT_EQ(s->expires_at, clock_.now_ms() + 15 * kMinute);
  EXPECT_NE(s->access_token, s->refresh_token);
  EXPECT_EQ(s->access_token.size(), 43u);
  auto me = accounts_->authenticate(s->access_token);
  ASSERT_TRUE(me);
  EXPECT_EQ(me->email, "ada@example.com");
}

TEST_P(AccountsTest, TokensAreStoredOnlyAsHashes) {
  std::string c = code();
  auto s = accounts_->exchange(c, verifier_);
  ASSERT_TRUE(s);
  // Compares each secret with the rows of all three tables, so a token stored in clear in the
  // wrong table is found as well.
  for (const auto& secret : {c, s->access_token, s->refresh_token}) {
    store_->database().transact([&](SqlSession& q) {
      for (const char* sql :
           {"SELECT code_hash FROM handoff_codes", "SELECT token_hash FROM access_tokens",
            "SELECT token_hash FROM refresh_tokens"}) {
        for (const auto& row : q.exec(sql).rows) EXPECT_NE(row.text(0), secret) << sql;
      }
    });
  }
}

// The first exchange succeeds, the second fails, and that failed attempt also ends the session the
// first one gave, access and refresh token alike.
TEST_P(AccountsTest, CodeIsSpentOnceAndReuseEndsItsSession) {
  std::string c = code();
  auto first = accounts_->exchange(c, verifier_);
  ASSERT_TRUE(first);
  EXPECT_FALSE(accounts_->exchange(c, verifier_));
  // Someone replayed the code: the session it produced is no longer trusted either.
  EXPECT_FALSE(accounts_->authenticate(first->access_token));
  EXPECT_FALSE(accounts_->refresh(first->refresh_token));
}

TEST_P(AccountsTest, CodeExpiresAfterFiveMinutes) {
  // Two codes are needed because a successful exchange spends one; both are issued at the same
  // moment, so they share an expiry.
  std::string fresh = code();
  std::string stale = code();
  // At 299,999 ms the first code still works; one millisecond later, at exactly 300,000, the
  // second is refused. The end of the period is exclusive.
  clock_.advance_ms(5 * kMinute - 1);
  EXPECT_TRUE(accounts_->exchange(fresh, verifier_));
  clock_.advance_ms(1);
  EXPECT_FALSE(accounts_->exchange(stale, verifier_));
}

// One code goes through all the wrong verifiers and must still work at the end, which shows that a
// failed check neither spends the code nor ends anything.
TEST_P(AccountsTest, WrongVerifierIsRefusedWithoutSpendingTheCode) {
  std::string c = code();
  struct Case {
    const char* why;
    std::string verifier;
  } cases[] = {{"other verifier", sha256_hex("someone else")},
               {"the challenge itself", challenge_},
               {"uppercase verifier",
                [&] {
                  // Uppercase hex is the same number but different text, and the verifier is
                  // checked as text, so it must be refused.
                  std::string u = verifier_;
                  for (char& ch : u) ch = static_cast<char>(std::toupper(ch));
                  return u;
                }()},
               {"empty", ""}};
  for (const auto& k : cases) EXPECT_FALSE(accounts_->exchange(c, k.verifier)) << k.why;
  EXPECT_TRUE(accounts_->exchange(c, verifier_));
}

// The code is issued for another attempt's challenge, so the fixture's own verifier, although well
// formed, does not open it.
TEST_P(AccountsTest, CodeIsBoundToItsChallenge) {
  std::string other_verifier = sha256_hex("other attempt");
  std::string c = accounts_->issue_handoff(sha256_hex(other_verifier), user_);
  EXPECT_FALSE(accounts_->exchange(c, verifier_));
  EXPECT_TRUE(accounts_->exchange(c, other_verifier));
}

TEST_P(AccountsTest, AccessTokenLastsFifteenMinutes) {
  auto s = accounts_->exchange(code(), verifier_);
  ASSERT_TRUE(s);
  // The access token is good at 899,999 ms and refused at exactly 900,000, the same exclusive end
  // as for codes.
  clock_.advance_ms(15 * kMinute - 1);
  EXPECT_TRUE(accounts_->authenticate(s->access_token));
  clock_.advance_ms(1);
  EXPECT_FALSE(accounts_->authenticate(s->access_token));
  // The refresh token still renews it.
  auto renewed = accounts_->refresh(s->refresh_token);
  ASSERT_TRUE(renewed);
  // The new lifetime counts from the moment of the refresh, not from the original sign-in.
  EXPECT_EQ(renewed->expires_at, clock_.now_ms() + 15 * kMinute);
  EXPECT_TRUE(accounts_->authenticate(renewed->access_token));
}

// Walks a chain of three sessions, s0 to s1 to s2, then replays the oldest refresh token. The
// replay must end the newest session too, because all three belong to one family.
TEST_P(AccountsTest, RefreshRotatesAndReuseRevokesTheFamily) {
  auto s0 = accounts_->exchange(code(), verifier_);
  ASSERT_TRUE(s0);
  clock_.advance_ms(1000);
  auto s1 = accounts_->refresh(s0->refresh_token);
  ASSERT_TRUE(s1);
  EXPECT_NE(s1->refresh_token, s0->refresh_token);
  EXPECT_NE(s1->access_token, s0->access_token);
  EXPECT_EQ(s1->user.id, user_.id);
  // Using s1 is what closes s0's grace. The clock does not move after s0 is rotated, so the later
  // refusal comes from the successor having been used, not from time running out.
  auto s2 = accounts_->refresh(s1->refresh_token);
  ASSERT_TRUE(s2);
  EXPECT_TRUE(accounts_->authenticate(s2->access_token));

  // s0's refresh token was rotated away: presenting it again means it leaked.
  EXPECT_FALSE(accounts_->refresh(s0->refresh_token));
  EXPECT_FALSE(accounts_->authenticate(s2->access_token));
  EXPECT_FALSE(accounts_->refresh(s2->refresh_token));

  // Another sign-in of the same user is a different family and is untouched.
  auto other = accounts_->exchange(code(), verifier_);
  // A new sign-in of the same user must still refresh, which shows that revocation goes by family
  // and not by user.
  ASSERT_TRUE(other);
  EXPECT_TRUE(accounts_->refresh(other->refresh_token));
}

// The user is compared by id only; both tokens and the expiry must be identical, so a newly issued
// session does not pass for a repeat.
bool same_session(const Session& a, const Session& b) {
  return a.access_token == b.access_token && a.refresh_token == b.refresh_token &&
         a.expires_at == b.expires_at && a.user.id == b.user.id;
}

// A client that lost the reply may send the same refresh token again and get the very session it
// missed. The grace includes its last millisecond: a repeat at grace succeeds, and one at grace +
// 1 is treated as reuse.
TEST_P(AccountsTest, RefreshRepeatedWithinTheGraceGetsTheSameSuccessor) {
  const std::int64_t grace = accounts_->lifetimes().refresh_grace_ms;
  struct Case {
    const char* when;
    std::int64_t after_ms;
    bool same;
  } cases[] = {{"at once", 0, true},
               // The application retries a failed refresh after a 5-second back-off.
               {"after the application's back-off", 6'000, true},
               {"at the end of the grace", grace, true},
               {"just after the grace", grace + 1, false}};
  // Guards the table itself: with a grace of 6,000 ms or less, the back-off row would no longer
  // lie inside it.
  ASSERT_GT(grace, 6'000);
  for (const auto& c : cases) {
    // Each row signs in anew, because the previous one ended its family with a late or stale
    // replay.
    auto s0 = accounts_->exchange(code(), verifier_);
    ASSERT_TRUE(s0);
    auto s1 = accounts_->refresh(s0->refresh_token);
    ASSERT_TRUE(s1);
    clock_.advance_ms(c.after_ms);
    auto again = accounts_->refresh(s0->refresh_token);
    if (c.same) {
      ASSERT_TRUE(again) << c.when;
      // The repeat returns the stored successor instead of rotating again, so s1's tokens stay
      // valid.
      EXPECT_TRUE(same_session(*again, *s1)) << c.when;
      EXPECT_TRUE(accounts_->authenticate(s1->access_token)) << c.when;
      // The successor carries on as usual, and the old token has had its one repeat window.
      auto s2 = accounts_->refresh(s1->refresh_token);
      ASSERT_TRUE(s2) << c.when;
      // Once s1 has itself been refreshed, s0 is stale even within the grace, and presenting it
      // also takes down s2.
      EXPECT_FALSE(accounts_->refresh(s0->refresh_token)) << c.when;
      EXPECT_FALSE(accounts_->authenticate(s2->access_token)) << c.when << ": a stale replay";
    } else {
      EXPECT_FALSE(again) << c.when;
      // A late repeat does more than fail: the successor already handed out loses both its tokens.
      EXPECT_FALSE(accounts_->authenticate(s1->access_token)) << c.when;
      EXPECT_FALSE(accounts_->refresh(s1->refresh_token)) << c.when;
    }
  }
}

// Looks at the sealed copy of the next session that the database keeps for repeats, and checks
// that reading the database alone does not yield a token.
TEST_P(AccountsTest, SealedSuccessorIsNoCredential) {
  auto s0 = accounts_->exchange(code(), verifier_);
  ASSERT_TRUE(s0);
  auto s1 = accounts_->refresh(s0->refresh_token);
  ASSERT_TRUE(s1);
  std::string sealed;
  // Only one rotation has happened, so the rows that match hold one sealed value and appending
  // leaves it intact.
  store_->database().transact([&](SqlSession& q) {
    for (const auto& row :
         q.exec("SELECT successor_sealed FROM refresh_tokens WHERE successor_sealed IS NOT NULL")
             .rows)
      sealed += row.text(0);
  });
  ASSERT_FALSE(sealed.empty());
  for (const auto& secret : {s1->access_token, s1->refresh_token, s0->refresh_token})
    EXPECT_EQ(sealed.find(secret), std::string::npos);
  // Only the rotated token opens it; its hash, which the database keeps, does not.
  EXPECT_TRUE(unseal(s0->refresh_token, sealed));
  EXPECT_FALSE(unseal(token_hash(s0->refresh_token), sealed));
  EXPECT_FALSE(unseal(s1->refresh_token, sealed));
}

// Four clients present the same refresh token at once, and all must receive one and the same
// session. If any of them were taken for a replay, the family would be revoked and the last two
// checks would fail.
TEST_P(AccountsTest, ConcurrentRefreshesOfOneTokenKeepTheSignIn) {
  auto s0 = accounts_->exchange(code(), verifier_);
  ASSERT_TRUE(s0);
  constexpr int kClients = 4;
  // Each client has its own connection. The accounts are declared after the stores they are built
  // from, so they are destroyed first.
  std::vector<std::unique_ptr<Store>> stores;
  std::vector<std::unique_ptr<Accounts>> accounts;
  for (int i = 0; i < kClients; ++i) {
    stores.push_back(std::make_unique<Store>(db_->connect()));
    accounts.push_back(std::make_unique<Accounts>(*stores.back(), clock_));
  }
  // Sized before the threads start, so each one writes its own element and no lock is needed.
  std::vector<std::optional<Session>> got(kClients);
  std::vector<std::thread> threads;
  // The index is captured by value, since the loop changes it while the threads are running.
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back([&, i] { got[i] = accounts[i]->refresh(s0->refresh_token); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kClients; ++i) {
    ASSERT_TRUE(got[i]) << "client " << i;
    EXPECT_TRUE(same_session(*got[i], *got[0])) << "client " << i;
  }
  EXPECT_TRUE(accounts_->authenticate(got[0]->access_token));
  EXPECT_TRUE(accounts_->refresh(got[0]->refresh_token));
}

// Unknown and empty tokens must come back as an ordinary refusal, not as an exception.
TEST_P(AccountsTest, UnknownTokensAreRefused) {
  EXPECT_FALSE(accounts_->refresh(random_token()));
  EXPECT_FALSE(accounts_->refresh(""));
  EXPECT_FALSE(accounts_->authenticate(random_token()));
  EXPECT_FALSE(accounts_->authenticate(""));
  EXPECT_FALSE(accounts_->exchange(random_token(), verifier_));
}

// Sign-out works on the family, so the rotated token of s0 is enough to end s1, access token
// included.
TEST_P(AccountsTest, SignOutEndsTheSessionEverywhere) {
  auto s0 = accounts_->exchange(code(), verifier_);
  ASSERT_TRUE(s0);
  auto s1 = accounts_->refresh(s0->refresh_token);
  ASSERT_TRUE(s1);
  // Signing out with the older (rotated) token still finds the family.
  accounts_->sign_out(s0->refresh_token);
  EXPECT_FALSE(accounts_->authenticate(s1->access_token));
  EXPECT_FALSE(accounts_->refresh(s1->refresh_token));
  accounts_->sign_out(s1->refresh_token);  // twice is harmless
  accounts_->sign_out(random_token());
}

TEST_P(AccountsTest, ConcurrentRedemptionsOfOneCodeYieldOneSession) {
  std::string c = code();
  // Atomic because several threads may raise it at once.
  std::atomic<int> won{0};
  std::vector<std::thread> threads;
  // Each thread has its own connection, as separate service processes would.
  std::vector<std::unique_ptr<Store>> stores;
  std::vector<std::unique_ptr<Accounts>> accounts;
  for (int i = 0; i < 4; ++i) {
    stores.push_back(std::make_unique<Store>(db_->connect()));
    accounts.push_back(std::make_unique<Accounts>(*stores.back(), clock_));
  }
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      // An exception leaving a thread function would end the whole test program, so it is caught
      // inside the thread.
      try {
        if (accounts[i]->exchange(c, verifier_)) ++won;
      } catch (const DatabaseError&) {
        // A lost race may surface as a busy database; it never yields a second session.
      }
    });
  for (auto& t : threads) t.join();
  // At most one rather than exactly one, since a thread that met a busy database counts as not
  // having won.
  EXPECT_LE(won.load(), 1);
  EXPECT_FALSE(accounts_->exchange(c, verifier_));
}

// Follows a consent request from begin to finish. Both the form token and the browser's secret
// must match, and a refused attempt leaves the request open for the right one.
TEST_P(AccountsTest, ConsentRequestChecksItsTokensAndFinishesOnce) {
  auto started = accounts_->begin("google", challenge_, "//evil", "");
  // A path starting with two slashes would be read by a browser as another host, so it is replaced
  // by "/".
  EXPECT_EQ(started.record.next_path, "/");
  // An empty browser argument makes begin create a secret; the call further down passes one in and
  // gets it back.
  EXPECT_EQ(started.browser.size(), 43u);
  EXPECT_FALSE(accounts_->find(started.request_id, "wrong", started.browser));
  EXPECT_FALSE(accounts_->find(started.request_id, started.csrf, "wrong"));
  EXPECT_FALSE(accounts_->finish(started.request_id, started.csrf, ""));
  auto found = accounts_->find(started.request_id, started.csrf, started.browser);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->challenge, challenge_);
  EXPECT_TRUE(accounts_->finish(started.request_id, started.csrf, started.browser));
  // The same correct values fail the second time, because finishing uses the request up.
  EXPECT_FALSE(accounts_->finish(started.request_id, started.csrf, started.browser));

  // A browser that already carries a secret keeps it for its next request.
  auto again = accounts_->begin("google", challenge_, "/", started.browser);
  EXPECT_EQ(again.browser, started.browser);
  // The second request began at the current clock time, so it is exactly ten minutes old here and
  // already expired.
  clock_.advance_ms(10 * kMinute);
  EXPECT_FALSE(accounts_->find(again.request_id, again.csrf, again.browser));
}

// Runs each test above once per backend, with backend_name giving the suffix that tells the runs
// apart.
INSTANTIATE_TEST_SUITE_P(Backends, AccountsTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

}  // namespace
}  // namespace qm::account::testing
