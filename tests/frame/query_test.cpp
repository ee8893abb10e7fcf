// The query layer on both backends: texts, types, long and binary values,
// joined codes, errors.
#include <gtest/gtest.h>

#include <functional>

#include <memory>

#include "desk.h"
#include "frame/odbc.h"
#include "frame/errors.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "frame/transaction.h"
#include "seam.h"

using medsettle::CRecordsetEx;
using medsettle::DbError;
using medsettle::Param;
using testenv::Backend;
using testenv::Desk;

namespace {

// Runs each test once per backend on a fresh table q. Rows are written through the desk and read
// through db, a connection of the test's own to the same database, so what is checked is what the
// query layer reads back, not what it wrote itself.
class QueryTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    desk = std::make_unique<Desk>(GetParam(), /*withSchema=*/false);
    bool pg = GetParam() == Backend::PostgreSQL;
    // Only the binary column needs a type name per backend; the two numeric columns have different
    // scales, 2 and 4, so that a fixed number of decimals would be noticed.
    desk->Exec(std::string("create table q (id integer, amt numeric(12,2), c char(6), v varchar(40), "
                           "t text, b ") +
               (pg ? "bytea" : "varbinary(10)") + ", d double precision, r numeric(7,4))");
    db.Open("DSN=" + desk->dsn() + ";UID=" + desk->uid() + ";PWD=" + testenv::kPgPassword, 15);
  }
  void TearDown() override {
    // The connection is closed before the desk that stands for its database goes.
    db.Close();
    desk.reset();
  }
  // Opens `sql` and returns column `col` of the first row as ColumnText does.
  std::string First(const std::string &sql, int col = 0, const medsettle::Params &p = {}) {
    // The recordset is local, so the value is returned as a string of its own. An empty result
    // records a failure and gives "<eof>", because reading a column without a current row throws.
    CRecordsetEx rs(db);
    rs.OpenSql(sql, p);
    EXPECT_FALSE(rs.IsEOF()) << sql;
    return rs.IsEOF() ? "<eof>" : medsettle::ColumnText(rs, col);
  }
  // Writes a binary literal in the backend's own syntax: 01AB becomes '\x01AB'::bytea on
  // PostgreSQL and x'01AB' on SQLite.
  std::string Binary(const std::string &hex) {
    return GetParam() == Backend::PostgreSQL ? "'\\x" + hex + "'::bytea" : "x'" + hex + "'";
  }

  std::unique_ptr<Desk> desk;
  medsettle::Database db;
};

TEST_P(QueryTest, NullsPaddingAndEmptySums) {
  // The value fills all six characters of c, so both backends hold the same trailing blanks and
  // the trimming seen below is done on reading.
  desk->Exec("insert into q (id, c) values (1, '  ab  ')");
  EXPECT_EQ(First("select v from q"), "");
  EXPECT_EQ(First("select c from q"), "  ab");  // trailing white space goes, leading stays
  {
    CRecordsetEx rs(db);
    rs.OpenSql("select amt, id from q");
    EXPECT_EQ(medsettle::JoinColumnTexts(rs, {0, 1}), "01");  // a NULL amount joins as 0
  }
  // A sum over no rows is still one row holding NULL, so First finds a row and reads "" instead of
  // reporting the end.
  EXPECT_EQ(First("select sum(amt) from q where id = 99"), "");
  CRecordsetEx rs(db);
  rs.OpenSql("select id from q where id = 99");
  EXPECT_TRUE(rs.IsEOF());
}

TEST_P(QueryTest, AmountsKeepTheirDeclaredScaleOnBothBackends) {
  // Both values are given with fewer decimals than declared; the missing zeros must come from the
  // column's declaration, since SQLite does not store a scale with the value.
  desk->Exec("insert into q (id, amt, r) values (1, 5.6, 0.15)");
  EXPECT_EQ(First("select amt from q"), "5.60");
  EXPECT_EQ(First("select r from q"), "0.1500");
  CRecordsetEx rs(db);
  rs.OpenSql("select amt, id, r from q");
  // The amount joins as a whole number of ten-thousandths, without a point: 5.60 gives 56000, and
  // the id 1 follows it.
  EXPECT_EQ(medsettle::JoinColumnTexts(rs, {0, 1}), "560001");
  EXPECT_EQ(rs.column(0).sqlType, SQL_NUMERIC);
  EXPECT_EQ(rs.column(0).scale, 2);
}

