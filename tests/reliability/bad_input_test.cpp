// Hostile arguments on every export, on both backends, with the emulated
// card: each argument in turn gets each bad value (and NULL), each output area
// sits between guard bytes. Every call must answer with a status, explain a
// refusal, stay inside the caller's areas and leave the database and the card
// as they were when it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "counter.h"
#include "frame/context.h"
#include "frame/text.h"
#include "medsettle.h"

using medsettle::Param;
using medsettle::Utf8ToCp936;
using testenv::Backend;
using testenv::Counter;

namespace {

constexpr char kKh[] = "1001";
constexpr char kBxh[] = "330100001";
constexpr char kTime[] = "2026-12-22 09:30:15";
constexpr unsigned char kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

struct Bad {
  const char *name;
  std::string value;
  bool null = false;
};

std::vector<Bad> BadTexts() {
  return {
      {"empty", ""},
      {"64KiB", std::string(64 * 1024, 'A')},
      {"64KiB_digits", std::string(64 * 1024, '9')},
      {"not_a_number", "abc"},
      {"huge", "1e308"},
      {"overflowing", "1e999"},
      {"negative", "-5"},
      {"nan", "nan"},
      {"many_digits", "99999999999999999999999"},
      {"sql_drop", "'; drop table tbl_jzxx; --"},
      {"sql_or", "x' or '1'='1"},
      // Double-byte characters whose second byte is a backslash, then quotes.
      {"cp936_5c", "\x95\x5C'\x81\x5C\"\xDD\x5C"},
      {"bad_day", "2026-02-30 00:00:00"},
      {"bad_hour", "2026-12-22 25:61:00"},
      {"iso_t", "2026-12-22T09:30:15"},
      {"null", "", true},
  };
}

// One output area of `room` bytes followed by guard bytes.
class Area {
 public:
  explicit Area(size_t room) : room_(room), block_(room + kGuardBytes, static_cast<char>(kGuard)) {
    block_[0] = '\0';
  }
  char *data() { return block_.data(); }
  // Nothing past the room, and a terminated text inside it.
  bool Intact() const {
    for (size_t i = room_; i < block_.size(); ++i)
      if (static_cast<unsigned char>(block_[i]) != kGuard) return false;
    return std::memchr(block_.data(), '\0', room_) != nullptr;
  }

