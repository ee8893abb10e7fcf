// `medsettle report day` over one counter's day run through the exports on
// each backend: the figures worked out by hand, the same report from SQLite
// and PostgreSQL, a refund made on a later day, the states of a pending
// exchange, and the exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "day_scenario.h"
#include "desk.h"

using daytest::DayScenario;
using testenv::Backend;

namespace {

constexpr char kHeader[] =
    "day,record,id,jzbj,tybz,jzh,scbm,time,count,total,self_pay,card,cash,pooled,account,relief,subsidy,note\n";
constexpr char kNoMoney[] = "0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00";

std::string Sum(const std::string &day, const std::string &jzbj, const std::string &tybz, int count,
                const std::string &amounts, const std::string &note) {
  return day + ",sum,," + jzbj + "," + tybz + ",,,," + std::to_string(count) + "," + amounts + "," + note + "\n";
}

// The refund of MZ0002 (its item rows 50.00 with 10.00 self-pay and 30.00
// with 3.00; 20.00 from the card, cash 47.00 + 13.00), refunded at `when`.
std::string Refund(const std::string &day, const std::string &when) {
  return day + ",refund,,10,1,MZ0002,330100001," + when +
         ",,-80.00,-13.00,-20.00,-60.00,0.00,0.00,0.00,0.00,settled 2026-12-22 10:15:00\n";
}

TEST(ReportDay, TheScenarioByHandAndTheSameOnBothBackends) {
  std::vector<std::string> reports;
  for (Backend backend : testenv::Backends()) {
    SCOPED_TRACE(testenv::BackendName(backend));
    DayScenario day(backend);
    testenv::Desk &d = day.desk();
    // The refund's card write took the machine's clock; the scenario's day
    // is 2026-12-22.
    d.Exec("update tbl_jzicyt set SJ = '2026-12-22 10:20:00' where TYBZ = '1'");
    const std::string pendingId = d.Scalar("select ID from tbl_jzicxx where BJ = 'N'");
    ASSERT_FALSE(pendingId.empty());

    std::string out;
    // MZ0001 60.00: card 54.00, cash 6.00 (its self-pay); MZ0002 80.00:
    // card 20.00, cash 60.00, self-pay 13.00; refunded the same day. The stay
    // ZY0001 3000.00: pooled fund 1600.00, card 400.00, cash 1000.00. MZ0003
    // computed (card share 10.00) and left pending, MZ0004 registered only,
    // MZ0005 of the day before.
    const std::string pending = "2026-12-22,pending," + pendingId +
                                ",10,0,MZ0003,330100001,2026-12-22 14:00:00,,,,10.00,,,,,,not written\n";
    const std::string unsettled =
        "2026-12-22,unsettled,,10,0,MZ0004,330100001,2026-12-22 15:00:00,,,,,,,,,,\"registered, not settled\"\n";
    EXPECT_EQ(day.Tool("report day 2026-12-22 --csv", &out), 1) << out;
    EXPECT_EQ(out, std::string(kHeader) +
                       Sum("2026-12-22", "10", "0", 2, "140.00,19.00,74.00,66.00,0.00,0.00,0.00,0.00",
                           "outpatient settled") +
                       Sum("2026-12-22", "10", "1", 1, "-80.00,-13.00,-20.00,-60.00,0.00,0.00,0.00,0.00",
                           "outpatient refunded") +
                       Sum("2026-12-22", "20", "0", 1, "3000.00,0.00,400.00,1000.00,1600.00,0.00,0.00,0.00",
                           "inpatient settled") +
                       Sum("2026-12-22", "20", "1", 0, kNoMoney, "inpatient refunded") +
                       Sum("2026-12-22", "", "", 4, "3060.00,6.00,454.00,1006.00,1600.00,0.00,0.00,0.00",
                           "\"all, net\"") +
                       Refund("2026-12-22", "2026-12-22 10:20:00") + pending + unsettled);
    std::string text;
    EXPECT_EQ(day.Tool("report day 2026-12-22", &text), 1) << text;
    // "rows" heads the rows' names, "count" ends over their counts.
    EXPECT_NE(text.find("\nrows                  count       total    self-pay        card        cash      pooled"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nall        net            4     3060.00        6.00      454.00     1006.00     1600.00"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  row " + pendingId + ": outpatient settlement of visit MZ0003, person 330100001, "
                        "registered 2026-12-22 14:00:00, card 10.00: not written\n"),
              std::string::npos)
        << text;
    reports.push_back(text + out);

    // The day before: MZ0005 alone; MZ0003 was registered after it.
    EXPECT_EQ(day.Tool("report day 2026-12-21 --csv", &out), 0) << out;
    EXPECT_NE(out.find(Sum("2026-12-21", "10", "0", 1, "5.00,0.00,5.00,0.00,0.00,0.00,0.00,0.00",
                           "outpatient settled")),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find(",pending,"), std::string::npos) << out;

    // A refund made the next morning belongs to that day, not its settlement's.
    d.Exec("update tbl_jzicyt set SJ = '2026-12-23 08:00:00' where TYBZ = '1'");
    EXPECT_EQ(day.Tool("report day 2026-12-22 --csv", &out), 1) << out;
    EXPECT_NE(out.find(Sum("2026-12-22", "", "", 3, "3140.00,19.00,474.00,1066.00,1600.00,0.00,0.00,0.00",
                           "\"all, net\"")),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find(",refund,"), std::string::npos) << out;
    EXPECT_EQ(day.Tool("report day 2026-12-23 --csv", &out), 1) << out;
    EXPECT_NE(out.find(Refund("2026-12-23", "2026-12-23 08:00:00")), std::string::npos) << out;
    // Without its card write on record, on its settlement's day, said so.
    d.Exec("delete from tbl_jzicyt where TYBZ = '1'");
    EXPECT_EQ(day.Tool("report day 2026-12-22 --csv", &out), 1) << out;
    EXPECT_NE(out.find(",refund,,10,1,MZ0002,330100001,2026-12-22 10:15:00,,-80.00,"), std::string::npos) << out;
    EXPECT_NE(out.find("no card write on record"), std::string::npos) << out;

    // A card write begun for the pending exchange; then a newer exchange
    // row of the visit, written: the old one needs nothing any more.
    d.Exec("insert into tbl_jzicyt (ZT, JZBJ, JZH, TYBZ, SCBM, SJ) values ('A', '10', 'MZ0003', '0', "
           "'330100001', '2026-12-22 14:30:00')");
    EXPECT_EQ(day.Tool("report day 2026-12-22 --csv", &out), 1) << out;
    EXPECT_NE(out.find(",MZ0003,330100001,2026-12-22 14:00:00,,,,10.00,,,,,,card write open\n"), std::string::npos)
        << out;
    d.Exec("delete from tbl_jzicyt where JZH = 'MZ0003'");
    d.Exec("insert into tbl_jzicxx (BJ, JZBJ, JZH, TYBZ, SCBM, DAC) values ('Y', '10', 'MZ0003', '0', "
           "'330100001', 'dac')");
    EXPECT_EQ(day.Tool("report day 2026-12-22 --csv", &out), 0) << out;
    EXPECT_NE(out.find(",MZ0003,330100001,2026-12-22 14:00:00,,,,10.00,,,,,,superseded\n"), std::string::npos)
        << out;
    // medsettle pending judges the row by the same rule: nothing to do.
    EXPECT_EQ(day.Tool("pending --no-card", &out), 0) << out;
    EXPECT_NE(out.find("row " + pendingId + ": of visit MZ0003: superseded by a newer exchange row"), std::string::npos)
        << out;
  }
  if (reports.size() == 2) {
    EXPECT_EQ(reports[0], reports[1]);
  }
}

TEST(ReportUsage, StatusTwoForUsageThreeForTheDatabase) {
  testenv::Desk desk(Backend::SQLite);
  desk.WriteHospitalIni();
  int status = -1;
  const struct {
    const char *args, *says;
    int status;
  } cases[] = {
      {"report day 2026-02-30", "'2026-02-30' is not a date yyyy-mm-dd", 2},
      {"report day 20261222", "'20261222' is not a date", 2},
      {"report dya", "did you mean 'day'", 2},
      {"report", "which report?", 2},
      {"report day 2026-12-22 extra", "unexpected argument 'extra'", 2},
      {"report day --cvs", "--cvs", 2},
      {"report day --dsn no_such_source", "medsettle report:", 3},
      {"report day", "settlements of ", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    const std::string out = testenv::RunTool(std::string(c.args) + " </dev/null", &status);
    EXPECT_EQ(status, c.status) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  // The insurer's schema alone is enough (above); a table of it missing is
  // a database error.
  desk.Exec("drop table tbl_jzicxx");
  EXPECT_NE(testenv::RunTool("report day", &status).find("medsettle report:"), std::string::npos);
  EXPECT_EQ(status, 3);
}

}  // namespace
