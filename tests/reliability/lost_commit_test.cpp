// The link cut at the caller's commit_hos(1), with a visit and its item
// pending: while the answer was on its way (the server committed) the
// commit is reported done and nothing tells the operator to enter the visit
// again; before the commit was sent (nothing committed) the visit is told
// lost by name and can be registered again. PostgreSQL only: a file has no
// link to cut.
#include <gtest/gtest.h>

#include "seam.h"
#include "visit_walk.h"

namespace reliability {
namespace {

struct LostCommitCase {
  const char *name;
  testenv::IoFault cut;  // at the commit's own round trip, the first after the arming
  bool landed;
};

const LostCommitCase kCases[] = {
    {"answer_lost", testenv::IoFault::kServerReceive, true},
    {"never_sent", testenv::IoFault::kServerSend, false},
};

class LostCommitTest : public testing::TestWithParam<LostCommitCase> {};

TEST_P(LostCommitTest, TheDatabaseTellsWhetherItLanded) {
  const LostCommitCase &c = GetParam();
  bool postgres = false;
  for (Backend b : testenv::Backends()) postgres = postgres || b == Backend::PostgreSQL;
  if (!postgres) GTEST_SKIP() << "no PostgreSQL server";
  VisitWalk walk(Backend::PostgreSQL);
  walk.RunUpTo(Stage::Compute);
  if (HasFatalFailure()) return;
  walk.messages.clear();
  medsettle::Context().lastMessage.clear();

  testenv::FailIo(c.cut, 1);
  const int rc = commit_hos(1);
  const bool fired = testenv::IoFaultFired();
  testenv::ClearIoFaults();
  ASSERT_TRUE(fired);

  const std::string visits = walk.desk().Scalar("select count(*) from tbl_jzxx where jzh = ?", {Param::Text(kJzh)});
  const std::string items = walk.desk().Scalar("select count(*) from tbl_jzxmmx where jzh = ?", {Param::Text(kJzh)});
  if (c.landed) {
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(walk.messages.empty()) << walk.messages.front();
    EXPECT_EQ(std::string(medsettle_last_message()), "");
    EXPECT_EQ(visits, "1");
    EXPECT_EQ(items, "1");
  } else {
    EXPECT_EQ(rc, -200);
    ASSERT_EQ(walk.messages.size(), 1u);
    EXPECT_NE(walk.messages[0].find(medsettle::Utf8ToCp936("未提交的就诊已丢失:jzh=MZ0001。请重新登记该就诊(in_jzxx)")),
              std::string::npos)
        << medsettle::Cp936To(walk.messages[0], "UTF-8");
    EXPECT_EQ(std::string(medsettle_last_message()), walk.messages[0]);
    EXPECT_EQ(visits, "0");
    EXPECT_EQ(items, "0");
    // Entered again as told.
    ASSERT_EQ(walk.Run(Stage::Register), 1);
    ASSERT_EQ(walk.Run(Stage::Item), 1);
    ASSERT_EQ(commit_hos(1), 1);
  }
  // Either way the visit goes on to its settlement from the rows now there.
  EXPECT_EQ(walk.Run(Stage::Compute), 1) << (walk.messages.empty() ? "" : walk.messages.back());
}

INSTANTIATE_TEST_SUITE_P(Cut, LostCommitTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LostCommitCase> &info) { return info.param.name; });

}  // namespace
}  // namespace reliability
