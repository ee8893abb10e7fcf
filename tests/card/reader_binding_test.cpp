// The reader binding against the emulator: what each wrapper sends, and that
// the areas it reads back are never read past their size.
#include <gtest/gtest.h>

#include "card/reader_binding.h"
#include "card_fixture.h"

using namespace medsettle;

namespace cardtest {
namespace {

// A text area may lack a terminator, so the size bounds the scan: the four bytes of full come back
// whole, the 9 after the NUL in shortText is dropped, and a null area gives an empty text even
// with a size of 4.
TEST(AreaText, StopsAtTheTerminatorOrTheEnd) {
  const char full[4] = {'1', '2', '3', '4'};
  EXPECT_EQ(AreaText(full, sizeof full), "1234");
  const char shortText[4] = {'0', '0', '\0', '9'};
  EXPECT_EQ(AreaText(shortText, sizeof shortText), "00");
  EXPECT_EQ(AreaText(nullptr, 4), "");
}

// Context() outlives a single test, so its port and server are saved in SetUp and put back in
// TearDown; otherwise port 7, or the 0 set by one test, would leak into later tests.
class ReaderBindingTest : public CardDesk {
 protected:
  void SetUp() override {
    CardDesk::SetUp();
    saved = {Context().com, Context().serverip};
    // The wrappers take the port and the server from the settings.
    Context().com = 7;
    Context().serverip = "10.9.8.7";
    // Clearing last keeps calls traced during set-up out of Calls(), which the tests compare as a
    // complete list.
    counter->ClearTrace();
  }
  void TearDown() override {
    Context().com = saved.first;
    Context().serverip = saved.second;
    CardDesk::TearDown();
  }
  std::pair<int32_t, std::string> saved;
};

TEST_P(ReaderBindingTest, GetNewGivesTheWholeCard) {
  // The largest card the areas hold: 19 characters of number, 327 of data.
  const std::string number(19, '7');
  counter->NewCard(number, "330100001");
  // The padding brings the data to exactly 327 characters, so a read that stopped one short or ran
  // one over would fail the size check below.
  EditCard([](comm::Card &card) { card.data.resize(327, 'Z'); });
  GetNewResult r = ReaderGetNew();
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.status, "000");
  EXPECT_EQ(r.cardNumber, number);
  EXPECT_EQ(r.cardData.size(), 327u);
  EXPECT_EQ(r.cardData, counter->Card().data);
  EXPECT_EQ(Calls(), std::vector<std::string>{"GetNew(7, 15) = 0"});
}

TEST_P(ReaderBindingTest, DownSendsServerAndPort) {
  counter->NewCard("1001", "330100001");
  Server("balance 1001 12.34");
  Server("carry 1001 5.00");
  const std::string request = "H0001" "0001" "1001" "00000000" "202612";
  DownResult balance = ReaderDown(request, kDownBalance);
  EXPECT_EQ(balance.rc, 0);
  // Amounts come back in cents without a point: 12.34 as 1234 in r2 for the balance, 5.00 as 500
  // in r4 for the carry-over.
  EXPECT_EQ(balance.r2, "1234");
  EXPECT_EQ(balance.r4, "");
  DownResult carry = ReaderDown(request, kDownCarryOver);
  EXPECT_EQ(carry.r4, "500");
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "Down(7, \"" + request + "\", \"10.9.8.7\", 8003, 1, 15) = 0",
                         "Down(7, \"" + request + "\", \"10.9.8.7\", 8003, 0, 15) = 0"}));
}

TEST_P(ReaderBindingTest, WritingCallsAndTheirFailures) {
  counter->NewCard("1001", "330100001", {{"balance", "100.00"}});
  std::string status;
  EXPECT_EQ(ReaderEraseInfo("1001" "202701" "00000000", status), 0);
  EXPECT_EQ(status, "000");
  EXPECT_EQ(counter->Card().Cut(7), "202701");

  const std::string record = "H1H21001" "00000100" "00000200" "00001500" "00" "00000300"
                             "00000400" "20270105080910";
  PurchaseResult paid = ReaderPurchaseAreas(record, "00001500");
  EXPECT_EQ(paid.rc, 0);
  // The balance of 100.00 less 00001500, which is 15.00, leaves 8500 in r1; r3 repeats the last 14
  // digits of the record.
  EXPECT_EQ(paid.r1, "8500");
  EXPECT_EQ(paid.r2, "1500");
  EXPECT_EQ(paid.r3, "20270105080910");
  EXPECT_EQ(ReaderPurchase(record, "00010000"), -3);  // more than the balance

  EXPECT_EQ(ReaderMod("1001" "00000000" "00000000" "00000000" "00000000" "00009000", status), 0);
  // The last group sent, 00009000, is read back from the card as the number 9000.
  EXPECT_EQ(counter->CardNumber(24), 9000);
  EXPECT_EQ(ReaderMod("1001", status), -2);
  EXPECT_EQ(status, "002");

  // Refused calls are traced as well, with their return codes, so the list has five entries for
  // three successes.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "EraseInfo(7, \"1001202701" "00000000\", 15) = 0",
                         "Purchase(7, \"" + record + "\", \"00001500\", 15) = 0",
                         "Purchase(7, \"" + record + "\", \"00010000\", 15) = -3",
                         "Mod(7, \"1001" "00000000" "00000000" "00000000" "00000000"
                         "00009000\", 15) = 0",
                         "Mod(7, \"1001\", 15) = -2"}));
}

TEST_P(ReaderBindingTest, ReaderResultsComeBackUnchanged) {
  counter->NewCard("1001", "330100001");
  // The codes differ from one another and one is positive, so a wrapper that swapped or normalised
  // results would show.
  setenv("MEDSETTLE_COMM_FAULTS", "GetNew=-9,Down=101,EraseInfo=-4,Purchase=-5,Mod=-6", 1);
  std::string status;
  EXPECT_EQ(ReaderGetNew().rc, -9);
  EXPECT_EQ(ReaderDown("x", kDownBalance).rc, 101);
  EXPECT_EQ(ReaderEraseInfo("x", status), -4);
  EXPECT_EQ(ReaderPurchase("x", "00000001"), -5);
  EXPECT_EQ(ReaderMod("x", status), -6);
  // The faults must go before the port check: GetNew=-9 would otherwise still be in force where -6
  // is expected.
  unsetenv("MEDSETTLE_COMM_FAULTS");
  Context().com = 0;
  EXPECT_EQ(ReaderGetNew().rc, -6);  // the emulator's "no reader on the port"
}

INSTANTIATE_TEST_SUITE_P(Backends, ReaderBindingTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
}  // namespace cardtest
