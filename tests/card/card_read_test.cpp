// ic_read end to end on both backends with the card emulator: what reaches
// the reader, what the caller gets, and the person's row as stored.
#include <gtest/gtest.h>

#include "card/card_read.h"
#include "card_fixture.h"
#include "dialect.h"
#include "exports/boundary.h"
#include "frame/context.h"
#include "frame/recordset.h"

using medsettle::Context;
using medsettle::Param;
using testenv::Backend;

namespace cardtest {
namespace {

// The number 1001 is also spelled out in Down() and in the EraseInfo requests and server commands
// below, so it cannot be changed here alone.
constexpr char kKh[] = "1001";
constexpr char kBxh[] = "330100001";
// The card's balance field as the demo card holds 123.45.
constexpr char kBalanceField[] = "00012345";

// A test puts the card and the fixture rows in place first, then connects, reads, and compares the
// reader's trace, the ten outputs and the stored row. After a refused read it commits before
// querying, which ends the library's transaction and would also expose a row left pending.
class CardReadTest : public CardDesk {
 protected:
  // The demo card of these tests: every total set, so that a carry-over
  // shows; flags and period as given.
  void NewCard(const std::map<std::string, std::string> &more = {}) {
    // These totals are nonzero on purpose: after a carry-over they must read 0, which a card
    // without totals could not show.
    std::map<std::string, std::string> fields{
        {"name", "王小明"}, {"org", "ORG01"},     {"balance", "123.45"}, {"special", "1.00"},
        {"civil", "2.50"},  {"admissions", "3"}, {"pooled", "4.00"},    {"invoice", "5.00"}};
    // Assignment replaces a default of the same name, where an insert would keep it: {"balance",
    // "7.00"} gives a card with 7.00, not 123.45.
    for (const auto &[k, v] : more) fields[k] = v;
    counter->NewCard(kKh, kBxh, fields);
  }

  // The row the demo card gives on a first read.
  std::vector<std::string> PersonFromCard() const {
    // Values stand in the order of kPersonColumns, and tests patch them by index: 8 is cbxz, 17
    // zycs, 18 fpje, 19 tcljzfje, 20 grzhje, 21 tsbzljje, 22 gwyljje. A column added in the middle
    // shifts those indexes.
    return {kKh,  kBxh,     Cp936("王小明"), "330100198001010000", "ORG01", "1", "19800101", "01",
            "00000000", Cp936("示例单位"), "", "", "", "", "11", "200001", "120", "3", "5.00", "4.00",
            "123.45", "1.00", "2.50"};
  }

  // Builds the trace text of a server request up to its result, which the caller appends. The
  // request is hospital code, "0001", card number, balance field and period; code 0 is the
  // carry-over, 1 the balance request. The balance is fixed at 00012345, so this fits only cards
  // that keep the default 123.45.
  static std::string Down(const std::string &period, int code, const std::string &ip = "0") {
    return "Down(1, \"H0001" "0001" "1001" "00012345" + period + "\", \"" + ip + "\", 8003, " +
           std::to_string(code) + ", 15) = ";
  }
};

// With no row for the person yet, the read has to insert one. The card's period is already the
// annual one, so neither a carry-over nor an erase may appear in the trace.
TEST_P(CardReadTest, FirstReadInsertsThePersonAndHandsOutTheCard) {
  NewCard();
  Connect();
  Outputs out;
  ASSERT_EQ(out.Read(), 1) << (messages.empty() ? "" : messages.back());
  const std::vector<std::string> expected = {kBxh,  Cp936("王小明"), "330100198001010000",
                                             "ORG01", "1",  "19800101", Cp936("示例单位"),
                                             "11",  "00000000", "123.45"};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], expected[i]) << "output " << i + 1;
  EXPECT_EQ(Context().cardBxh, kBxh);
  EXPECT_TRUE(messages.empty());
  // Same period, last flag 0: nothing but the read reaches the reader.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"GetNew(1, 15) = 0"}));
  EXPECT_EQ(Persons(), Rows{PersonFromCard()});
  // Persons() shows a single space as empty too, so the contacts are compared in the database: an
  // insert stores '', while an update stores ' '.
  EXPECT_EQ(desk().Scalar("select count(*) from tbl_brxx where dwdh = '' and dwyb = '' and "
                          "jtdz = '' and jtdh = ''"),
            "1");
}

