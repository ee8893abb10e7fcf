// Every export of an outpatient visit that touches the card or writes the
// database, with the reader failing at each card call and the database at
// each writing statement (refused by a trigger; on PostgreSQL also the
// backend terminated, mid-statement or between calls). Each case checks the
// status, the message, and what card and database are left with after the
// caller's next commit: nothing of a failed step may be left to commit.
// A statement refused by itself is the fault loop's (fault_loop_test.cpp,
// every statement of every export); a trigger's refusal stays here where
// PostgreSQL takes the writes of a step in one message, which the server
// refuses as a whole and the library then runs one by one.
#include <gtest/gtest.h>

#include "visit_walk.h"

namespace reliability {
namespace {

using testenv::Backend;

// What stays, by how far the visit got.
const State kNothing{10000, "0", "0", "-", "-", "0", "-"};
const State kRead{10000, "1", "0", "-", "-", "0", "-"};
const State kSettled{10000, "1", "1", "N", "0", "0", "-"};
const State kWritten{10000 - kShareFen, "1", "1", "Y", "1", "0", "-"};
const State kRefunded{10000, "1", "1", "Y", "1", "1", "Y"};
const State kRefundOpen{10000, "1", "1", "Y", "1", "1", "N"};
// The card written, its rows not: the journal holds the write, and the
// export's next call completes the rows without writing the card again.
const State kPaidOnly{10000 - kShareFen, "1", "1", "N", "0", "0", "-"};
const State kCreditedOnly{10000, "1", "1", "Y", "1", "0", "-"};

enum class Kind { Card, Statement, CutBefore };

struct FaultCase {
  const char *name;
  Stage stage;  // the stage that meets the fault
  Kind kind;
  // Card: MEDSETTLE_COMM_FAULTS while the stage runs.
  const char *comm;
  // Statement: the table and event whose trigger fails, armed before `arm`
  // (a stage after a commit, so SQLite is not locked, that does not run
  // the statement itself).
  const char *table, *event;
  DbFault db;
  Stage arm;
  int rc;
  // "" no message; "~TEXT" the first message contains TEXT; else the exact
  // text (UTF-8 here, CP936 from the library).
  const char *message;
  State stays;
  bool load = false;             // hospital.ini load=1
  const char *flags = nullptr;   // card flags
  const char *period = nullptr;  // card period
};

constexpr DbFault R = DbFault::Refuse, T = DbFault::Terminate;
constexpr char kRefused[] = "~injected fault";
constexpr char kCut[] = "~terminat";

const FaultCase kCases[] = {
    // ic_read
    {"read_no_card", Stage::ReadCard, Kind::Card, "GetNew=-1", "", "", R, Stage::ReadCard, -1, "", kNothing},
    {"read_io_error", Stage::ReadCard, Kind::Card, "GetNew=-5", "", "", R, Stage::ReadCard, -5, "", kNothing},
    {"read_bad_card", Stage::ReadCard, Kind::Card, "GetNew=-7", "", "", R, Stage::ReadCard, -7, "", kNothing},
    {"read_carry_over_fails", Stage::ReadCard, Kind::Card, "EraseInfo=-5", "", "", R, Stage::ReadCard, -5, "",
     kNothing, false, nullptr, "202501"},
    {"read_balance_request_fails", Stage::ReadCard, Kind::Card, "Down=-3", "", "", R, Stage::ReadCard, -3, "",
     kNothing, true, "00000001"},
    {"read_account_lost", Stage::ReadCard, Kind::Card, "Down=101", "", "", R, Stage::ReadCard, 101,
     "后台此帐户挂失或不存在", kNothing, true, "00000001"},
    {"read_person_cut", Stage::ReadCard, Kind::Statement, nullptr, "tbl_brxx", "insert", T, Stage::Connect, -200,
     kCut, kNothing},
    // A connection lost between exports with nothing pending: the export
    // reconnects and runs as if nothing had happened.
    {"read_cut_before", Stage::ReadCard, Kind::CutBefore, nullptr, "", "", R, Stage::ReadCard, 1, "", kRead},
    // in_jzxx, in_jzmx
    {"register_cut", Stage::Register, Kind::Statement, nullptr, "tbl_jzxx", "insert", T, Stage::Register, -200,
     kCut, kRead},
    {"item_cut", Stage::Item, Kind::Statement, nullptr, "tbl_jzxmmx", "insert", T, Stage::Register, -200, kCut,
     kRead},
    // mz_compute: a failure rolls back the visit the caller left pending too
    {"compute_visit_refused", Stage::Compute, Kind::Statement, nullptr, "tbl_jzxx", "update", R, Stage::Register,
     -200, kRefused, kRead},
    {"compute_exchange_refused", Stage::Compute, Kind::Statement, nullptr, "tbl_jzicxx", "insert", R,
     Stage::Register, -200, kRefused, kRead},
    {"compute_visit_cut", Stage::Compute, Kind::Statement, nullptr, "tbl_jzxx", "update", T, Stage::Register, -200,
     kCut, kRead},
    {"compute_exchange_cut", Stage::Compute, Kind::Statement, nullptr, "tbl_jzicxx", "insert", T, Stage::Register,
     -200, kCut, kRead},
    // The visit and its items were pending: lost with the connection, and
    // said so.
    {"compute_cut_before", Stage::Compute, Kind::CutBefore, nullptr, "", "", R, Stage::Compute, -200,
     "~未提交的就诊已丢失:jzh=", kRead},
    // ic_write: before the payment nothing changes; after it the rows are
    // written, and where that fails the retry completes them
    {"write_insufficient_balance", Stage::Write, Kind::Card, "Purchase=-3", "", "", R, Stage::Write, -3, "",
     kSettled},
    {"write_wrong_card", Stage::Write, Kind::Card, "Purchase=-4", "", "", R, Stage::Write, -4, "", kSettled},
    {"write_io_error", Stage::Write, Kind::Card, "Purchase=-5", "", "", R, Stage::Write, -5, "", kSettled},
    // The only GetNew of the call is the read-back.
    {"write_read_back_no_card", Stage::Write, Kind::Card, "GetNew=-1@1", "", "", R, Stage::Write, -1, "",
     kWritten},
    {"write_read_back_bad_card", Stage::Write, Kind::Card, "GetNew=-7@1", "", "", R, Stage::Write, -7, "",
     kWritten},
    {"write_stamp_refused", Stage::Write, Kind::Statement, nullptr, "tbl_jzxx", "update", R, Stage::Write, -200,
     kRefused, kPaidOnly},
    {"write_close_refused", Stage::Write, Kind::Statement, nullptr, "tbl_jzicxx", "update of bj", R, Stage::Write,
     -200, kRefused, kPaidOnly},
    {"write_read_back_person_refused", Stage::Write, Kind::Statement, nullptr, "tbl_brxx", "update", R,
     Stage::Write, -200, kRefused, kWritten},
    {"write_read_back_totals_refused", Stage::Write, Kind::Statement, nullptr, "tbl_jzicxx", "update of hzycs", R,
     Stage::Write, -200, kRefused, kWritten},
    {"write_stamp_cut", Stage::Write, Kind::Statement, nullptr, "tbl_jzxx", "update", T, Stage::Write, -200, kCut,
     kPaidOnly},
    {"write_close_cut", Stage::Write, Kind::Statement, nullptr, "tbl_jzicxx", "update of bj", T, Stage::Write, -200,
     kCut, kPaidOnly},
    {"write_read_back_person_cut", Stage::Write, Kind::Statement, nullptr, "tbl_brxx", "update", T, Stage::Write,
     -200, kCut, kWritten},
    {"write_read_back_totals_cut", Stage::Write, Kind::Statement, nullptr, "tbl_jzicxx", "update of hzycs", T,
     Stage::Write, -200, kCut, kWritten},
    {"write_cut_before", Stage::Write, Kind::CutBefore, nullptr, "", "", R, Stage::Write, 1, "", kWritten},
    // mz_ty: nothing is written unless the card is credited
    {"refund_request_fails", Stage::Refund, Kind::Card, "Down=-3", "", "", R, Stage::Refund, -3, "", kWritten,
     true},
    {"refund_insufficient", Stage::Refund, Kind::Card, "Mod=-3", "", "", R, Stage::Refund, -3, "", kWritten},
    {"refund_wrong_card", Stage::Refund, Kind::Card, "Mod=-4", "", "", R, Stage::Refund, -4, "", kWritten},
    {"refund_io_error", Stage::Refund, Kind::Card, "Mod=-5", "", "", R, Stage::Refund, -5, "", kWritten},
    // The read-back's result is not examined: the row closes with the totals
    // before (the only GetNew of the call is the read-back).
    {"refund_read_back_fails", Stage::Refund, Kind::Card, "GetNew=-1@1", "", "", R, Stage::Refund, 1, "",
     kRefunded},
    // The reversal is written once the card is credited: where that fails,
    // the retry completes it from the journal.
    {"refund_visit_refused", Stage::Refund, Kind::Statement, nullptr, "tbl_jzxx", "insert", R, Stage::Refund, -200,
     kRefused, kCreditedOnly},
    {"refund_items_refused", Stage::Refund, Kind::Statement, nullptr, "tbl_jzxmmx", "insert", R, Stage::Refund,
     -200, kRefused, kCreditedOnly},
    {"refund_exchange_refused", Stage::Refund, Kind::Statement, nullptr, "tbl_jzicxx", "insert", R, Stage::Refund,
     -200, kRefused, kCreditedOnly},
    {"refund_close_refused", Stage::Refund, Kind::Statement, nullptr, "tbl_jzicxx", "update", R, Stage::Refund,
     -200, kRefused, kRefundOpen},
    {"refund_visit_cut", Stage::Refund, Kind::Statement, nullptr, "tbl_jzxx", "insert", T, Stage::Refund, -200,
     kCut, kCreditedOnly},
    {"refund_exchange_cut", Stage::Refund, Kind::Statement, nullptr, "tbl_jzicxx", "insert", T, Stage::Refund,
     -200, kCut, kCreditedOnly},
    {"refund_close_cut", Stage::Refund, Kind::Statement, nullptr, "tbl_jzicxx", "update", T, Stage::Refund, -200,
     kCut, kRefundOpen},
    {"refund_cut_before", Stage::Refund, Kind::CutBefore, nullptr, "", "", R, Stage::Refund, 1, "", kRefunded},
};

struct Param2 {
  Backend backend;
  const FaultCase *c;
};

void PrintTo(const Param2 &p, std::ostream *os) { *os << testenv::BackendName(p.backend) << "/" << p.c->name; }

class FaultMatrixTest : public testing::TestWithParam<Param2> {};

TEST_P(FaultMatrixTest, WhatStays) {
  const FaultCase &c = *GetParam().c;
  const Backend backend = GetParam().backend;
  std::map<std::string, std::string> card;
  if (c.flags) card["flags"] = c.flags;
  if (c.period) card["period"] = c.period;
  VisitWalk walk(backend, 10000, card);
  std::map<std::string, std::string> ini;
  if (c.load) ini["load"] = "1";

  for (int s = 0; s <= static_cast<int>(c.stage); ++s) {
    const Stage stage = static_cast<Stage>(s);
    if (c.kind == Kind::Statement && stage == c.arm) walk.Arm(c.table, c.event, c.db);
    if (stage != c.stage) {
      ASSERT_EQ(walk.Run(stage, ini), 1) << "stage " << s << ": "
                                        << (walk.messages.empty() ? "" : walk.messages.back());
      continue;
    }
    if (c.kind == Kind::CutBefore) walk.TerminateLibraryConnection();
    if (c.kind == Kind::Card) setenv("MEDSETTLE_COMM_FAULTS", c.comm, 1);
    walk.counter().ClearTrace();
    walk.messages.clear();
    EXPECT_EQ(walk.Run(stage, ini), c.rc);
    unsetenv("MEDSETTLE_COMM_FAULTS");
  }
  if (c.kind == Kind::Card) {
    EXPECT_NE(walk.counter().Trace().find(" injected"), std::string::npos) << walk.counter().Trace();
  }

  const std::string m = c.message;
  if (m.empty()) {
    EXPECT_TRUE(walk.messages.empty()) << walk.messages.front();
  } else if (m[0] == '~') {
    ASSERT_FALSE(walk.messages.empty());
    EXPECT_NE(medsettle::ToLowerAscii(walk.messages.front()).find(medsettle::Utf8ToCp936(m.substr(1))),
              std::string::npos)
        << walk.messages.front();
  } else {
    ASSERT_FALSE(walk.messages.empty());
    EXPECT_EQ(walk.messages.front(), medsettle::Utf8ToCp936(m));
  }

  // The caller goes on and commits: nothing of the failed step may be left.
  commit_hos(1);
  disconnect_server();
  EXPECT_EQ(walk.Observe(), c.stays);
}

std::vector<Param2> AllCases() {
  std::vector<Param2> all;
  for (Backend b : testenv::Backends())
    for (const FaultCase &c : kCases) {
      // A trigger's refusal on SQLite, statement by statement, is the loop's.
      const bool pgOnly = c.kind == Kind::CutBefore || c.kind == Kind::Statement;
      if (pgOnly && b != Backend::PostgreSQL) continue;
      all.push_back({b, &c});
    }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrixTest, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Param2> &info) {
                           return std::string(testenv::BackendName(info.param.backend)) + "_" + info.param.c->name;
                         });

}  // namespace
}  // namespace reliability
