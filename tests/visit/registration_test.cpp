// in_jzxx on both backends: the row as stored, duplicates, the open
// transaction.
#include "visit_fixture.h"

namespace visittest {
namespace {

using medsettle::Context;

// Nothing connects in SetUp, so each test calls Connect itself, after any ini overrides; the last
// test relies on this to start without a connection.
class RegistrationTest : public VisitDesk {
 protected:
  // Only the kind, number and ks vary; the other arguments are fixed, and the expected row and
  // statement text below repeat them, so a change here must be made there too.
  int Register(const std::string &jzbj, const std::string &jzh, const std::string &ks) {
    return in_jzxx(jzbj.c_str(), jzh.c_str(), "2026-01-05 10:00:00", "ORG1", "B100", ks.c_str(),
                   "12", "", "op1");
  }
  // Reads over the library's own connection, so rows not yet committed are included; the ordering
  // keeps comparisons stable.
  Rows Visits() { return LibraryQuery("select * from tbl_jzxx order by jzbj, jzh"); }
};

TEST_P(RegistrationTest, StoresTheCallersTextsAndTheStartingValues) {
  Connect();
  const std::string ks = "O'Neil " + Cp936("内科");
  ASSERT_EQ(Register("10", "J001", ks), 1);
  // One text per column in table order. The ten amounts are inserted as '0' but read back as 0.00.
  const std::vector<std::string> expected = {
      "10",   "J001", "0",    "2026-01-05 10:00:00", "1900-01-01 00:00:00", "ORG1", "B100",
      ks,     "12",   "",     "0.00",                "0.00",                "0.00", "0.00",
      "0.00", "0.00", "0.00", "0.00",                "0.00",                "0.00", "1900-01-01",
      "123",  "0",    "op1",  "",                    "N",                   "88888888"};
  EXPECT_EQ(Visits(), Rows{expected});
  EXPECT_TRUE(messages.empty());

  // Kept when the caller commits.
  ASSERT_EQ(commit_hos(1), 1);
  // The desk has its own connection, which sees the row only once it is committed.
  EXPECT_EQ(desk->Scalar("select ks from tbl_jzxx where jzh = ?", {medsettle::Param::Text("J001")}),
            ks);
}

TEST_P(RegistrationTest, PlaceholderCodeWhateverTheSwitchSays) {
  Connect({{"dac", "0"}, {"deskey", ""}});
  ASSERT_EQ(Register("20", "Z9", "ward"), 1);
  Rows rows = Visits();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].back(), "88888888");
}

TEST_P(RegistrationTest, RollbackDropsTheRow) {
  Connect();
  ASSERT_EQ(Register("10", "J001", "ks"), 1);
  // Argument 0 rolls back, and success is still reported as 1.
  ASSERT_EQ(commit_hos(0), 1);
  EXPECT_TRUE(Visits().empty());
}

TEST_P(RegistrationTest, SameNumberInTheOtherKindIsAnotherVisit) {
  Connect();
  ASSERT_EQ(Register("10", "J001", "ks"), 1);
  ASSERT_EQ(Register("20", "J001", "ks"), 1);
  EXPECT_EQ(Visits().size(), 2u);
}

TEST_P(RegistrationTest, DuplicateShowsDriverTextThenTheStatementWithItsValues) {
  Connect();
  const std::string ks = "O'Neil " + Cp936("内科");
  ASSERT_EQ(Register("10", "J001", ks), 1);
  // A marker value: finding it unchanged later proves the failure reached the handler without
  // being stored in lastMessage.
  Context().lastMessage = "before";
  EXPECT_EQ(Register("10", "J001", ks), -200);
  ASSERT_EQ(messages.size(), 2u);
  // Driver wording differs by backend, so only its presence is checked.
  EXPECT_FALSE(messages[0].empty());
  EXPECT_NE(messages[0], messages[1]);
  // Text values are quoted with inner quotes doubled, so O'Neil shows as 'O''Neil; the bare 0
  // after '123' is a number.
  EXPECT_EQ(messages[1],
            "insert into tbl_jzxx values ('10', 'J001', '0', '2026-01-05 10:00:00', "
            "'1900-01-01 00:00:00', 'ORG1', 'B100', 'O''Neil " +
                Cp936("内科") +
                "', '12', '', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '1900-01-01', "
                "'123', 0, 'op1', '', 'N', '88888888')");
  EXPECT_EQ(Context().lastMessage, "before");
  // Not rolled back: the first row is still pending, on PostgreSQL too
  // (psqlODBC rolls back the failed statement only), and commits.
  EXPECT_EQ(Visits().size(), 1u);
  EXPECT_EQ(commit_hos(1), 1);
  EXPECT_EQ(Visits().size(), 1u);
}

TEST_P(RegistrationTest, RefusedWithoutConnection) {
  // Without a connection the result is -1, distinct from the -200 of a failed statement.
  EXPECT_EQ(Register("10", "J001", "ks"), -1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], Cp936("数据库未连接!请先调用connect_server"));
}

INSTANTIATE_TEST_SUITE_P(Backends, RegistrationTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
}  // namespace visittest
