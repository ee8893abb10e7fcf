// The row modules of tbl_brxx, tbl_jzxx and tbl_jzicxx: each query's result
// columns as its module lists them, and each row decoded from the insurer's
// schema on both backends, a position-only column named as a site names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "desk.h"
#include "frame/errors.h"
#include "frame/exchange_row.h"
#include "frame/person_row.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "frame/visit_row.h"
#include "settle/card_exchange.h"

using namespace medsettle;
using testenv::Backend;
using testenv::Desk;

namespace {

// Each table's columns in the order of its enumeration (for tbl_jzxx the
// table's own, which a select of all columns follows).
const char *const kPersonNames[] = {"kh",   "bxh",  "xm",   "sfzh", "jgbm", "xb",       "csny",   "mz",
                                    "cbxz", "dwmc", "dwdh", "dwyb", "jtdz", "jtdh",     "ryxz",   "cbsj",
                                    "cbny", "zycs", "fpje", "tcljzfje", "grzhje", "tsbzljje", "gwyljje"};
const char *const kVisitNames[] = {"jzbj", "jzh",  "tybz", "jzrq1", "jzrq2", "jgbm", "scbm", "ks",  "ch",
                                   "tsbzdm", "zfje", "xjje", "kfje", "tcje", "jzje", "gwybz", "dbjz", "je3",
                                   "je4",  "je5",  "scrq", "bz",   "fysl", "czy",  "bbrq", "clbj", "dac"};
const char *const kExchangeNames[] = {"id",      "bj",      "jzbj",     "jzh",     "tybz",    "scbm",
                                      "dwdm",    "dwxzdm",  "ryxz",     "rybj",    "qfbz",    "szjfnx",
                                      "qzycs",   "qfpljje", "qtcljje",  "qgwyljje", "qtsbzlj", "zzycs",
                                      "zfpljje", "ztcljje", "zgwyljje", "ztsbzlj", "hzycs",   "hfpljje",
                                      "htcljje", "hgwyljje", "htsbzlj", "dac"};

template <typename Column, size_t N>
std::vector<std::string> Names(std::span<const Column> columns, const char *const (&names)[N]) {
  std::vector<std::string> out;
  for (Column c : columns) out.push_back(static_cast<size_t>(c) < N ? names[static_cast<size_t>(c)] : "?");
  return out;
}

// The columns a select names, lower case, without a table's alias; an
// aggregate of one column by that column; "*" by the table's order.
std::vector<std::string> Selected(const std::string &sql, const std::vector<std::string> &all) {
  const std::string lower = ToLowerAscii(sql);
  const size_t from = lower.find(" from ");
  std::string list = lower.substr(7, from - 7);
  if (list == "*") return all;
  std::vector<std::string> out;
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(", ", at);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(at, end - at);
    if (const size_t open = name.find('('); open != std::string::npos) name = name.substr(open + 1, name.size() - open - 2);
    if (const size_t dot = name.find('.'); dot != std::string::npos) name = name.substr(dot + 1);
    out.push_back(name);
    at = end + 2;
  }
  return out;
}

struct ListCase {
  const char *name;
  std::string sql;
  std::vector<std::string> columns;  // as the module lists them
  std::vector<std::string> table;    // the table's columns in order
};

std::vector<std::string> All(std::span<const char *const> names) { return {names.begin(), names.end()}; }

