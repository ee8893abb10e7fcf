// Down: the card-data server answered from the state file beside the card.
#include "card_fixture.h"

namespace commtest {
namespace {

// Sends requests to Down and checks its answers against a server file that each test writes
// itself. SetUp makes only the card, so a test that writes no server file runs without one. The
// request must name the card in the reader, while balance, carry-over and lost state come from the
// server file, to which a refund request adds a line.
class DownTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    MakeCard("1001", {{24, "00010000"}, {7, "202301"}});
    server_ = card_ + ".server";
  }
  // Calls Down with result areas preset to "x"; keeps them in results_.
  int32_t Call(const std::string &request, int32_t code) {
    // The preset tells a result that Down emptied from one it never touched; the balance test
    // relies on this for the first result.
    for (auto &r : results_) std::snprintf(r, sizeof r, "x");
    return Down(1, request.c_str(), "10.0.0.9", 8003, code, status_, results_[0], results_[1],
                results_[2], results_[3], results_[4], 15);
  }
  // Query and Refund have the same length and differ in the last six digits: a year-month here,
  // six zeros there. That is how a query sent as operation 3 can be told from a refund.
  static std::string Query(const std::string &kh) { return "3301" "0001" + kh + "00010000" "202401"; }
  static std::string Refund(const std::string &kh, const char *fen) {
    return std::string("3301") + "0001" + kh + fen + "000000";
  }
  std::string server_;
  char status_[4];
  char results_[5][16];
};

TEST_F(DownTest, BalanceAndCarryOverOfAnAccount) {
  // The server's 12345 differs from the 00010000 in the request, so an answer that echoed the
  // request would fail. The second account shows that the line is picked by card number.
  WriteFile(server_, "account 1001 12345 678 ok\naccount 2002 1 1 ok\n");
  ASSERT_EQ(Call(Query("1001"), 1), 0);
  EXPECT_STREQ(results_[1], "12345");
  EXPECT_STREQ(status_, "000");
  ASSERT_EQ(Call(Query("1001"), 0), 0);
  EXPECT_STREQ(results_[3], "678");
  EXPECT_STREQ(results_[0], "");
}

TEST_F(DownTest, LostOrMissingAccountIs101) {
  const struct {
    const char *what, *state;  // nullptr: no server file
  } cases[] = {
      {"lost", "account 1001 12345 0 lost\n"},
      {"other accounts only", "account 2002 12345 0 ok\n"},
      {"no server file", nullptr},
  };
  for (const auto &c : cases) {
    // Clears the file of the case before; without this the last case would still find one.
    std::remove(server_.c_str());
    if (c.state) WriteFile(server_, c.state);
    for (int32_t code : {0, 1}) EXPECT_EQ(Call(Query("1001"), code), 101) << c.what << code;
  }
}

TEST_F(DownTest, RefundRequestIsRecorded) {
  WriteFile(server_, "account 1001 12345 0 ok\n");
  ASSERT_EQ(Call(Refund("1001", "00001250"), 3), 0);
  ASSERT_EQ(Call(Refund("1001", "00000300"), 3), 0);
  std::string state = ReadFile(server_);
  EXPECT_NE(state.find("account 1001 12345 0 ok\n"), std::string::npos) << state;
  // The amount is recorded without leading zeros, 00001250 as 1250, and the request itself ends
  // the line. The account line keeps its 12345: recording a refund does not change the balance.
  size_t first = state.find("refund 1001 1250 ");
  ASSERT_NE(first, std::string::npos) << state;
  EXPECT_NE(state.find(" " + Refund("1001", "00001250") + "\n", first), std::string::npos) << state;
  EXPECT_GT(state.find("refund 1001 300 "), first) << state;
}

TEST_F(DownTest, MalformedRequestsAreRefused) {
  WriteFile(server_, "account 1001 12345 0 ok\n");
  std::string before = ReadFile(server_);
  // A wrong or misplaced card number gives -4, a bad form or operation -2. The trailing newline
  // matters because the request is stored as part of a line, which it would break in two.
  const struct {
    std::string request;
    int32_t code, result;
  } cases[] = {
      {Query("1002"), 1, -4},                   // not the card in the reader
      {"3301" "1001" "00010000" "202401", 1, -4},  // no "0001" before the number
      {Refund("1002", "00000100"), 3, -4},
      {Refund("1001", "0000010X"), 3, -2},
      {Query("1001"), 3, -2},                   // a query is no refund
      {Query("1001"), 2, -2},                   // unknown operation
      {"0001", 1, -2},
      {Refund("1001", "00000100") + "\n", 3, -2},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Call(c.request, c.code), c.result) << c.request << " code " << c.code;
    EXPECT_EQ(ReadFile(server_), before) << c.request;
  }
}

TEST_F(DownTest, CorruptServerFile) {
  WriteFile(server_, "account 1001 twelve 0 ok\n");
  // An amount that is not a number makes the whole file unreadable, which is -7 and not the 101 of
  // a missing account.
  EXPECT_EQ(Call(Query("1001"), 1), -7);
}

}  // namespace
}  // namespace commtest
