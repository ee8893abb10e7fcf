// The same visit gives the same texts on every backend: a catalogue price of
// four decimals on six items of a drug of type 2, whose adjustment the
// database computes and stores into two-decimal columns. SQL Server and
// PostgreSQL round what they store to the column's scale; on SQLite the
// library rounds it so.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "counter.h"
#include "medsettle.h"

namespace {

using medsettle::Param;
using testenv::Backend;

constexpr char kKh[] = "1001";
constexpr char kBxh[] = "330100001";
constexpr char kJzh[] = "MZ0001";

// Every text of the visit: the outputs of the ratio look-up and of the
// settlement, the items, the visit row and the card-exchange row as stored.
std::vector<std::string> SettleTheExample(Backend backend) {
  testenv::Counter counter(backend);
  testenv::Desk &desk = counter.desk();
  counter.NewCard(kKh, kBxh, {{"balance", "100.00"}, {"category", "21"}});
  desk.Exec("insert into tbl_ypml (ypdm, yplx, lbdm, dj, dac, zyffbz) values ('X01', 2, 'A1', ?, '', '00')",
            {Param::Double(12.3456)});
  desk.Exec("insert into tbl_yplb (lbdm, ryxz, zfbl, dac) values ('A1', '21', 0.15, '')");
  std::vector<std::string> texts;
  std::vector<std::string> messages;
  medsettle_set_message_handler(testenv::CaptureMessage, &messages);
  EXPECT_EQ(counter.Connect({{"dac", "0"}}), 1);
  char card[10][65] = {};
  EXPECT_EQ(ic_read(card[0], card[1], card[2], card[3], card[4], card[5], card[6], card[7], card[8], card[9]), 1);
  EXPECT_EQ(in_jzxx("10", kJzh, "2026-12-22 09:00:00", card[3], kBxh, "NK", "", "", "op1"), 1);
  char zfbl[32] = "", dj[32] = "", zyffbz[32] = "";
  int32_t yplx = 0;
  EXPECT_EQ(get_ypzfbl(card[7], card[8], "X01", zfbl, dj, &yplx, zyffbz), 1);
  texts.insert(texts.end(), {zfbl, dj, std::to_string(yplx), zyffbz});
  for (int xh = 1; xh <= 6; ++xh)
    EXPECT_EQ(in_jzmx("10", xh, kJzh, "2026-12-22 09:10:00", "X01", "drug", "", "", dj, "0", "1", zfbl, "dr",
                      "op1", 2),
              1);
  // A treatment whose price, quantity and ratio have more decimals than
  // their columns keep: a decimal server rounds them half away from zero.
  EXPECT_EQ(in_jzmx("10", 7, kJzh, "2026-12-22 09:10:00", "T01", "treatment", "", "", "2.00005", "0", "1.0005",
                    "0.12345", "dr", "op1", 3),
            1);
  char o[8][64] = {};
  EXPECT_EQ(mz_compute(testenv::kHospital, kJzh, kBxh, card[9], o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7]), 1)
      << (messages.empty() ? "" : messages.back());
  for (const char *out : o) texts.push_back(out);
  disconnect_server();
  medsettle_set_message_handler(nullptr, nullptr);
  for (const char *query :
       {"select xh, dj, sl, zfbl, zfje, je from tbl_jzxmmx where jzh = ? order by xh",
        "select zfje, xjje, kfje, tcje, jzje, gwybz, dbjz, je5 from tbl_jzxx where jzh = ?",
        "select QFPLJJE, ZFPLJJE, QTCLJJE, ZTCLJJE from tbl_jzicxx where JZH = ?"})
    for (const std::vector<std::string> &row : desk.Query(query, {Param::Text(kJzh)})) {
      std::string joined;
      for (const std::string &v : row) joined += (joined.empty() ? "" : "|") + v;
      texts.push_back(joined);
    }
  return texts;
}

TEST(EngineTextsTest, TheSameVisitGivesTheSameTextsOnEveryBackend) {
  std::map<Backend, std::vector<std::string>> texts;
  for (Backend b : testenv::Backends()) texts[b] = SettleTheExample(b);
  const std::vector<std::string> &sqlite = texts[Backend::SQLite];
  // What a decimal server stores: each drug item's amounts rounded to two
  // decimals (12.35 and 1.85) and the treatment's 2.00 and 0.25, their sums
  // (76.10 and 11.35), and the split of 100.00.
  ASSERT_GE(sqlite.size(), 19u);
  EXPECT_EQ(sqlite[4], "11.35");   // zfje
  EXPECT_EQ(sqlite[5], "64.75");   // kfje
  EXPECT_EQ(sqlite[6], "11.35");   // xjje
  EXPECT_EQ(sqlite[18], "7|2.0001|1.001|0.1235|0.25|2.00");
  EXPECT_EQ(sqlite[11], "11");     // tzbz: the adjustment was made
  for (const auto &[backend, each] : texts) {
    SCOPED_TRACE(testenv::BackendName(backend));
    EXPECT_EQ(each, sqlite);
  }
}

}  // namespace