TEST_P(QueryTest, JoinScalesNumericColumns) {
  struct Case {
    const char *amt;
    const char *id;
    // Traced for the cases below: -3.25 gives -32500 and then 7; 12.34 gives 123400 and then 0;
    // 0.5 gives 5000 and then 12.
    const char *joined;
  } cases[] = {{"-3.25", "7", "-325007"}, {"12.34", "0", "1234000"}, {"0.5", "12", "500012"}};
  for (const Case &c : cases) {
    // The table lasts through the loop, and only the first row is joined, so the previous case's
    // row has to go.
    desk->Exec("delete from q");
    desk->Exec("insert into q (id, amt) values (?, ?)", {Param::Int(std::atoi(c.id)), Param::Text(c.amt)});
    CRecordsetEx rs(db);
    rs.OpenSql("select amt, id from q");
    EXPECT_EQ(medsettle::JoinColumnTexts(rs, {0, 1}), c.joined) << c.amt;
  }
}

TEST_P(QueryTest, LongTextReadsWhole) {
  std::string big(5000, 'x');
  // Distinct characters at both ends show whether the head or the tail was lost or moved, which a
  // run of x would not.
  big[0] = 'a';
  big[4999] = 'z';
  desk->Exec("insert into q (id, t) values (1, ?)", {Param::Text(big)});
  EXPECT_EQ(First("select t from q"), big);
  desk->Exec("update q set t = ''");
  EXPECT_EQ(First("select t from q"), "");
}

// A text's columns are described by the driver once a connection where
// they cannot change with the rows, and read as a fresh description reads
// them where they can: the SQLite driver guesses an expression's type from
// the first row (VARCHAR while there is none), which joins otherwise.
TEST_P(QueryTest, DescriptionsKeptForATextReadAsTheDriversOwn) {
  const std::string listed = "select id, amt, v from q where id = ?";
  desk->Exec("insert into q (id, amt, v) values (1, 5.6, 'one')");
  First(listed, 0, {Param::Int(1)});
  const auto before = db.counters().descriptions;
  CRecordsetEx rs(db);
  rs.OpenSql(listed, {Param::Int(1)});
  EXPECT_EQ(medsettle::JoinColumnTexts(rs, {0, 1, 2}), "156000one");
  EXPECT_EQ(db.counters().descriptions - before, 0u) << "a table's columns described again";
  rs.Close();

  const std::string expression = "select max(amt), count(*) from q where id = ?";
  for (int id : {99, 1}) {  // no row first: a NULL maximum
    medsettle::Database fresh;
    fresh.Open("DSN=" + desk->dsn() + ";UID=" + desk->uid() + ";PWD=" + testenv::kPgPassword, 15);
    CRecordsetEx kept(db), driver(fresh);
    kept.OpenSql(expression, {Param::Int(id)});
    driver.OpenSql(expression, {Param::Int(id)});
    EXPECT_EQ(medsettle::JoinColumnTexts(kept, {0, 1}), medsettle::JoinColumnTexts(driver, {0, 1})) << id;
    EXPECT_EQ(kept.column(0).sqlType, driver.column(0).sqlType) << id;
  }

  // A column widened while the connection lasts reads whole all the same.
  if (GetParam() != Backend::PostgreSQL) return;
  const std::string wide(70, 'w');
  desk->Exec("alter table q alter column v type varchar(80)");
  desk->Exec("update q set v = ? where id = 1", {Param::Text(wide)});
  EXPECT_EQ(First(listed, 2, {Param::Int(1)}), wide);
}

TEST_P(QueryTest, BinaryReadsAsHexWith0x) {
  desk->Exec("insert into q (id, b) values (1, " + Binary("01AB") + ")");
  // An empty value reads as "", without the 0x, and so looks the same as NULL in the text.
  desk->Exec("insert into q (id, b) values (2, " + Binary("") + ")");
  EXPECT_EQ(First("select b from q where id = 1"), "0x01AB");
  EXPECT_EQ(First("select b from q where id = 2"), "");
}