TEST(TableRowsTest, EachQueryNamesTheColumnsItsListDecodes) {
  const std::vector<std::string> person = All(kPersonNames), visit = All(kVisitNames),
                                  exchange = All(kExchangeNames);
  const ListCase cases[] = {
      {"person", PersonQuery("b").sql, Names<PersonColumn>(kPersonColumns, kPersonNames), person},
      {"person read back", PersonTotalsQuery("b").sql, Names<PersonColumn>(kReadBackTotalsColumns, kPersonNames), person},
      {"visit row", VisitRowQuery("h", "10").sql, Names<VisitColumn>(kVisitTableColumns, kVisitNames), visit},
      {"visit items outpatient", VisitItemCountQuery("10", "h").sql,
       Names<VisitColumn>(kVisitItemCountColumns, kVisitNames), visit},
      {"visit items inpatient", VisitItemCountQuery("20", "h").sql,
       Names<VisitColumn>(kVisitItemCountColumns, kVisitNames), visit},
      {"reversal", ReversalOfCardAmountQuery("b", "h", 1).sql,
       Names<VisitColumn>(kReversalOfCardAmountColumns, kVisitNames), visit},
      {"settled", SettledOfCardAmountQuery("b", "h", 1).sql,
       Names<VisitColumn>(kSettledOfCardAmountColumns, kVisitNames), visit},
      {"visit codes", kVisitCodesSql, Names<VisitColumn>(kVisitCodesColumns, kVisitNames), visit},
      {"newest pending", NewestPendingExchangeQuery("b", "h", "10").sql,
       Names<ExchangeColumn>(kNewestPendingExchangeColumns, kExchangeNames), exchange},
      {"read back", ExchangeReadBackQuery(1).sql, Names<ExchangeColumn>(kExchangeReadBackColumns, kExchangeNames),
       exchange},
      {"refund rows", RefundExchangesQuery("b", "h").sql,
       Names<ExchangeColumn>(kRefundExchangesColumns, kExchangeNames), exchange},
      {"pending refund", PendingRefundExchangeQuery("b", "h").sql,
       Names<ExchangeColumn>(kPendingRefundExchangeColumns, kExchangeNames), exchange},
  };
  for (const ListCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Selected(c.sql, c.table), c.columns) << c.sql;
    // A position-only column is never named: only a select of all columns
    // reaches it.
    if (c.sql.find('*') == std::string::npos) {
      EXPECT_EQ(ToLowerAscii(c.sql).find("clbj"), std::string::npos) << c.sql;
    }
  }
  // The code's columns of a whole row are each at the table's place.
  for (size_t i = 0; i < std::size(kVisitCodeOfWholeRow); ++i)
    if (kVisitCodeOfWholeRow[i] != VisitColumn::other) {
      EXPECT_EQ(kVisitCodeOfWholeRow[i], kVisitTableColumns[i]) << i;
    }
  // After the flag and the code, the columns the code covers, in the code
  // input's order.
  EXPECT_EQ(Names<VisitColumn>(VisitColumns(kVisitCodesColumns).subspan(2), kVisitNames),
            Selected(std::string("select ") + kVisitCodeColumns + " from tbl_jzxx", visit));
}

class TableRowsDbTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { desk = std::make_unique<Desk>(GetParam()); }
  // After the rows are seeded (SQLite: the open transaction would hold the
  // seeding off).
  void Connect() { db.Open("DSN=" + desk->dsn() + ";UID=" + desk->uid() + ";PWD=" + testenv::kPgPassword, 15); }
  void TearDown() override {
    db.Close();
    desk.reset();
  }
  std::unique_ptr<Desk> desk;
  Database db;
};

