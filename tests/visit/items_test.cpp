// in_jzmx on both backends: amounts, item kind, the row and its code, and
// every refusal.
#include <cstdio>

#include "visit_fixture.h"

namespace visittest {
namespace {

using medsettle::Context;

// The defaults form a valid item for the visit that ConnectWithVisit registers, so each test
// changes only what it is about. Amounts are text because in_jzmx takes them as text and parses
// them itself.
struct Item {
  std::string jzbj = "10";
  int32_t xh = 1;
  std::string jzh = "J001";
  std::string yzrq = "2026-01-05 10:30:00";
  std::string xmdm = "X01";
  std::string xmmc = "name";
  std::string gg = "10mg";
  std::string dwmc = "box";
  std::string dj = "10", ckdj = "8", sl = "2", zfbl = "0.1";
  std::string ysxm = "doc";
  std::string czy = "op1";
  int32_t fpgb = 1;
};

class ItemsTest : public VisitDesk {
 protected:
  void ConnectWithVisit(const std::map<std::string, std::string> &ini = {}) {
    Connect(ini);
    // An item is accepted only for a registered visit with the same jzbj and jzh, here 10 and J001
    // as in Item's defaults.
    ASSERT_EQ(in_jzxx("10", "J001", "2026-01-05 10:00:00", "ORG1", "B100", "ks", "", "", "op1"), 1);
  }
  int Enter(const Item &i) {
    return in_jzmx(i.jzbj.c_str(), i.xh, i.jzh.c_str(), i.yzrq.c_str(), i.xmdm.c_str(),
                   i.xmmc.c_str(), i.gg.c_str(), i.dwmc.c_str(), i.dj.c_str(), i.ckdj.c_str(),
                   i.sl.c_str(), i.zfbl.c_str(), i.ysxm.c_str(), i.czy.c_str(), i.fpgb);
  }
  // Ordered by xh so that rows can be compared by position; select * makes the tests depend on the
  // table's column order too.
  Rows Items() { return LibraryQuery("select * from tbl_jzxmmx order by xh"); }
};

TEST_P(ItemsTest, StoresTheRowWithItsAmountsAndCode) {
  ConnectWithVisit();
  Item item;
  item.xmmc = "O'Brien " + Cp936("阿莫西林");
  ASSERT_EQ(Enter(item), 1);
  // jzbj jzh xmbj xh yzrq xmdm dj*10000 sl*100, and 0 in the ninth place.
  const std::string code = Signed("10J001101" "2026-01-05 10:30:00" "X01" "100000" "200" "0");
  // The self-paid 5.60 comes from a price of 10 over a reference price of 8: the excess of 2 is
  // paid in full for 2 units, giving 4, and the ratio 0.1 applies to 8 times 2, giving 1.60. It
  // stands before the total of 20.00. The fourth value is the item kind, 10, derived from fpgb 1.
  const std::vector<std::string> expected = {
      "10",     "J001",   "0",      "10",     "1",    "2026-01-05 10:30:00", "X01", item.xmmc,
      "1",      "10mg",   "box",    "10.0000", "8.0000", "2.000",           "0.1000",
      "5.60",   "20.00",  "123",    "doc",     "N",      "op1",             code};
  EXPECT_EQ(Items(), Rows{expected});
  EXPECT_TRUE(messages.empty());
}

TEST_P(ItemsTest, CodeInputScalesPriceAndQuantity) {
  ConnectWithVisit();
  Item item;
  item.xh = 7;
  item.dj = "12.5";
  item.sl = "3";
  item.zfbl = "1";  // so that any value but 0 in the ninth place shows
  item.fpgb = 5;
  ASSERT_EQ(Enter(item), 1);
  Rows rows = Items();
  ASSERT_EQ(rows.size(), 1u);
  // The code is the last of the 22 columns. Its input starts with 10, J001, kind 20 because fpgb
  // is 5, and xh 7; then 12.5 times 10000 gives 125000 and 3 times 100 gives 300.
  EXPECT_EQ(rows[0][21], Signed("10J001207" "2026-01-05 10:30:00" "X01" "125000" "300" "0"));
}

// The reference price matters only when it is above 0 and below the price; otherwise the self-paid
// part is the total times the ratio, 20 times 0.1 giving 2.00. The kind is 20 from fpgb 3 upwards
// and 10 below that, zero and negative values included. 3.333 times 3 is 9.999, stored as 10.00.
TEST_P(ItemsTest, AmountsAndItemKind) {
  struct Case {
    const char *dj, *ckdj, *sl, *zfbl;
    int32_t fpgb;
    const char *je, *zfje, *xmbj;
  } cases[] = {
      {"10", "8", "2", "0.1", 2, "20.00", "5.60", "10"},  // above the reference price
      {"10", "0", "2", "0.1", 3, "20.00", "2.00", "20"},
      {"10", "12", "2", "0.1", 0, "20.00", "2.00", "10"},
      {"10", "10", "2", "0.1", -4, "20.00", "2.00", "10"},  // not below: ratio only
      {"10", "-1", "2", "0.1", 9, "20.00", "2.00", "20"},
      {"3.333", "", "3", "1", 1, "10.00", "10.00", "10"},   // printed rounded
      {"", "x", "abc", "0.5", 1, "0.00", "0.00", "10"},     // no number: 0
      {"12.5abc", "0", "2", "0", 1, "25.00", "0.00", "10"},  // the leading number counts
  };
  ConnectWithVisit();
  int32_t xh = 0;
  for (const Case &c : cases) {
    Item item;
    item.xh = ++xh;
    item.dj = c.dj;
    item.ckdj = c.ckdj;
    item.sl = c.sl;
    item.zfbl = c.zfbl;
    item.fpgb = c.fpgb;
    ASSERT_EQ(Enter(item), 1) << c.dj << " " << c.ckdj;
    // Items of earlier cases stay in the table, so each case reads its own row by xh.
    Rows rows = LibraryQuery("select xmbj, je, zfje from tbl_jzxmmx where xh = ?",
                             {medsettle::Param::Int(xh)});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{c.xmbj, c.je, c.zfje}))
        << c.dj << " " << c.ckdj << " " << c.sl << " " << c.zfbl;
  }
}