TEST_P(QueryTest, ColumnsByName) {
  desk->Exec("insert into q (id, v) values (7, 'seven')");
  CRecordsetEx rs(db);
  rs.OpenSql("select * from q");
  EXPECT_EQ(medsettle::ColumnText(rs, "V"), "seven");
  EXPECT_EQ(medsettle::ColumnText(rs, "id"), "7");
}

// A column the result lacks and a read at the end of data are database
// errors like the driver's (not faults of the library): code 1026, a text
// in the operator's language, and the statement they came from with its
// values in their places.
TEST_P(QueryTest, MissingColumnAndEndOfDataAre1026WithTheirStatement) {
  struct Case {
    const char *name;
    std::function<void(CRecordsetEx &)> read;
    const char *text;
  } cases[] = {
      {"number outside", [](CRecordsetEx &rs) { medsettle::ColumnText(rs, 9); }, "查询结果中没有第10列(共8列)"},
      {"name not there", [](CRecordsetEx &rs) { medsettle::ColumnText(rs, "nope"); }, "查询结果中没有nope列"},
      {"end of data",
       [](CRecordsetEx &rs) {
         rs.MoveNext();
         medsettle::ColumnText(rs, 0);
       },
       "查询结果中没有数据行,读不到第1列"},
  };
  desk->Exec("insert into q (id, v) values (7, 'seven')");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CRecordsetEx rs(db);
    rs.OpenSql("select * from q where id = ?", {Param::Int(7)});
    try {
      c.read(rs);
      ADD_FAILURE() << "no error";
    } catch (const medsettle::ProgrammingError &) {
      ADD_FAILURE() << "a fault of the library";
    } catch (const DbError &e) {
      EXPECT_EQ(e.errorCode(), medsettle::kColumnNotFound);
      EXPECT_EQ(e.message(), medsettle::Utf8ToCp936(c.text));
      EXPECT_EQ(e.statement(), "select * from q where id = 7");
    }
  }
}

TEST_P(QueryTest, BoundValuesAreNeverSql) {
  // Pasted into the statement, the quote would end the literal and the rest would run as SQL;
  // bound, it is stored and read back as it stands.
  std::string evil = "x'); drop table q; --";
  std::string gbk = medsettle::Utf8ToCp936("张三\\丰");  // 0x5C trail byte territory
  desk->Exec("insert into q (id, v) values (1, ?)", {Param::Text(evil)});
  desk->Exec("insert into q (id, v) values (2, ?)", {Param::Text(gbk)});
  EXPECT_EQ(First("select v from q where id = ?", 0, {Param::Int(1)}), evil);
  // The text is bound in the condition too, so the row is found only if its bytes reached the
  // database the same way in both statements.
  EXPECT_EQ(First("select v from q where v = ?", 0, {Param::Text(gbk)}), gbk);
}

TEST_P(QueryTest, ErrorsCarryTheDriverText) {
  CRecordsetEx rs(db);
  try {
    rs.OpenSql("select nosuch from q");
    FAIL() << "no error";
  } catch (const DbError &e) {
    EXPECT_NE(e.message().find("nosuch"), std::string::npos) << e.message();
    // A failed open leaves the recordset closed, and the same object is used again below.
    EXPECT_FALSE(rs.IsOpen());
  }
  EXPECT_THROW(medsettle::ExecuteStatement(db, "insert into nosuch values (1)"), DbError);
  // The recordset opens again after a failure.
  desk->Exec("insert into q (id) values (3)");
  rs.OpenSql("select id from q");
  EXPECT_EQ(medsettle::ColumnText(rs, 0), "3");
}

TEST_P(QueryTest, WalksRowsAndCountsRoundTrips) {
  for (int i = 1; i <= 3; ++i) desk->Exec("insert into q (id) values (?)", {Param::Int(i)});
  CRecordsetEx rs(db);
  rs.OpenSql("select id, v from q");  // the SQLite catalog look-up happens once per table
  // auto makes a copy, so the checks below compare the counters with their state before the second
  // open.
  auto before = db.counters();
  rs.OpenSql("select id, v from q order by id");
  std::string seen;
  for (; !rs.IsEOF(); rs.MoveNext()) seen += medsettle::ColumnText(rs, 0);
  EXPECT_EQ(seen, "123");
  EXPECT_EQ(db.counters().statements - before.statements, 1u);
  EXPECT_EQ(db.counters().rows - before.rows, 3u);
  // Two matches the number of columns selected, not the three rows walked: columns are not
  // described again for each row.
  EXPECT_EQ(db.counters().descriptions - before.descriptions, 2u);
}

