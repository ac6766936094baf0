#include <gtest/gtest.h>

#include "crypto.h"
#include "migrations.h"
#include "test_support.h"

namespace qm::account::testing {
namespace {

using StorageTest = StoreTest;

// The versions of the service's own migrations, in order.
std::vector<std::int64_t> shipped_versions() {
  std::vector<std::int64_t> out;
  for (const auto& m : schema_migrations()) out.push_back(m.version);
  return out;
}

TEST_P(StorageTest, MigrationsAreRecordedAndIdempotent) {
  EXPECT_EQ(applied_migrations(store_->database()), shipped_versions());
  EXPECT_EQ(store_->migrate(clock_.now_ms()), 0);
  // A second process opening the same database migrates nothing either.
  Store again(db_->connect());
  EXPECT_EQ(again.migrate(clock_.now_ms()), 0);
  EXPECT_EQ(applied_migrations(again.database()), shipped_versions());
}

TEST_P(StorageTest, LaterMigrationsApplyInOrderOnce) {
  auto list = schema_migrations();
  const std::int64_t last = list.back().version;
  list.push_back(
      {last + 1, "notes", {"CREATE TABLE notes (id TEXT PRIMARY KEY, body TEXT NOT NULL)"}});
  list.push_back({last + 2, "notes index", {"CREATE INDEX notes_body ON notes (body)"}});
  EXPECT_EQ(migrate(store_->database(), list, clock_.now_ms()), 2);
  EXPECT_EQ(migrate(store_->database(), list, clock_.now_ms()), 0);
  auto expected = shipped_versions();
  expected.push_back(last + 1);
  expected.push_back(last + 2);
  EXPECT_EQ(applied_migrations(store_->database()), expected);
  // Going back to an older build is refused rather than run against a schema it does not know.
  EXPECT_THROW(store_->migrate(clock_.now_ms()), DatabaseError);
}

TEST_P(StorageTest, FailedMigrationLeavesNothingBehind) {
  auto list = schema_migrations();
  list.push_back(
      {list.back().version + 1, "broken", {"CREATE TABLE half (id TEXT)", "THIS IS NOT SQL"}});
  EXPECT_THROW(migrate(store_->database(), list, clock_.now_ms()), DatabaseError);
  EXPECT_EQ(applied_migrations(store_->database()), shipped_versions());
  list.back().statements = {"CREATE TABLE half (id TEXT)"};
  EXPECT_EQ(migrate(store_->database(), list, clock_.now_ms()), 1);
}

TEST_P(StorageTest, ValuesTravelAsParameters) {
  // Quotes and SQL in a name are data, not statements.
  std::string nasty = "Robert'); DROP TABLE users; --";
  User u = store_->upsert_user("local", "bobby@example.com", nasty, "bobby@example.com", 1);
  auto found = store_->find_user(u.id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, nasty);
}

TEST_P(StorageTest, UpsertKeepsOneUserPerProviderSubject) {
  User a = store_->upsert_user("local", "ada@example.com", "Ada", "ada@example.com", 1);
  User b = store_->upsert_user("local", "ada@example.com", "Ada L.", "ada@example.com", 2);
  User c = store_->upsert_user("github", "ada@example.com", "Ada", "ada@example.com", 3);
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(b.name, "Ada L.");
  EXPECT_NE(a.id, c.id);
  EXPECT_EQ(c.provider, "github");
  EXPECT_FALSE(store_->find_user("nobody"));
}

TEST_P(StorageTest, AuthRequestIsTakenOnceAndExpires) {
  AuthRequest r{
      token_hash("id"), "google", sha256_hex("v"), "/", token_hash("csrf"), token_hash("browser"),
      std::nullopt,     1000};
  store_->save_auth_request(r);
  EXPECT_TRUE(store_->find_auth_request(r.id_hash, 999));
  EXPECT_FALSE(store_->find_auth_request(r.id_hash, 1000));
  auto taken = store_->take_auth_request(r.id_hash, 500);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->challenge, r.challenge);
  EXPECT_FALSE(taken->pkce_verifier);
  EXPECT_FALSE(store_->take_auth_request(r.id_hash, 500));

  AuthRequest late = r;
  late.id_hash = token_hash("late");
  late.pkce_verifier = "pkce";
  store_->save_auth_request(late);
  EXPECT_FALSE(store_->take_auth_request(late.id_hash, 1000));  // expired: gone, not returned
}

TEST_P(StorageTest, PurgeRemovesOnlyWhatCanNoLongerBeUsed) {
  User u = store_->upsert_user("local", "p@example.com", "P", "p@example.com", 0);
  store_->save_handoff(token_hash("old"), sha256_hex("v"), u.id, 100);
  store_->save_handoff(token_hash("new"), sha256_hex("v"), u.id, 10'000);
  TokenPair pair{token_hash("a"), 200, token_hash("r"), 5'000};
  ASSERT_EQ(store_->redeem_handoff(token_hash("new"), sha256_hex("v"), pair, 50).outcome,
            Redeemed::ok);
  EXPECT_GT(store_->purge_expired(300), 0);
  // The refresh token outlives its access token and still works after the purge.
  TokenPair next{token_hash("a2"), 900, token_hash("r2"), 6'000};
  EXPECT_EQ(store_->rotate_refresh(token_hash("r"), next, 400).outcome, Redeemed::ok);
  EXPECT_TRUE(store_->user_for_access(token_hash("a2"), 500));
  store_->purge_expired(7'000);
  EXPECT_EQ(store_->rotate_refresh(token_hash("r2"), pair, 7'001).outcome, Redeemed::invalid);
  // The spent code outlives the tokens (a late replay must still find its family); once it
  // expires too, code and family go, and nothing is left to purge.
  EXPECT_EQ(store_->purge_expired(20'000), 2);
  EXPECT_EQ(store_->purge_expired(20'000), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, StorageTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

}  // namespace
}  // namespace qm::account::testing
