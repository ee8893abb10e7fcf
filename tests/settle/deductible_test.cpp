// The band and relief arithmetic of the inpatient settlement, without a
// database: the worked examples and the edges that decide the road.
#include <gtest/gtest.h>

#include <vector>

#include "settle/deductible.h"
#include "settle/major_illness.h"

using medsettle::BandTable;

namespace {

// je is a band's lower edge in yuan and zfbl the share the person bears above it, so 0.20 leaves
// 80% to the other payer.
struct Row {
  double je, zfbl;
};

// A refused row fails the test without stopping it, so the caller still gets a table with the rows
// that fitted.
BandTable Table(const std::vector<Row> &rows) {
  BandTable t;
  for (const Row &r : rows) EXPECT_TRUE(t.Add(r.je, r.zfbl));
  return t;
}

const std::vector<Row> kBands = {{0, 0.20}, {10000, 0.15}, {30000, 0.10}};
// The ratio 0 of the last row means that the person bears nothing of what lies above 100000.
const std::vector<Row> kRelief = {{30000, 0.30}, {60000, 0.20}, {100000, 0}};

// q is the deductible, f the amount accumulated before this stay, and d0 this stay's amount with
// the deductible still in it. The last three fields are the expected shares of d0 - q.
struct SplitCase {
  const char *name;
  std::vector<Row> bands;
  double q, f, d0;
  bool relief;
  double selfPay, pooled, payment;
};

// Deductible and accumulated amount move the edges down together. In the first case 10000 becomes
// 9000 and x is 17000, so self-pay is 9000 * 0.20 + 8000 * 0.15 = 3000. With f = 5000 the edges
// are 0, 4000 and 24000, which gives 800 + 1950 = 2750. The relief road opens only when f + d0
// exceeds the top edge: 30000 stays on the bands, 30001 sends 1 yuan to relief.
const SplitCase kSplitCases[] = {
    {"worked_band_road", kBands, 1000, 0, 18000, false, 3000, 14000, 0},
    {"worked_relief_road", kBands, 1000, 0, 40000, true, 7800, 24200, 7000},
    {"x_equal_to_top_edge_stays_on_bands", kBands, 1000, 0, 30000, false, 4800, 24200, 0},
    {"x_equal_to_inner_edge", kBands, 1000, 0, 10000, false, 1800, 7200, 0},
    {"x_below_first_edge_carries_no_self_pay", {{5000, 0.2}, {10000, 0.1}, {20000, 0}}, 1000, 0, 4000,
     false, 0, 3000, 0},
    {"accumulated_amount_shifts_edges", kBands, 1000, 5000, 18000, false, 2750, 14250, 0},
    {"one_row_band_road_pays_all", {{50000, 0.3}}, 1000, 0, 20000, false, 0, 19000, 0},
    {"one_row_relief_road_pays_the_edge", {{50000, 0.3}}, 1000, 0, 60000, true, 3000, 49000, 7000},
    {"accumulated_above_top_edge_pools_nothing", kBands, 1000, 35000, 6000, true, 1500, 0, 3500},
    {"just_above_top_edge", kBands, 1000, 0, 30001, true, 4800.3, 24200, 0.7},
};

class BandSplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(BandSplitTest, SplitsAboveTheDeductible) {
  const SplitCase &c = GetParam();
  const BandTable bands = Table(c.bands);
  const double x = c.d0 - c.q;
  const medsettle::BandPlan plan = medsettle::PlanBands(bands, x, c.d0, c.q, c.f);
  // The road decides which amounts exist at all, so a wrong one ends the case before the sums are
  // compared.
  ASSERT_EQ(plan.relief, c.relief);
  double sr = 0, b = 0;
  if (plan.relief) {
    // Relief edges are measured from plan.start because the excess is counted from there too. For
    // d0 = 40000 the excess is 10000, split into 3000 self-pay and 7000 payment; FinishBands then
    // adds the 3000 to the 4800 of the bands.
    const medsettle::ReliefShare share =
        medsettle::SplitRelief(medsettle::RelativeReliefEdges(Table(kRelief), plan.start), plan.excess);
    sr = share.selfPay;
    b = share.payment;
  }
  const medsettle::BandSplit split = medsettle::FinishBands(plan, sr, b);
  EXPECT_EQ(split.reliefApplied, c.relief);
  EXPECT_NEAR(split.selfPay, c.selfPay, 1e-6);
  EXPECT_NEAR(split.pooled, c.pooled, 1e-6);
  EXPECT_NEAR(split.relief, c.payment, 1e-6);
  // Every yuan above the deductible is borne by someone.
  EXPECT_NEAR(split.selfPay + split.pooled + split.relief, x, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, BandSplitTest, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<SplitCase> &i) { return i.param.name; });

TEST(BandPlanTest, ReliefStartsAtTheTopEdgeOrAboveTheAccumulatedAmount) {
  const BandTable bands = Table(kBands);
  medsettle::BandPlan plan = medsettle::PlanBands(bands, 39000, 40000, 1000, 0);
  EXPECT_DOUBLE_EQ(plan.start, 30000);
  EXPECT_DOUBLE_EQ(plan.excess, 10000);
  // Here f + q = 36000 already lies above the top edge, so relief starts there and takes all 5000
  // of x, leaving nothing for the pool.
  plan = medsettle::PlanBands(bands, 5000, 6000, 1000, 35000);
  EXPECT_DOUBLE_EQ(plan.start, 36000);
  EXPECT_DOUBLE_EQ(plan.excess, 5000);
}

TEST(BandSelfPayTest, AnEdgeValueGivesTheSameSumFromEitherSide) {
  const BandTable shifted = medsettle::ShiftBandEdges(Table(kBands), 0, 1000);
  EXPECT_DOUBLE_EQ(shifted.edge[0], 0);
  EXPECT_DOUBLE_EQ(shifted.edge[1], 9000);
  EXPECT_DOUBLE_EQ(shifted.edge[2], 29000);
  EXPECT_NEAR(medsettle::BandSelfPay(shifted, 9000), 1800, 1e-9);
  // A step of 1e-7 changes the sum by at most 2e-8, so a larger difference would mean a jump where
  // one band hands over to the next.
  EXPECT_NEAR(medsettle::BandSelfPay(shifted, 9000 - 1e-7), 1800, 1e-6);
  EXPECT_NEAR(medsettle::BandSelfPay(shifted, 9000 + 1e-7), 1800, 1e-6);
}

struct ReliefCase {
  const char *name;
  std::vector<Row> rows;
  double start, excess;
  double selfPay;
};

// Edges count from start: 60000 with start 30000 becomes 30000, so an excess of 50000 costs 30000
// * 0.3 + 20000 * 0.2 = 13000.
const ReliefCase kReliefCases[] = {
    {"worked_first_band", kRelief, 30000, 10000, 3000},
    {"worked_second_band", kRelief, 30000, 50000, 13000},
    {"just_below_second_edge", kRelief, 30000, 29999.5, 29999.5 * 0.3},
    // Above the last edge the last row's band goes on.
    {"above_last_edge_zero_ratio", kRelief, 30000, 80000, 17000},
    {"above_last_edge_keeps_last_ratio", {{30000, 0.3}, {60000, 0.2}}, 30000, 50000, 13000},
    {"one_row_applies_to_all", {{10000, 0.25}}, 30000, 8000, 2000},
    {"rows_at_or_below_start_have_no_width", {{20000, 0.5}, {25000, 0.4}, {60000, 0.2}}, 30000, 10000,
     4000},
    {"first_row_edge_takes_no_part", {{0, 0.30}, {60000, 0.20}, {100000, 0}}, 30000, 50000, 13000},
};

class ReliefSplitTest : public testing::TestWithParam<ReliefCase> {};

TEST_P(ReliefSplitTest, SplitsTheExcess) {
  const ReliefCase &c = GetParam();
  const medsettle::ReliefShare share =
      medsettle::SplitRelief(medsettle::RelativeReliefEdges(Table(c.rows), c.start), c.excess);
  EXPECT_NEAR(share.selfPay, c.selfPay, 1e-6);
  EXPECT_NEAR(share.payment, c.excess - c.selfPay, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReliefSplitTest, testing::ValuesIn(kReliefCases),
                         [](const testing::TestParamInfo<ReliefCase> &i) { return i.param.name; });

TEST(ReliefEdgesTest, FirstEdgeIsZeroAndNoneIsNegative) {
  // The first edge becomes 0 although 45000 lies above the start, the second is clamped from
  // -10000, and the ratios stay with their rows.
  const BandTable j = medsettle::RelativeReliefEdges(Table({{45000, 0.3}, {20000, 0.2}, {70000, 0.1}}), 30000);
  ASSERT_EQ(j.count, 3);
  EXPECT_DOUBLE_EQ(j.edge[0], 0);
  EXPECT_DOUBLE_EQ(j.edge[1], 0);
  EXPECT_DOUBLE_EQ(j.edge[2], 40000);
  EXPECT_DOUBLE_EQ(j.ratio[1], 0.2);
}

TEST(BandTableTest, RefusesAnEleventhRowWithoutTouchingTheTen) {
  BandTable t;
  for (int i = 0; i < medsettle::kMaxBandRows; ++i) ASSERT_TRUE(t.Add(i * 1000.0, 0.1));
  EXPECT_FALSE(t.Add(99999, 0.9));
  EXPECT_EQ(t.count, medsettle::kMaxBandRows);
  EXPECT_DOUBLE_EQ(t.edge[medsettle::kMaxBandRows - 1], 9000);
}

}  // namespace