// Queries read one after the other: one statement for all on PostgreSQL,
// one each as it is reached elsewhere; a refused one is refused where it is
// reached, and one never reached neither runs nor refuses.
TEST_P(QueryTest, BatchReadsAsOneByOne) {
  using medsettle::Query;
  using medsettle::QueryBatch;
  const bool pg = GetParam() == Backend::PostgreSQL;
  desk->Exec("insert into q (id, v) values (1, 'a'), (2, 'it''s')");
  First("select id, v from q");  // the SQLite catalog look-up
  const std::vector<Query> good = {{"select v from q where id = ?", {Param::Int(2)}},
                                   {"select id from q where v = ? order by id", {Param::Text("a")}},
                                   {"select count(*) from q where id > ?", {Param::Int(0)}}};
  // The batch of `queries`, its handles in `h`.
  auto batchOf = [&](const std::vector<Query> &queries, std::vector<QueryBatch::Handle> &h) {
    auto batch = std::make_unique<QueryBatch>(db);
    h.clear();
    for (const Query &q : queries) h.push_back(batch->Add(q));
    return batch;
  };
  std::vector<QueryBatch::Handle> h;
  {
    const auto before = db.counters().statements;
    auto batch = batchOf(good, h);
    EXPECT_EQ(medsettle::ColumnText(batch->Take(h[0]), 0), "it's");
    EXPECT_EQ(db.counters().statements - before, 1u);
    CRecordsetEx &second = batch->Take(h[1]);
    EXPECT_EQ(medsettle::ColumnText(second, 0), "1");
    second.MoveNext();
    EXPECT_TRUE(second.IsEOF());
    EXPECT_EQ(medsettle::ColumnText(batch->Take(h[2]), 0), "2");
    EXPECT_EQ(db.counters().statements - before, pg ? 1u : 3u);
  }
  {
    // The one not taken is passed over (on SQLite never run); none is
    // taken twice or after a later one.
    const auto before = db.counters().statements;
    auto batch = batchOf(good, h);
    batch->Take(h[0]);
    EXPECT_EQ(medsettle::ColumnText(batch->Take(h[2]), 0), "2");
    EXPECT_THROW(batch->Take(h[1]), medsettle::ProgrammingError);
    EXPECT_THROW(batch->Take(h[2]), medsettle::ProgrammingError);
    EXPECT_THROW(batch->Take(QueryBatch::Handle()), medsettle::ProgrammingError);
    batch->Close();
    EXPECT_EQ(db.counters().statements - before, pg ? 1u : 2u);
  }
  const std::vector<Query> refused = {good[0], {"select nosuch from q where id = ?", {Param::Int(1)}}, good[2]};
  {
    // The message is refused as a whole; the first query alone is not.
    auto batch = batchOf(refused, h);
    EXPECT_EQ(medsettle::ColumnText(batch->Take(h[0]), 0), "it's");
    try {
      batch->Take(h[1]);
      FAIL() << "no error";
    } catch (const DbError &e) {
      EXPECT_NE(e.message().find("nosuch"), std::string::npos) << e.message();
    }
  }
  {
    auto batch = batchOf(refused, h);
    EXPECT_EQ(medsettle::ColumnText(batch->Take(h[0]), 0), "it's");
    batch->Close();
  }
  // The connection goes on as before.
  EXPECT_EQ(First("select count(*) from q"), "2");
}

// Writes made one after the other: one statement for all on PostgreSQL;
// a refused one is refused as it is alone, with its own statement.
TEST_P(QueryTest, WritesTogetherAsOneByOne) {
  const bool pg = GetParam() == Backend::PostgreSQL;
  const medsettle::Query first{"insert into q (id, v) values (?, ?)", {Param::Int(1), Param::Text("it's")}};
  const medsettle::Query second{"update q set v = ? where id = ?", {Param::Text("b"), Param::Int(1)}};
  auto before = db.counters().statements;
  medsettle::ExecuteTogether(db, {first, second});
  EXPECT_EQ(db.counters().statements - before, pg ? 1u : 2u);
  EXPECT_EQ(First("select v from q where id = ?", 0, {Param::Int(1)}), "b");

  const medsettle::Query refused{"insert into nosuch values (?)", {Param::Int(2)}};
  try {
    medsettle::ExecuteTogether(db, {second, refused});
    FAIL() << "no error";
  } catch (const DbError &e) {
    EXPECT_NE(e.message().find("nosuch"), std::string::npos) << e.message();
    EXPECT_EQ(e.sentSql(), refused.sql) << "the refused write is the one named";
  }
  // The connection goes on.
  EXPECT_EQ(First("select count(*) from q"), "1");
}