// The seeded row has another card number but the same bxh and jgbm, and it is the one overwritten.
// The person is therefore found by those two columns, not by kh.
TEST_P(CardReadTest, LaterReadsOverwriteTheRowFromTheCard) {
  NewCard();
  // What the row held before: another card number, other totals, contacts.
  desk().Exec(std::string("insert into tbl_brxx (") + kPersonColumns +
                  ") values ('0999', ?, 'OLD', 'OLDID', 'ORG01', '2', '19700101', '02', "
                  "'11111111', 'OLDCO', 'tel', '310000', 'street', 'home', '21', '199001', 7, 9, "
                  "99.00, 88.00, 77.00, 66.00, 55.00)",
              {Param::Text(kBxh)});
  Connect();
  Outputs out;
  ASSERT_EQ(out.Read(), 1);
  std::vector<std::string> row = PersonFromCard();
  for (int contact = 10; contact < 14; ++contact) row[contact] = "";  // " " as ColumnText shows it
  EXPECT_EQ(Persons(), Rows{row});
  EXPECT_EQ(desk().Scalar("select count(*) from tbl_brxx where dwdh = ' ' and dwyb = ' ' and "
                          "jtdz = ' ' and jtdh = ' '"),
            "1");

  // A second read of the same card updates the same row again.
  ASSERT_EQ(out.Read(), 1);
  // A count of 1 shows that the row is also found again once its kh has become the card's.
  EXPECT_EQ(desk().Scalar("select count(*) from tbl_brxx"), "1");
}

// Same bxh as the card but ORG00 instead of ORG01: the old row must stay as it was, contacts and
// totals included, and a second one is inserted. Persons() sorts by jgbm, so the ORG00 row comes
// first.
TEST_P(CardReadTest, NewOrganisationGetsARowOfItsOwn) {
  NewCard();
  desk().Exec(std::string("insert into tbl_brxx (") + kPersonColumns +
                  ") values ('0999', ?, 'OLD', 'OLDID', 'ORG00', '2', '19700101', '02', "
                  "'11111111', 'OLDCO', 'tel', '310000', 'street', 'home', '21', '199001', 7, 9, "
                  "99.00, 88.00, 77.00, 66.00, 55.00)",
              {Param::Text(kBxh)});
  Connect();
  Outputs out;
  ASSERT_EQ(out.Read(), 1);
  const Rows expected = {
      {"0999", kBxh, "OLD", "OLDID", "ORG00", "2", "19700101", "02", "11111111", "OLDCO", "tel",
       "310000", "street", "home", "21", "199001", "7", "9", "99.00", "88.00", "77.00", "66.00",
       "55.00"},
      PersonFromCard()};
  EXPECT_EQ(Persons(), expected);
}

// The second card carries the same bxh and organisation under number 2002. The existing row takes
// over the new number and balance instead of a second row appearing.
TEST_P(CardReadTest, ReplacementCardBecomesThePersonsCard) {
  NewCard();
  Connect();
  Outputs out;
  ASSERT_EQ(out.Read(), 1);
  counter->NewCard("2002", kBxh, {{"name", "王小明"}, {"org", "ORG01"}, {"balance", "1.00"}});
  ASSERT_EQ(out.Read(), 1);
  Rows rows = Persons();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "2002");
  EXPECT_EQ(rows[0][20], "1.00");
}

// Card period 202501 lies before the annual 202612 and the last flag is 0, so the carry-over is
// done on the card itself. The erase request is the card number, the new period and eight zeros.
TEST_P(CardReadTest, EarlierPeriodIsErasedOnTheCard) {
  NewCard({{"period", "202501"}});
  Connect();
  Outputs out;
  ASSERT_EQ(out.Read(), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "GetNew(1, 15) = 0",
                         "EraseInfo(1, \"1001" "202612" "00000000\", 15) = 0"}));
  std::vector<std::string> row = PersonFromCard();
  // The yearly totals restart at zero in the stored row, while index 20, the account balance,
  // keeps its 123.45.
  row[17] = "0";                                        // zycs
  row[18] = row[19] = row[21] = row[22] = "0.00";       // fpje tcljzfje tsbzljje gwyljje
  EXPECT_EQ(Persons(), Rows{row});
  EXPECT_EQ(out[9], "123.45");
  // The emulator reset the card to the new period.
  EXPECT_EQ(counter->Card().Cut(7), "202612");
  // Field 22 is the invoice total, 5.00 before the erase.
  EXPECT_EQ(counter->CardNumber(22), 0);
}