 private:
  size_t room_;
  std::vector<char> block_;
};

// An export under test: its text arguments, its outputs and how to prepare
// the state it needs before each call.
struct Export {
  const char *name;
  std::vector<std::string> args;  // valid values
  std::vector<size_t> outputs;    // rooms
  std::function<int(const std::vector<const char *> &, const std::vector<char *> &)> call;
  bool prepareCompute = false;  // a pending exchange row first
};

class BadInputTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    counter = std::make_unique<Counter>(GetParam());
    medsettle_set_message_handler(testenv::CaptureMessage, &messages);
    counter->NewCard(kKh, kBxh, {{"balance", "100000.00"}, {"invoice", "300.00"}, {"pooled", "40.00"}});
    ASSERT_EQ(counter->Connect(), 1);
    ReadCard();
    ASSERT_EQ(in_jzxx("10", "MZ0001", "2026-12-22 09:00:00", "ORG1", kBxh, "ks", "", "", "op1"), 1);
    ASSERT_EQ(in_jzmx("10", 1, "MZ0001", "2026-12-22 09:10:00", "D001", "item", "", "", "1", "0", "1", "0.2",
                      "dr", "op1", 1),
              1);
    ASSERT_EQ(in_jzxx("20", "ZY0001", "2026-12-01 09:00:00", "ORG1", kBxh, "ks", "1", "", "op1"), 1);
    ASSERT_EQ(in_jzmx("20", 1, "ZY0001", "2026-12-02 09:10:00", "D001", "item", "", "", "10", "0", "1", "0.1",
                      "dr", "op1", 1),
              1);
    ASSERT_EQ(commit_hos(1), 1);
  }
  void TearDown() override {
    disconnect_server();
    medsettle_set_message_handler(nullptr, nullptr);
    counter.reset();
  }
  testenv::Desk &desk() { return counter->desk(); }

  void ReadCard() {
    char out[10][65] = {};
    ASSERT_EQ(ic_read(out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8], out[9]), 1)
        << (messages.empty() ? "" : messages.back());
  }
  void Compute() {
    char o[8][32];
    ASSERT_EQ(mz_compute(testenv::kHospital, "MZ0001", kBxh, "100000", o[0], o[1], o[2], o[3], o[4], o[5],
                         o[6], o[7]),
              1)
        << (messages.empty() ? "" : messages.back());
  }
  // What the exports may write, and the card.
  std::string State() {
    std::string s;
    for (const char *sql :
         {"select * from tbl_jzxx order by jzbj, jzh, tybz", "select * from tbl_jzxmmx order by jzbj, jzh, tybz, xh",
          "select * from tbl_jzicxx order by id", "select * from tbl_brxx order by bxh"}) {
      for (const auto &row : desk().Query(sql)) {
        for (const std::string &v : row) s += v + "|";
        s += "\n";
      }
      s += "--\n";
    }
    return s + desk().ReadFile("card.dat");
  }

  std::vector<Export> Exports() {
    return {
        {"in_jzxx",
         {"10", "MZ0009", "2026-12-22 09:00:00", "ORG1", kBxh, "ks", "", "", "op1"},
         {},
         [](const auto &a, const auto &) { return in_jzxx(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]); }},
        {"in_jzmx",
         {"10", "MZ0001", "2026-12-22 09:10:00", "D002", "item", "g", "box", "2.5", "0", "3", "0.1", "dr", "op1"},
         {},
         [this](const auto &a, const auto &) {
           return in_jzmx(a[0], ++xh, a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], 1);
         }},
        {"get_ypzfbl",
         {"11", "00000000", "T2"},
         {32, 32, 32},
         [](const auto &a, const auto &o) {
           int32_t yplx = -99;
           return get_ypzfbl(a[0], a[1], a[2], o[0], o[1], &yplx, o[2]);
         }},
        {"get_zlzfbl",
         {"11", "00000000", "Z1"},
         {32, 32},
         [](const auto &a, const auto &o) {
           int32_t fpgbh = -99;
           return get_zlzfbl(a[0], a[1], a[2], o[0], o[1], &fpgbh);
         }},
        {"mz_compute",
         {testenv::kHospital, "MZ0001", kBxh, "100000"},
         {32, 32, 32, 32, 32, 32, 32, 32},
         [](const auto &a, const auto &o) {
           return mz_compute(a[0], a[1], a[2], a[3], o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7]);
         }},
        {"zy_compute",
         {testenv::kHospital, "ZY0001", kBxh, "2026-12-22 10:00:00", "100000"},
         {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32},
         [](const auto &a, const auto &o) {
           return zy_compute(a[0], a[1], a[2], a[3], a[4], o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8],
                             o[9], o[10], o[11]);
         }},
        {"ic_write",
         {"H1", "H2", "MZ0001", kBxh, "0.80", "1", kTime, "10"},
         {},
         [](const auto &a, const auto &) { return ic_write(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]); },
         true},
        {"mz_ty",
         {testenv::kHospital, "", kBxh, "MZ0001", "1.00", "0.80"},
         {},
         [](const auto &a, const auto &) { return mz_ty(a[0], a[1], a[2], a[3], a[4], a[5]); }},
    };
  }

  std::unique_ptr<Counter> counter;
  std::vector<std::string> messages;
  int32_t xh = 100;
};

// The statuses of the interface: success, a refusal, a database error, a
// code, missing data, the blacklist, or a reader result.
bool KnownStatus(int rc) { return rc == 1 || rc == -1 || rc == -200 || rc == -300 || rc == -400 || rc == -500 ||
                                  (rc <= -2 && rc >= -7); }