// Writes and their commit: one statement for all on PostgreSQL, committed
// (a roll-back after it undoes nothing); a refused write, or a refused
// commit (named by the last write), commits nothing.
TEST_P(QueryTest, WritesCommittedTogether) {
  const bool pg = GetParam() == Backend::PostgreSQL;
  db.BeginManualCommit();  // as connect_server leaves the connection
  const medsettle::Query first{"insert into q (id, v) values (?, ?)", {Param::Int(1), Param::Text("a")}};
  const medsettle::Query second{"update q set v = ? where id = ?", {Param::Text("b"), Param::Int(1)}};
  auto before = db.counters().statements;
  medsettle::ExecuteAndCommit(db, {first, second});
  EXPECT_EQ(db.counters().statements - before, pg ? 1u : 2u);
  medsettle::RollBackWork(db);
  EXPECT_EQ(First("select v from q where id = ?", 0, {Param::Int(1)}), "b");

  const medsettle::Query third{"insert into q (id, v) values (?, ?)", {Param::Int(3), Param::Text("c")}};
  const medsettle::Query refused{"insert into nosuch values (?)", {Param::Int(2)}};
  struct Case {
    const char *name;
    std::vector<medsettle::Query> writes;
    bool refuseCommit;
    std::string named;
  };
  for (const Case &c : {Case{"a refused write", {third, refused}, false, refused.sql},
                        Case{"a refused commit", {third, second}, true, second.sql}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<testenv::FaultScope> fault;
    if (c.refuseCommit) fault = std::make_unique<testenv::FaultScope>("commit", testenv::Fault::kDatabase);
    try {
      medsettle::ExecuteAndCommit(db, c.writes);
      ADD_FAILURE() << "no error";
    } catch (const DbError &e) {
      EXPECT_EQ(e.sentSql(), c.named);
    }
    fault.reset();
    medsettle::RollBackWork(db);
    EXPECT_EQ(First("select count(*) from q where id = 3"), "0");
    EXPECT_EQ(First("select v from q where id = ?", 0, {Param::Int(1)}), "b");
  }
}

// Writes and their commit ahead of a batch's queries: one statement for all
// on PostgreSQL, the queries' results taken by handle after the commit; a
// refused message asks the writes' own rows whether its commit landed
// (landed: the queries run as alone, the refused one refused with its own
// statement; not: the writes run one by one and commit apart), which no
// other outcome asks.
TEST_P(QueryTest, WritesCommittedAheadOfQueries) {
  using medsettle::Query;
  using medsettle::QueryBatch;
  const bool pg = GetParam() == Backend::PostgreSQL;
  db.BeginManualCommit();
  if (pg) {
    desk->Exec("create function boom() returns trigger language plpgsql as $$ begin raise exception 'boom'; end $$");
    desk->Exec("create constraint trigger boom after insert on q deferrable initially deferred for each row "
               "when (new.id = 99) execute function boom()");
  }
  auto insert = [](int id) { return Query{"insert into q (id, v) values (?, ?)", {Param::Int(id), Param::Text("w")}}; };
  const Query refusedWrite{"insert into nosuch values (?)", {Param::Int(0)}};
  const Query refusedRead{"select x from nosuch where x = ?", {Param::Int(0)}};
  struct Case {
    const char *name;
    bool postgresOnly;
    int id;                       // the row the writes insert
    bool badWrite, badRead, refuseCommit;
    const char *named;            // the statement the error names, or nullptr: none
    bool committed;
    int asked;                    // how often the rows are asked, on PostgreSQL
  } cases[] = {
      {"committed, then read", false, 1, false, false, false, nullptr, true, 0},
      {"a read after the commit refused", false, 2, false, true, false, "select x from nosuch where x = ?", true, 1},
      {"a write refused", false, 3, true, false, false, "insert into nosuch values (?)", false, 1},
      {"the commit refused before it is sent", false, 4, false, false, true, "insert into q (id, v) values (?, ?)", false,
       0},
      {"the commit refused by the server", true, 99, false, false, false, "insert into q (id, v) values (?, ?)", false,
       1},
  };
  for (const Case &c : cases) {
    if (c.postgresOnly && !pg) continue;
    SCOPED_TRACE(c.name);
    std::vector<Query> writes{insert(c.id)};
    if (c.badWrite) writes.push_back(refusedWrite);
    QueryBatch batch(db);
    const QueryBatch::Handle mine = batch.Add({"select v from q where id = ?", {Param::Int(c.id)}});
    const QueryBatch::Handle bad = c.badRead ? batch.Add(refusedRead) : QueryBatch::Handle();
    const QueryBatch::Handle all = batch.Add({"select count(*) from q", {}});
    int asked = 0;
    auto landed = [&] {
      ++asked;
      CRecordsetEx rs(db);
      rs.OpenSql("select count(*) from q where id = ?", {Param::Int(c.id)});
      return medsettle::ColumnText(rs, 0) == "1";
    };
    std::unique_ptr<testenv::FaultScope> fault;
    if (c.refuseCommit) fault = std::make_unique<testenv::FaultScope>("commit", testenv::Fault::kDatabase);
    const uint64_t before = db.counters().statements;
    std::string named;
    try {
      batch.ExecuteAndCommitFirst(writes, landed);
      fault.reset();
      // PostgreSQL: the one message; elsewhere the write, the queries not
      // yet run.
      if (!c.badRead) {
        EXPECT_EQ(db.counters().statements - before, 1u);
      }
      EXPECT_EQ(medsettle::ColumnText(batch.Take(mine), 0), "w");
      if (c.badRead) batch.Take(bad);
      EXPECT_EQ(medsettle::ColumnText(batch.Take(all), 0), std::to_string(c.id));
      if (pg) {
        EXPECT_EQ(db.counters().statements - before, 1u) << "one message for all";
      }
    } catch (const DbError &e) {
      named = e.sentSql();
    }
    fault.reset();
    batch.Close();
    EXPECT_EQ(named, c.named ? c.named : "");
    EXPECT_EQ(asked, pg ? c.asked : 0);
    medsettle::RollBackWork(db);
    EXPECT_EQ(First("select count(*) from q where id = ?", 0, {Param::Int(c.id)}), c.committed ? "1" : "0");
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, QueryTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

TEST(TextTest, TrimmingKeepsDoubleByteCharacters) {
  // A CP936 character whose trail byte is 0x20-like never occurs, but the
  // walk must not take a trail byte for a character of its own.
  std::string zhong = "\xD6\xD0";
  EXPECT_EQ(medsettle::TrimRight(zhong + " \t\r\n"), zhong);
  EXPECT_EQ(medsettle::TrimRight(" a "), " a");
  EXPECT_EQ(medsettle::TrimRight("   "), "");
  // Three bytes would split the second character, so the cut falls back to the two bytes of the
  // first.
  EXPECT_EQ(medsettle::CutBytes("\xD5\xC5\xC8\xFD", 3), "\xD5\xC5");
}

TEST(TextTest, AmountSums) {
  EXPECT_EQ(medsettle::AmountSumText("5.6"), "5.60");
  EXPECT_EQ(medsettle::AmountSumText("5.60"), "5.60");
  EXPECT_EQ(medsettle::AmountSumText("-3"), "-3.00");
  // Empty stays empty and does not become 0.00, so a sum that was NULL remains distinguishable
  // from zero.
  EXPECT_EQ(medsettle::AmountSumText(""), "");
}

TEST(TextTest, LeadingNumbers) {
  EXPECT_EQ(medsettle::LeadingNumber(""), 0);
  EXPECT_EQ(medsettle::LeadingNumber("12.5abc"), 12.5);
  EXPECT_EQ(medsettle::LeadingNumber("abc"), 0);
  EXPECT_EQ(medsettle::LeadingInt(" -42x"), -42);
  // A number too large for 32 bits stops at the maximum, whereas ProfileInt gives -1 for its
  // overflowing case.
  EXPECT_EQ(medsettle::LeadingInt("99999999999"), INT32_MAX);
}

}  // namespace