// A last flag of 1 leaves the carry-over to the server, and load 0 means there is none to ask. The
// read stops after GetNew, without falling back to EraseInfo; its message is shown but not kept in
// lastMessage.
TEST_P(CardReadTest, CarryOverWithoutTheServerIsRefused) {
  NewCard({{"period", "202501"}, {"flags", "00000001"}});
  Connect({{"load", "0"}});
  Outputs out;
  EXPECT_EQ(out.Read(), -1);
  EXPECT_EQ(messages, (std::vector<std::string>{Cp936("请先做年度结转!")}));
  EXPECT_EQ(Context().lastMessage, "");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"GetNew(1, 15) = 0"}));
  EXPECT_TRUE(out.Untouched());
  EXPECT_EQ(Context().cardBxh, "before");
  ASSERT_EQ(commit_hos(1), 1);
  EXPECT_TRUE(Persons().empty());
}

// Two requests go out in a fixed order: the carry-over with the card's old period 202501, then the
// balance with the new period 202612. EraseInfo is not called on this path.
TEST_P(CardReadTest, ServerCarriesOverAndGivesTheBalance) {
  NewCard({{"period", "202501"}, {"flags", "00000001"}});
  Server("balance 1001 88.80");
  Server("carry 1001 30.00");
  Connect({{"load", "1"}, {"serverip", "10.1.2.3"}});
  Outputs out;
  ASSERT_EQ(out.Read(), 1) << (messages.empty() ? "" : messages.back());
  EXPECT_EQ(Calls(), (std::vector<std::string>{"GetNew(1, 15) = 0",
                                               Down("202501", 0, "10.1.2.3") + "0",
                                               Down("202612", 1, "10.1.2.3") + "0"}));
  EXPECT_EQ(out[8], "00000001");
  EXPECT_EQ(out[9], "88.80");
  std::vector<std::string> row = PersonFromCard();
  row[8] = "00000001";
  row[17] = "0";
  row[18] = row[19] = row[21] = "0.00";
  row[20] = "88.80";
  row[22] = "30.00";  // the server's carry-over amount
  EXPECT_EQ(Persons(), Rows{row});
}

// The period is current, so only the balance is requested, once per read. Both requests still send
// 00012345 although the first answer was 500.00: the server's balance goes to the caller and the
// row, not back to the card.
TEST_P(CardReadTest, ServerBalanceOnEveryRead) {
  NewCard({{"flags", "10100011"}});
  Server("balance 1001 500.00");
  Connect({{"load", "1"}});
  Outputs out;
  ASSERT_EQ(out.Read(), 1);
  EXPECT_EQ(out[8], "10100011");
  EXPECT_EQ(out[9], "500.00");
  Server("balance 1001 499.50");
  ASSERT_EQ(out.Read(), 1);
  EXPECT_EQ(out[9], "499.50");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"GetNew(1, 15) = 0", Down("202612", 1) + "0",
                                               "GetNew(1, 15) = 0", Down("202612", 1) + "0"}));
  // Same period: the totals are the card's.
  Rows rows = Persons();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][17], "3");
  EXPECT_EQ(rows[0][18], "5.00");
  EXPECT_EQ(rows[0][20], "499.50");
}

// Seven flags are set and only the last is 0, so this fails if the decision ever looks at another
// flag. The 500.00 on the server must not show up.
TEST_P(CardReadTest, LastFlagZeroKeepsTheServerOut) {
  NewCard({{"flags", "11111110"}});
  Server("balance 1001 500.00");
  Connect({{"load", "1"}});
  Outputs out;
  ASSERT_EQ(out.Read(), 1);
  EXPECT_EQ(out[9], "123.45");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"GetNew(1, 15) = 0"}));
}

// The server's 101 is handed through as the result. The reader itself had succeeded, yet no output
// may be filled and no row written.
TEST_P(CardReadTest, LostAccount) {
  NewCard({{"flags", "00000001"}});
  Server("balance 1001 500.00");
  Server("lost 1001");
  Connect({{"load", "1"}});
  Outputs out;
  EXPECT_EQ(out.Read(), 101);
  EXPECT_EQ(messages, (std::vector<std::string>{Cp936("后台此帐户挂失或不存在")}));
  EXPECT_EQ(Context().lastMessage, "");
  EXPECT_TRUE(out.Untouched());
  EXPECT_EQ(Context().cardBxh, "before");
  ASSERT_EQ(commit_hos(1), 1);
  EXPECT_TRUE(Persons().empty());
}