TEST_P(BadInputTest, EveryArgumentOfEveryExport) {
  for (const Export &e : Exports()) {
    for (size_t i = 0; i < e.args.size(); ++i) {
      for (const Bad &bad : BadTexts()) {
        SCOPED_TRACE(std::string(e.name) + " argument " + std::to_string(i) + " " + bad.name);
        ReadCard();  // the settlement exports want the card read last
        if (e.prepareCompute) Compute();
        ASSERT_EQ(commit_hos(1), 1);
        const std::string before = State();

        std::vector<std::string> values = e.args;
        values[i] = bad.value;
        std::vector<const char *> args;
        for (size_t k = 0; k < values.size(); ++k)
          args.push_back(k == i && bad.null ? nullptr : values[k].c_str());
        std::vector<std::unique_ptr<Area>> areas;
        std::vector<char *> outs;
        for (size_t room : e.outputs) {
          areas.push_back(std::make_unique<Area>(room));
          outs.push_back(areas.back()->data());
        }
        messages.clear();
        medsettle::Context().lastMessage.clear();

        const int rc = e.call(args, outs);

        EXPECT_TRUE(KnownStatus(rc)) << rc;
        for (size_t k = 0; k < areas.size(); ++k) EXPECT_TRUE(areas[k]->Intact()) << "output " << k;
        if (rc != 1) {
          // A reader's result is its own answer and comes back unchanged.
          const bool reader = rc <= -2 && rc >= -7;
          EXPECT_TRUE(reader || !(messages.empty() || messages.back().empty()))
              << "refused without a word: " << rc;
          ASSERT_EQ(commit_hos(1), 1);
          EXPECT_EQ(State(), before) << "written although refused with " << rc;
        }
        // The tables are all still there whatever text was sent.
        EXPECT_EQ(desk().Scalar("select count(*) from tbl_jzxx where jzh = 'MZ0001' and tybz = '0'"), "1");
      }
    }
  }
}

TEST_P(BadInputTest, NullOutputsAreNotWritten) {
  for (const Export &e : Exports()) {
    for (size_t i = 0; i < e.outputs.size(); ++i) {
      SCOPED_TRACE(std::string(e.name) + " output " + std::to_string(i));
      ReadCard();
      std::vector<const char *> args;
      for (const std::string &v : e.args) args.push_back(v.c_str());
      std::vector<std::unique_ptr<Area>> areas;
      std::vector<char *> outs;
      for (size_t k = 0; k < e.outputs.size(); ++k) {
        areas.push_back(std::make_unique<Area>(e.outputs[k]));
        outs.push_back(k == i ? nullptr : areas.back()->data());
      }
      const int rc = e.call(args, outs);
      EXPECT_TRUE(KnownStatus(rc)) << rc;
      for (size_t k = 0; k < areas.size(); ++k) EXPECT_TRUE(areas[k]->Intact()) << "output " << k;
      commit_hos(0);
    }
  }
  // ic_read: each of its ten areas in turn NULL, the others guarded.
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("ic_read output " + std::to_string(i));
    std::vector<std::unique_ptr<Area>> areas;
    char *o[10];
    for (int k = 0; k < 10; ++k) {
      areas.push_back(std::make_unique<Area>(65));
      o[k] = k == i ? nullptr : areas.back()->data();
    }
    EXPECT_EQ(ic_read(o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9]), 1);
    for (int k = 0; k < 10; ++k) EXPECT_TRUE(areas[k]->Intact()) << "output " << k;
  }
}

// A card whose every field is as long as the layout allows still fits the
// ten areas of ic_read.
TEST_P(BadInputTest, WidestCardFitsTheReadAreas) {
  counter->NewCard(kKh, kBxh,
                   {{"xm", "ABCDEFGH"},
                    {"dwmc", "ABCDEFGHIJKLMNOPQRST"},
                    {"balance", "999999.99"},
                    {"sfzh", "330100199912319999"}});
  std::vector<std::unique_ptr<Area>> areas;
  char *o[10];
  for (auto &p : o) {
    areas.push_back(std::make_unique<Area>(65));
    p = areas.back()->data();
  }
  EXPECT_EQ(ic_read(o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9]), 1)
      << (messages.empty() ? "" : messages.back());
  for (size_t k = 0; k < areas.size(); ++k) EXPECT_TRUE(areas[k]->Intact()) << "output " << k;
  EXPECT_STREQ(o[9], "999999.99");
  EXPECT_STREQ(o[1], "ABCDEFGH");
  EXPECT_STREQ(o[6], "ABCDEFGHIJKLMNOPQRST");
}

