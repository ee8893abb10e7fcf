// The blacklist decision by category and visit kind, on both backends.
#include <gtest/gtest.h>

#include "card/blacklist.h"
#include "card_fixture.h"
#include "exports/boundary.h"

using medsettle::CheckBlacklist;
using medsettle::Context;
using medsettle::Param;

namespace cardtest {
namespace {

// Calls CheckBlacklist through Deliver without reading a card, so only the blacklist rows and jzbj
// vary between checks.
class BlacklistTest : public CardDesk {
 protected:
  // One blacklist row per entry of `lbs`, in that order, for card 1001.
  int32_t Check(const std::vector<std::string> &lbs, const std::string &jzbj) {
    EXPECT_EQ(commit_hos(1), 1);  // SQLite: the admin connection may write now
    // Rows of the previous case would otherwise still be there and could decide this one.
    desk().Exec("delete from tbl_hmd");
    for (const std::string &lb : lbs)
      desk().Exec("insert into tbl_hmd values ('1001', '2026-01-01 00:00:00', ?, 'x')",
                  {Param::Text(lb)});
    messages.clear();
    Context().lastMessage.clear();
    return medsettle::Deliver(CheckBlacklist(jzbj, "330100001", "1001"));
  }
};

// The two refusals share the result -500 and differ only in the message text.
enum Verdict { kAccepted, kBlacklisted, kArrears };

TEST_P(BlacklistTest, CategoryAndVisitKind) {
  Connect();
  const std::string hanzi = Cp936("啊");  // bytes 0xB0 0xA1: below "0" as signed bytes
  // A second character above "0" blocks with each jzbj tried, as "01" does for "10", "20" and "".
  // A first character above "0" followed by "0" means arrears, refused only where jzbj is exactly
  // "20": "10" is refused there but accepted for "10", "2" and "20 ".
  const struct {
    std::string lb;
    const char *jzbj;
    Verdict verdict;
  } cases[] = {
      {"01", "10", kBlacklisted}, {"01", "20", kBlacklisted}, {"0A", "10", kBlacklisted},
      {"1A", "20", kBlacklisted}, {"99", "10", kBlacklisted}, {"01", "", kBlacklisted},
      {"10", "20", kArrears},     {"90", "20", kArrears},     {"10", "10", kAccepted},
      {"10", "20 ", kAccepted},   {"10", "2", kAccepted},     {"00", "10", kAccepted},
      {"00", "20", kAccepted},    {"1", "20", kAccepted},     {"", "20", kAccepted},
      {"1 ", "20", kAccepted},    {hanzi, "20", kAccepted},   {"1" + hanzi, "20", kAccepted},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE("lb=" + k.lb + " jzbj=" + k.jzbj);
    const int32_t rc = Check({k.lb}, k.jzbj);
    if (k.verdict == kAccepted) {
      EXPECT_EQ(rc, 1);
      EXPECT_TRUE(messages.empty());
      continue;
    }
    EXPECT_EQ(rc, -500);
    const std::string text =
        Cp936(k.verdict == kArrears ? "欠费黑名单卡!kh=" : "黑名单卡!kh=") + "1001,bxh=330100001";
    EXPECT_EQ(messages, std::vector<std::string>{text});
    EXPECT_EQ(Context().lastMessage, text);
  }
}

TEST_P(BlacklistTest, UnlistedCardAndFirstRowOnly) {
  Connect();
  EXPECT_EQ(Check({}, "20"), 1);
  EXPECT_TRUE(messages.empty());
  // Both rows carry the same card and date and differ only in lb and insertion order: "00" first
  // accepts although "01" follows.
  EXPECT_EQ(Check({"00", "01"}, "20"), 1);
  EXPECT_EQ(Check({"01", "00"}, "10"), -500);
}

TEST_P(BlacklistTest, DatabaseErrorIsShownNotStored) {
  // Dropped before Connect, since with SQLite the library's open transaction locks the file.
  desk().Exec("drop table tbl_hmd");
  Connect();
  // Called directly, because the delete in Check would itself fail on the dropped table.
  EXPECT_EQ(medsettle::Deliver(CheckBlacklist("20", "330100001", "1001")), -200);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].empty());
  EXPECT_EQ(Context().lastMessage, "");
}

INSTANTIATE_TEST_SUITE_P(Backends, BlacklistTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
}  // namespace cardtest