// The server answers the carry-over of a lost account with 101 as well: not a
// failure there, the balance request that follows reports it.
TEST_P(CardReadTest, LostAccountAtTheCarryOver) {
  NewCard({{"period", "202501"}, {"flags", "00000001"}});
  Server("lost 1001");
  Connect({{"load", "1"}});
  Outputs out;
  EXPECT_EQ(out.Read(), 101);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"GetNew(1, 15) = 0", Down("202501", 0) + "101",
                                               Down("202612", 1) + "101"}));
  // Both requests were answered with 101, but the operator gets a single message.
  EXPECT_EQ(messages, (std::vector<std::string>{Cp936("后台此帐户挂失或不存在")}));
  EXPECT_TRUE(out.Untouched());
  ASSERT_EQ(commit_hos(1), 1);
  EXPECT_TRUE(Persons().empty());
}

// With com 0 the read returns a fixed number of eighteen ones in the first output and in cardBxh,
// leaving the other nine buffers alone.
TEST_P(CardReadTest, NoReaderGivesTheDummyPersonAndTouchesNothing) {
  NewCard();
  // Any read of these would fail the call.
  desk().Exec("drop table tbl_ick");
  desk().Exec("drop table tbl_hmd");
  desk().Exec("drop table tbl_brxx");
  Connect({{"com", "0"}});
  // Ends the transaction that connecting opened; with SQLite its lock would block the delete that
  // follows.
  ASSERT_EQ(commit_hos(1), 1);
  desk().Exec("delete from tbl_ndcs");
  Outputs out;
  ASSERT_EQ(out.Read(), 1) << (messages.empty() ? "" : messages.back());
  EXPECT_EQ(out[0], "111111111111111111");
  EXPECT_TRUE(out.Untouched(1));
  EXPECT_EQ(Context().cardBxh, "111111111111111111");
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(TraceLines().empty());
}

// Without a reader the read sends the hospital code's query alone: nothing
// of the layout or the annual row is read, or held locked in the open
// transaction, also where the reads would go together.
TEST_P(CardReadTest, NoReaderReadsOnlyTheHospitalCode) {
  NewCard();
  Connect({{"com", "0"}});
  testenv::SentRecorder sent;
  Outputs out;
  ASSERT_EQ(out.Read(), 1);
  ASSERT_FALSE(sent.texts().empty());
  for (const std::string &sql : sent.texts()) EXPECT_EQ(sql, "select yydm from tbl_xt");
}

// The hospital code is looked up before the dummy person is handed out, so a missing code gives
// -400 even without a reader.
TEST_P(CardReadTest, NoReaderStillNeedsTheHospitalCode) {
  desk().Exec("delete from tbl_xt");
  Connect({{"com", "0"}});
  Outputs out;
  EXPECT_EQ(out.Read(), -400);
  EXPECT_EQ(messages, (std::vector<std::string>{Cp936("找不到医院代码!")}));
  EXPECT_EQ(Context().lastMessage, "");
  EXPECT_TRUE(out.Untouched());
  EXPECT_EQ(Context().cardBxh, "before");
}

// Refusals and failures: the result, the message, and nothing else changed.
struct Refusal {
  // Labels the case in failure output and is also compared at the end of the loop, where one case
  // is excepted by this exact text.
  const char *name;
  std::map<std::string, std::string> card;           // fields of the card
  std::map<std::string, std::string> ini;
  std::function<void(CardReadTest &)> before;         // fixture rows, before connecting
  std::function<void(CardReadTest &)> after;          // after connecting and a commit
  // Value for MEDSETTLE_COMM_FAULTS, such as "Down=-3", which makes the named call return that
  // result; nullptr sets no fault.
  const char *faults;
  int32_t rc;
  const char *message;  // UTF-8; nullptr: no message; "" any text (a driver's)
  // True if the message must also be left in lastMessage; otherwise lastMessage has to be empty.
  bool stored;
  // The complete trace in order, so an extra call to the reader fails the case too.
  std::vector<std::string> calls;
};