// Texts with quotes, comment marks and backslash trail bytes are stored as
// given: they are values, never part of a statement.
TEST_P(BadInputTest, MetacharactersAreStoredAsGiven) {
  struct Case {
    const char *jzh, *ks, *xmmc;
  } cases[] = {
      {"Q'1", "'; drop table tbl_jzxx; --", "x' or '1'='1"},
      {"Q\\2", "\x95\x5C'", "\xDD\x5C\"; --"},
      {"Q%_3", "%", "_"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.jzh);
    ASSERT_EQ(in_jzxx("10", c.jzh, "2026-12-22 09:00:00", "ORG1", kBxh, c.ks, "", "", "op1"), 1)
        << (messages.empty() ? "" : messages.back());
    ASSERT_EQ(in_jzmx("10", 1, c.jzh, "2026-12-22 09:10:00", "D001", c.xmmc, "", "", "1", "0", "1", "0", "dr",
                      "op1", 1),
              1);
    ASSERT_EQ(commit_hos(1), 1);
    EXPECT_EQ(desk().Scalar("select ks from tbl_jzxx where jzh = ?", {Param::Text(c.jzh)}), c.ks);
    EXPECT_EQ(desk().Scalar("select xmmc from tbl_jzxmmx where jzh = ?", {Param::Text(c.jzh)}), c.xmmc);
  }
  // A LIKE-free lookup: '%' finds only its own visit.
  EXPECT_EQ(desk().Scalar("select count(*) from tbl_jzxx"), "5");
}

// Amounts the columns cannot hold are refused the same way on both
// backends, before anything is written.
TEST_P(BadInputTest, AmountsBeyondTheColumnsAreRefused) {
  struct Case {
    const char *dj, *sl, *zfbl;
    int rc;
  } cases[] = {
      {"1e300", "1", "0", -200},     {"1", "1e300", "0", -200},    {"99999999999", "1", "0", -200},
      {"5000000", "10000", "0", -200}, {"1", "1", "12345", -200},   {"9999999.99", "1", "0", 1},
      {"-5", "1", "0", 1},           {"5", "-2", "0", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.dj) + " x " + c.sl);
    messages.clear();
    EXPECT_EQ(in_jzmx("10", ++xh, "MZ0001", "2026-12-22 09:10:00", "D001", "item", "", "", c.dj, "0", c.sl, c.zfbl,
                      "dr", "op1", 1),
              c.rc);
    if (c.rc != 1) {
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages.back().rfind(Utf8ToCp936("金额无效!"), 0), 0u) << messages.back();
    }
  }
  ASSERT_EQ(commit_hos(1), 1);
  EXPECT_EQ(desk().Scalar("select count(*) from tbl_jzxmmx where jzh = 'MZ0001'"), "4");
  // The settlement's texts stay within their areas.
  std::vector<std::unique_ptr<Area>> areas;
  char *o[8];
  for (auto &p : o) {
    areas.push_back(std::make_unique<Area>(32));
    p = areas.back()->data();
  }
  EXPECT_EQ(mz_compute(testenv::kHospital, "MZ0001", kBxh, "1e308", o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7]),
            1);
  for (size_t k = 0; k < areas.size(); ++k) EXPECT_TRUE(areas[k]->Intact()) << "output " << k;
}

// The exports refuse before a connection exists, whatever they are given.
TEST_P(BadInputTest, WithoutConnectionNothingIsTouched) {
  disconnect_server();
  for (const Export &e : Exports()) {
    SCOPED_TRACE(e.name);
    std::vector<const char *> args(e.args.size(), nullptr);
    std::vector<std::unique_ptr<Area>> areas;
    std::vector<char *> outs;
    for (size_t room : e.outputs) {
      areas.push_back(std::make_unique<Area>(room));
      outs.push_back(areas.back()->data());
    }
    messages.clear();
    EXPECT_EQ(e.call(args, outs), -1);
    EXPECT_FALSE(messages.empty());
    for (size_t k = 0; k < areas.size(); ++k) EXPECT_TRUE(areas[k]->Intact()) << "output " << k;
  }
  EXPECT_EQ(commit_hos(7), -1);
}

INSTANTIATE_TEST_SUITE_P(Backends, BadInputTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