// The visit is looked up by jzh and jzbj together, so J001 registered under 10 does not serve an
// item under 20.
TEST_P(ItemsTest, VisitOfTheOtherKindIsNotFound) {
  ConnectWithVisit();
  Item item;
  item.jzbj = "20";
  EXPECT_EQ(Enter(item), -400);
  const std::string expected = Cp936("找不到就诊号!jzh=J001,jzbj=20!");
  EXPECT_EQ(Context().lastMessage, expected);
  EXPECT_EQ(messages, std::vector<std::string>{expected});
  EXPECT_TRUE(Items().empty());
}

// The look-up goes with the insert; whatever else refuses the item, a visit
// that is not registered is still what the caller hears of, and nothing is
// written.
TEST_P(ItemsTest, MissingVisitComesBeforeEveryOtherRefusal) {
  // With the visit present these would be refused with -200, -300 and -200. The case that drops
  // the table must come last, because the others still read it.
  struct Case {
    const char *name;
    std::map<std::string, std::string> ini;
    const char *dj;
    bool dropItems;
  } cases[] = {
      {"amount", {}, "inf", false},
      {"no code", {{"deskey", "12345"}}, "10", false},
      {"insert refused", {}, "10", true},
  };
  for (const Case &c : cases) {
    disconnect_server();
    if (c.dropItems) desk->Exec("drop table tbl_jzxmmx");
    Connect(c.ini);
    messages.clear();
    Item item;
    item.dj = c.dj;
    EXPECT_EQ(Enter(item), -400) << c.name;
    const std::string expected = Cp936("找不到就诊号!jzh=J001,jzbj=10!");
    EXPECT_EQ(messages, std::vector<std::string>{expected}) << c.name;
    EXPECT_EQ(Context().lastMessage, expected) << c.name;
    // Once the table is dropped Items() could not be read, so only the other cases check that it
    // is empty.
    if (!c.dropItems) {
      EXPECT_TRUE(Items().empty()) << c.name;
    }
  }
}

TEST_P(ItemsTest, SwitchedOffCodesNeedNoKey) {
  ConnectWithVisit({{"dac", "0"}, {"deskey", ""}});
  ASSERT_EQ(Enter(Item{}), 1);
  Rows rows = Items();
  ASSERT_EQ(rows.size(), 1u);
  // With the codes switched off the column is not left empty but gets this fixed text.
  EXPECT_EQ(rows[0][21], "88888888");
}