TEST_P(CardReadTest, RefusalsChangeNothing) {
  auto exec = [](const char *sql) { return [sql](CardReadTest &t) { t.desk().Exec(sql); }; };
  auto none = [](CardReadTest &) {};
  const std::string getNew = "GetNew(1, 15) = 0";
  // Kept in a named string because the case holds only a pointer from c_str(), which must stay
  // valid through the loop. 2026121 is the period 202612 followed by the value 1.
  const std::string wrongCode = "年度结转参数校验错误!in=2026121,dac=00000000";
  const std::vector<Refusal> cases = {
      {"no hospital code", {}, {}, exec("delete from tbl_xt"), none, nullptr, -400,
       "找不到医院代码!", false, {}},
      {"no card layout", {}, {}, exec("delete from tbl_ick"), none, nullptr, -400,
       "找不到IC卡的配置信息", false, {getNew}},
      {"blacklisted", {}, {},
       exec("insert into tbl_hmd values ('1001', '2026-01-01 00:00:00', '01', 'x')"), none, nullptr,
       -500, "黑名单卡!kh=1001,bxh=330100001", true, {getNew}},
      {"no annual row", {}, {}, none, exec("delete from tbl_ndcs"), nullptr, -400,
       "找不到年度结转参数!", false, {getNew}},
      {"annual code wrong", {}, {}, exec("update tbl_ndcs set dac = '00000000'"), none, nullptr,
       -300, wrongCode.c_str(), true, {getNew}},
      {"GetNew fails", {}, {}, none, none, "GetNew=-1", -1, nullptr, false,
       {"GetNew(1, 15) = -1"}},
      {"EraseInfo fails", {{"period", "202501"}}, {}, none, none, "EraseInfo=-2", -2, nullptr,
       false, {getNew, "EraseInfo(1, \"1001" "202612" "00000000\", 15) = -2"}},
      {"carry-over Down fails", {{"period", "202501"}, {"flags", "00000001"}}, {{"load", "1"}},
       none, none, "Down=-3", -3, nullptr, false, {getNew, Down("202501", 0) + "-3"}},
      {"balance Down fails", {{"flags", "00000001"}}, {{"load", "1"}}, none, none, "Down=-3", -3,
       nullptr, false, {getNew, Down("202612", 1) + "-3"}},
      {"database error in the blacklist", {}, {}, exec("drop table tbl_hmd"), none, nullptr, -200,
       "", false, {getNew}},
      {"database error in the person row", {}, {}, exec("drop table tbl_brxx"), none, nullptr,
       -200, "", false, {getNew}},
  };
  for (const Refusal &k : cases) {
    SCOPED_TRACE(k.name);
    // The framework sets up once per test, not per case, so each case discards the previous
    // counter and builds a fresh one. SetUp() does not empty messages; Connect() does.
    TearDown();
    SetUp();
    NewCard(k.card);
    k.before(*this);
    Connect(k.ini);
    ASSERT_EQ(commit_hos(1), 1);
    k.after(*this);
    // Set only after connecting and committing, so that the fault hits the read and not the
    // preparation.
    if (k.faults) setenv("MEDSETTLE_COMM_FAULTS", k.faults, 1);
    const std::string cardBefore = desk().ReadFile("card.dat");

    Outputs out;
    EXPECT_EQ(out.Read(), k.rc);
    if (k.message == nullptr) {
      EXPECT_TRUE(messages.empty());
    } else {
      ASSERT_EQ(messages.size(), 1u);
      if (*k.message) {
        EXPECT_EQ(messages[0], Cp936(k.message));
      }
      EXPECT_FALSE(messages[0].empty());
    }
    EXPECT_EQ(Context().lastMessage, k.stored ? messages.at(0) : "");
    EXPECT_EQ(Calls(), k.calls);
    EXPECT_TRUE(out.Untouched());
    EXPECT_EQ(Context().cardBxh, "before");
    // Compares the whole card file, which shows that a failed EraseInfo or Down left the card as
    // it was.
    EXPECT_EQ(desk().ReadFile("card.dat"), cardBefore);
    unsetenv("MEDSETTLE_COMM_FAULTS");
    // Nothing is pending either: a commit now must not bring a row in.
    ASSERT_EQ(commit_hos(1), 1);
    // That case dropped tbl_brxx, so there is no table to query.
    if (k.name != std::string("database error in the person row")) {
      EXPECT_TRUE(Persons().empty());
    }
  }
}

