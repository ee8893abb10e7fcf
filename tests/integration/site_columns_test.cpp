// A site's database may call the columns the library reaches by position
// only otherwise (the annual row's value, the civil-servant ratio, the card
// layout's name, start and length, the visit's and the item's flag): card
// reading, both settlements and the refund work there as on the schema's own
// names, on both backends.
#include <gtest/gtest.h>

#include <string>

#include "frame/text.h"
#include "workload.h"

namespace {

using medsettle::Param;
using testenv::Backend;

struct Renamed {
  const char *table, *column, *siteName;
};

const Renamed kRenamed[] = {
    {"tbl_ndcs", "csz", "ndcsz"},       {"tbl_gwycs", "gwybl", "bzbl"},  {"tbl_ick", "zdmc", "mc"},
    {"tbl_ick", "qswz", "ks"},          {"tbl_ick", "cd", "cc"},         {"tbl_jzxx", "clbj", "bj2"},
    {"tbl_jzxmmx", "clbj", "bj2"},
};

class SiteColumnsTest : public testing::TestWithParam<Backend> {};

TEST_P(SiteColumnsTest, CardReadingAndSettlementsReachThemByPosition) {
  perf::Workload w(GetParam());
  for (const Renamed &r : kRenamed)
    w.desk().Exec(std::string("alter table ") + r.table + " rename column " + r.column + " to " + r.siteName);
  // A civil servant, so that the stay takes the ratio of tbl_gwycs.
  w.counter().NewCard(perf::kKh, perf::kBxh,
                      {{"balance", "9000.00"}, {"admissions", "1"}, {"months", "60"}, {"enrolled", "202001"},
                       {"invoice", "0"}, {"pooled", "0"}, {"flags", "00001000"}});
  w.Connect();
  const std::string visit = perf::Workload::Jzh('M', 'S', 1), stay = perf::Workload::Jzh('Z', 'S', 1);
  ASSERT_NO_THROW(w.Outpatient(visit));
  ASSERT_NO_THROW(w.Refund(visit));
  ASSERT_NO_THROW(w.Inpatient(stay));
  w.Disconnect();
  // The stay's deductible was shared by the ratio 0.4 of the fourth column.
  const std::string gwybz = w.desk().Scalar("select gwybz from tbl_jzxx where jzh = ?", {Param::Text(stay)});
  EXPECT_GT(medsettle::LeadingNumber(gwybz), 0) << gwybz;
  // The flags went in by position, under the site's name.
  EXPECT_EQ(w.desk().Scalar("select count(*) from tbl_jzxx where bj2 = 'N'"), "3");
  EXPECT_EQ(w.desk().Scalar("select count(*) from tbl_jzxmmx where bj2 = 'N'"),
            std::to_string(3 * perf::kItems));
}

INSTANTIATE_TEST_SUITE_P(Backends, SiteColumnsTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