// The visit itself is registered under each of these keys, since ConnectWithVisit asserts it, so
// the refusal belongs to the item's code. Unlike a mismatch in the catalogue, this -300 comes
// without a message.
TEST_P(ItemsTest, KeyThatMakesNoCodeWritesNothingAndSaysNothing) {
  for (const char *key : {"", "12345", "31415926535897ab"}) {
    disconnect_server();
    ConnectWithVisit({{"deskey", key}});
    EXPECT_EQ(Enter(Item{}), -300) << key;
    EXPECT_TRUE(messages.empty()) << key;
    EXPECT_TRUE(Context().lastMessage.empty()) << key;
    EXPECT_TRUE(Items().empty()) << key;
  }
}

// Text without a number counts as 0, but a value that is not finite is refused. 1e999 already
// overflows when parsed, while 1e300 is a valid double and only the product of price and quantity
// overflows.
TEST_P(ItemsTest, AmountsThatAreNoNumbersAreRefused) {
  struct Case {
    const char *dj, *sl, *zfbl;
  } cases[] = {{"inf", "1", "0"}, {"nan", "1", "0"}, {"1", "1e999", "0"}, {"1e300", "1e300", "0"},
               {"1", "1", "-infinity"}};
  ConnectWithVisit();
  for (const Case &c : cases) {
    messages.clear();
    Item item;
    item.dj = c.dj;
    item.ckdj = "0";
    item.sl = c.sl;
    item.zfbl = c.zfbl;
    EXPECT_EQ(Enter(item), -200) << c.dj << " " << c.sl;
    const std::string expected =
        Cp936("金额无效!dj=") + c.dj + ",ckdj=0,sl=" + c.sl + ",zfbl=" + c.zfbl;
    EXPECT_EQ(messages, std::vector<std::string>{expected});
    EXPECT_EQ(Context().lastMessage, expected);
  }
  EXPECT_TRUE(Items().empty());
}

TEST_P(ItemsTest, InsertErrorShowsDriverTextThenTheStatementWithItsValues) {
  desk->Exec("drop table tbl_jzxmmx");
  ConnectWithVisit();
  Item item;
  item.xmmc = "it's";
  item.dj = "12.5";
  Context().lastMessage = "before";
  EXPECT_EQ(Enter(item), -200);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("tbl_jzxmmx"), std::string::npos) << messages[0];
  const std::string code = Signed("10J001101" "2026-01-05 10:30:00" "X01" "125000" "200" "0");
  // The second message shows the values in place of parameters: texts are quoted with inner quotes
  // doubled, numbers stand bare and unpadded. The self-paid 10.6 is 4.5 times 2 plus 1.6, and the
  // total is 12.5 times 2.
  EXPECT_EQ(messages[1],
            "insert into tbl_jzxmmx values ('10', 'J001', '0', '10', 1, '2026-01-05 10:30:00', "
            "'X01', 'it''s', 1, '10mg', 'box', 12.5, 8, 2, 0.1, 10.6, 25, '123', 'doc', 'N', "
            "'op1', '" + code + "')");
  EXPECT_EQ(Context().lastMessage, "before");
}

// The lookup fails before any insert is tried, so the second message is the query on the visit
// table, with jzh and jzbj filled in.
TEST_P(ItemsTest, LookupErrorShowsDriverTextThenTheQueryWithItsValues) {
  desk->Exec("drop table tbl_jzxx");
  Connect();
  EXPECT_EQ(Enter(Item{}), -200);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("tbl_jzxx"), std::string::npos) << messages[0];
  EXPECT_EQ(messages[1], "select * from tbl_jzxx where jzh = 'J001' and jzbj = '10'");
  EXPECT_TRUE(Context().lastMessage.empty());
}

TEST_P(ItemsTest, CommittedWithTheVisit) {
  ConnectWithVisit();
  ASSERT_EQ(Enter(Item{}), 1);
  ASSERT_EQ(commit_hos(1), 1);
  // Read through the desk instead of the library's own query, and only after commit_hos(1): one
  // commit covers both the visit and its item.
  EXPECT_EQ(desk->Scalar("select zfje from tbl_jzxmmx"), "5.60");
  EXPECT_EQ(desk->Scalar("select count(*) from tbl_jzxx"), "1");
}

// Without a connection the call stops at -1 with one message naming the export to call first,
// ahead of the visit lookup that would give -400.
TEST_P(ItemsTest, RefusedWithoutConnection) {
  EXPECT_EQ(Enter(Item{}), -1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], Cp936("数据库未连接!请先调用connect_server"));
}

INSTANTIATE_TEST_SUITE_P(Backends, ItemsTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
}  // namespace visittest