TEST_P(CardReadTest, AnnualCodeCoversPeriodAndValue) {
  NewCard();
  // The code is made over period and value joined: 202612 and 27 give 20261227. Changing csz
  // without a new dac is what the second half refuses.
  desk().Exec("update tbl_ndcs set csz = '27', dac = ?", {Param::Text(Signed("20261227"))});
  Connect();
  Outputs out;
  EXPECT_EQ(out.Read(), 1) << (messages.empty() ? "" : messages.back());

  // The code of the old value no longer fits the row.
  ASSERT_EQ(commit_hos(1), 1);
  desk().Exec("update tbl_ndcs set dac = ?", {Param::Text(Signed("2026121"))});
  EXPECT_EQ(out.Read(), -300);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], Cp936("年度结转参数校验错误!in=20261227,dac=") + Signed("2026121"));
}

// The same kind of mismatch gives -300 in the refusals above; with dac 0 the stored code is not
// held against the row.
TEST_P(CardReadTest, CodeSwitchedOffAcceptsAnyAnnualCode) {
  NewCard();
  desk().Exec("update tbl_ndcs set dac = 'WRONG'");
  Connect({{"dac", "0"}});
  Outputs out;
  EXPECT_EQ(out.Read(), 1);
  EXPECT_TRUE(messages.empty());
}

// The entry differs from the blacklisted case above only in its third column: '10' lets this read
// through, '01' stops it with -500.
TEST_P(CardReadTest, ArrearsEntryDoesNotBlockAnOutpatientRead) {
  NewCard();
  desk().Exec("insert into tbl_hmd values ('1001', '2026-01-01 00:00:00', '10', 'x')");
  Connect();
  Outputs out;
  EXPECT_EQ(out.Read(), 1);
  EXPECT_TRUE(messages.empty());
}

TEST_P(CardReadTest, ShortLayoutLeavesTheMissingFieldsEmpty) {
  NewCard();
  // Leaves fields 0 to 4: name, insurance number, sex, birth and ethnicity. Flags, period,
  // organisation and amounts are then missing; text comes out empty, counts 0 and amounts 0.00.
  desk().Exec("delete from tbl_ick where xh > 5");
  Connect();
  Outputs out;
  ASSERT_EQ(out.Read(), 1) << (messages.empty() ? "" : messages.back());
  const std::vector<std::string> expected = {kBxh, Cp936("王小明"), "", "", "1", "19800101",
                                             "",   "",              "", "0.00"};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], expected[i]) << "output " << i + 1;
  // No period on the card: it is carried over to the annual one.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "GetNew(1, 15) = 0",
                         "EraseInfo(1, \"1001" "202612" "00000000\", 15) = 0"}));
  EXPECT_EQ(Persons(), (Rows{{kKh, kBxh, Cp936("王小明"), "", "", "1", "19800101", "01", "", "", "",
                              "", "", "", "", "", "0", "0", "0.00", "0.00", "0.00", "0.00",
                              "0.00"}}));
}

TEST_P(CardReadTest, NameKeepsItsFirstFourDoubleByteCharacters) {
  NewCard();
  // A wider name field after the demo fields.
  const std::string five = Cp936("欧阳长孙明");
  std::string hex;
  for (unsigned char c : five) hex += medsettle::Format("%02X", c);
  EditCard([&](comm::Card &card) { card.data += hex; });
  // Points the name at the appended text: offset 210, where the demo data ends, and 20 hex digits
  // for five characters of two bytes each. The read keeps eight of those ten bytes.
  desk().Exec("update tbl_ick set qswz = '210', cd = '20' where xh = 1");
  Connect();
  Outputs out;
  ASSERT_EQ(out.Read(), 1) << (messages.empty() ? "" : messages.back());
  EXPECT_EQ(out[1], Cp936("欧阳长孙"));
  EXPECT_EQ(desk().Scalar("select xm from tbl_brxx"), Cp936("欧阳长孙"));
}