// A visit row as another system stores it, its position-only column named
// as a site names it: read whole, every column lands in its field.
TEST_P(TableRowsDbTest, AVisitRowReadWholeByPlace) {
  desk->Exec("alter table tbl_jzxx rename column clbj to bj2");
  desk->Exec(
      "insert into tbl_jzxx values ('20', 'Z1', '0', '2026-01-02 08:00:00', '2026-01-03 09:30:00', 'J1', 'B1', "
      "'K1', 'C1', '9999', 1.10, 2.20, 3.30, 4.40, 5.50, 6.60, 7.70, 8.80, 9.90, 10.05, '2026-01-04', 'bz', 7, "
      "'op', 'bb', 'Y', '12345678')");
  Connect();
  const Query q = VisitRowQuery("Z1", "20");
  CRecordsetEx rs(db);
  rs.OpenSql(q.sql, q.values);
  ASSERT_FALSE(rs.IsEOF());
  const VisitRow v = DecodeVisit(rs, kVisitTableColumns);
  EXPECT_EQ(v.jzbj + v.jzh + v.tybz + v.jgbm + v.scbm + v.ks + v.ch + v.tsbzdm, "20Z10J1B1K1C19999");
  EXPECT_EQ(v.jzrq2.substr(0, 19), "2026-01-03 09:30:00");
  const Fen amounts[] = {v.zfje, v.xjje, v.kfje, v.tcje, v.jzje, v.gwybz, v.dbjz, v.je3, v.je4, v.je5};
  EXPECT_EQ(std::vector<Fen>(std::begin(amounts), std::end(amounts)),
            (std::vector<Fen>{110, 220, 330, 440, 550, 660, 770, 880, 990, 1005}));
  EXPECT_EQ(v.kfjeText, "3.30");
  EXPECT_EQ(v.bz + v.czy + v.bbrq + v.clbj + v.dac, "bzopbbY12345678");
  EXPECT_EQ(v.fysl, 7);
  // The code's columns, taken by their place, join as those of a select
  // that names them.
  CRecordsetEx named(db);
  named.OpenSql(std::string("select ") + kVisitCodeColumns + " from tbl_jzxx where jzh = 'Z1'");
  EXPECT_EQ(v.code.Input(), JoinColumnTexts(named, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // And so do they where only they are read of the whole row.
  CRecordsetEx signing(db);
  signing.OpenSql(q.sql, q.values);
  EXPECT_EQ(DecodeVisit(signing, kVisitCodeOfWholeRow).code.Input(), v.code.Input());
}

// The person's row: the card number as stored (its blanks kept) beside the
// trimmed one, the totals in fen.
TEST_P(TableRowsDbTest, APersonRowKeepsTheStoredCardNumber) {
  desk->Exec(
      "insert into tbl_brxx (kh, bxh, jgbm, ryxz, cbxz, cbsj, cbny, zycs, fpje, tcljzfje, grzhje, tsbzljje, "
      "gwyljje) values ('K9 ', 'B9', 'J9', '21', '00001001', '200301', 30, 2, 100.01, 20.02, 30.03, 40.04, 50.05)");
  Connect();
  const Query q = PersonQuery("B9");
  CRecordsetEx rs(db);
  rs.OpenSql(q.sql, q.values);
  ASSERT_FALSE(rs.IsEOF());
  const PersonRow p = DecodePerson(rs, kPersonColumns);
  EXPECT_EQ(p.khStored, "K9 ");
  EXPECT_EQ(p.kh, "K9");
  EXPECT_EQ(p.ryxz + "/" + p.cbxz + "/" + p.cbsj, "21/00001001/200301");
  EXPECT_EQ(p.cbny, 30);
  EXPECT_EQ(p.zycs, 2);
  EXPECT_EQ(p.grzhje, 3003);
  EXPECT_EQ(p.Totals(), (CardTotals{10001, 2002, 5005, 4004}));
  rs.Close();
  const Query totals = PersonTotalsQuery("B9");
  rs.OpenSql(totals.sql, totals.values);
  const PersonRow back = DecodePerson(rs, kReadBackTotalsColumns);
  EXPECT_EQ(back.Totals(), p.Totals());
  EXPECT_EQ(back.zycs, 2);
  // No person row: a database error, never totals of 0.
  rs.Close();
  const Query none = PersonTotalsQuery("B0");
  rs.OpenSql(none.sql, none.values);
  EXPECT_THROW(DecodePerson(rs, kReadBackTotalsColumns), DbError);
}

// An exchange row through its insert, the card write's read of it, its
// read-back write and the read of that: Z and H as written.
TEST_P(TableRowsDbTest, AnExchangeRowReadsAsItWasWritten) {
  Connect();
  ExchangeRow x;
  x.jzbj = "20";
  x.jzh = "Z2";
  x.tybz = "0";
  x.scbm = "B2";
  x.qfbz = 120050;
  x.zzycs = 3;
  x.q = {100, 200, 300, 400};
  x.z = {1099, 2001, 3000, 4007};
  InsertCardExchange(db, x);
  const Query newest = NewestPendingExchangeQuery("B2", "Z2", "20");
  CRecordsetEx rs(db);
  rs.OpenSql(newest.sql, newest.values);
  ASSERT_FALSE(rs.IsEOF());
  const ExchangeRow pending = DecodeExchange(rs, kNewestPendingExchangeColumns);
  rs.Close();
  EXPECT_GT(pending.id, 0);
  EXPECT_EQ(pending.zzycs, 3);
  EXPECT_EQ(pending.z, x.z);
  PersonRow readBack;
  readBack.zycs = 4;
  readBack.fpje = 5001;
  readBack.tcljzfje = 6002;
  readBack.gwyljje = 7003;
  readBack.tsbzljje = 8004;
  WriteReadBack(db, kCloseWithReadBackSql, pending.id, readBack);
  const Query closed = ExchangeReadBackQuery(pending.id);
  rs.OpenSql(closed.sql, closed.values);
  ASSERT_FALSE(rs.IsEOF());
  const ExchangeRow written = DecodeExchange(rs, kExchangeReadBackColumns);
  EXPECT_EQ(written.bj, "Y");
  EXPECT_EQ(written.hzycs, 4);
  EXPECT_EQ(written.h, readBack.Totals());
}

INSTANTIATE_TEST_SUITE_P(Backends, TableRowsDbTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