TEST_P(CardReadTest, ExportWithoutConnectionDoesNothing) {
  NewCard();
  // Connect() normally clears the trace; this test never connects, so it does so itself.
  counter->ClearTrace();
  Outputs out;
  EXPECT_EQ(out.Read(), -1);
  ASSERT_EQ(messages.size(), 1u);
  // Unlike the refusals that only show their message, this one is also kept in lastMessage.
  EXPECT_EQ(Context().lastMessage, messages[0]);
  EXPECT_TRUE(out.Untouched());
  EXPECT_TRUE(TraceLines().empty());
  EXPECT_EQ(Context().cardBxh, "before");
}

TEST_P(CardReadTest, ScratchReadForTheOtherExports) {
  NewCard({{"balance", "7.00"}});
  Connect();
  medsettle::CardReadQueries reads(Context().database, nullptr);
  EXPECT_EQ(medsettle::Deliver(medsettle::IcReadScratch(reads, nullptr)), 1);
  EXPECT_EQ(Context().cardBxh, kBxh);
  EXPECT_EQ(desk().Scalar("select grzhje from tbl_brxx"), "7.00");
}

// A card write reads the card back expecting the card of its intent: the
// blacklist and the person's row are looked up with the first reads, but
// only what the reader's card gives counts: another card in the reader, or
// another person's row, is looked up after the card as in a plain read.
TEST_P(CardReadTest, ReadBackOfAnExpectedCardCountsOnlyTheCardInTheReader) {
  struct Case {
    const char *name;
    medsettle::ExpectedCard expected;
    const char *blacklisted;  // the card number with a blacklist entry, or nullptr
    int rc;
  } cases[] = {
      {"the expected card", {kKh, kBxh, "ORG01"}, nullptr, 1},
      {"the expected card, blacklisted", {kKh, kBxh, "ORG01"}, kKh, -500},
      {"another card expected, blacklisted", {"2002", kBxh, "ORG01"}, "2002", 1},
      {"another card expected, the reader's card blacklisted", {"2002", kBxh, "ORG01"}, kKh, -500},
      {"another person expected", {kKh, "330100009", "ORG01"}, nullptr, 1},
      {"another organisation expected", {kKh, kBxh, "ORG00"}, nullptr, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NewCard();
    desk().Exec("delete from tbl_brxx");
    desk().Exec("delete from tbl_hmd");
    // The person's row of another organisation and another person's: the
    // card's own is a new row.
    for (const auto &[bxh, jgbm] : {std::pair{kBxh, "ORG00"}, std::pair{"330100009", "ORG01"}})
      desk().Exec(std::string("insert into tbl_brxx (") + kPersonColumns +
                      ") values ('0999', ?, 'OLD', 'OLDID', ?, '2', '19700101', '02', "
                      "'11111111', 'OLDCO', 'tel', '310000', 'street', 'home', '21', '199001', 7, 9, "
                      "99.00, 88.00, 77.00, 66.00, 55.00)",
                  {Param::Text(bxh), Param::Text(jgbm)});
    if (c.blacklisted) desk().Exec("insert into tbl_hmd (grzh, lb) values (?, '01')", {Param::Text(c.blacklisted)});
    Connect();
    medsettle::CardReadQueries reads(Context().database, &c.expected);
    messages.clear();
    EXPECT_EQ(medsettle::Deliver(medsettle::IcReadScratch(reads, nullptr)), c.rc);
    EXPECT_EQ(desk().Scalar("select count(*) from tbl_brxx where bxh = ? and jgbm = 'ORG01'", {Param::Text(kBxh)}),
              c.rc == 1 ? "1" : "0");
    EXPECT_EQ(desk().Scalar("select count(*) from tbl_brxx where kh = '0999'"), "2");
    disconnect_server();
  }
}

// ic_read commits: the caller's pending work goes with the person's row.
TEST_P(CardReadTest, CommitsWhatThePatientLeftPending) {
  NewCard();
  Connect();
  // Runs on the library's own connection, so the row belongs to its open transaction. Through
  // desk() it would be separate work and prove nothing about the commit.
  medsettle::ExecuteStatement(Context().database,
                              "insert into tbl_xt values ('PENDING')");
  Outputs out;
  ASSERT_EQ(out.Read(), 1);
  disconnect_server();  // a rollback now has nothing left to undo
  EXPECT_EQ(desk().Scalar("select count(*) from tbl_xt where yydm = 'PENDING'"), "1");
}

// Runs each test above once per available backend; GetParam() in SetUp() receives the backend.
INSTANTIATE_TEST_SUITE_P(Backends, CardReadTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
}  // namespace cardtest
