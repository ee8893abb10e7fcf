// The call trace in MEDSETTLE_COMM_TRACE.
#include "card_fixture.h"

namespace commtest {
namespace {

// Turns on the call trace and compares its lines with the calls made. Each call adds one line with
// the function, its inputs, the result and what it gave back. The order of setup matters: the
// fixture clears the trace setting and makes a GetNew call of its own, so the trace is set after
// that and the file starts without it.
class TraceTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    trace_ = dir_ + "/trace.log";
    setenv("MEDSETTLE_COMM_TRACE", trace_.c_str(), 1);
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::stringstream s(ReadFile(trace_));
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    return lines;
  }
  std::string trace_;
};

TEST_F(TraceTest, OneLinePerCallWithArgumentsAndResult) {
  MakeCard("1001", {{0, "C0EE"}, {24, "00010000"}});
  char status[4], kh[20], data[328], r1[12], r2[12], r3[16];
  // The head is five bytes: two that are not ASCII, a quote, a letter and a backslash. It tests
  // the escaping, and substr(5) below skips it.
  std::string record = "\xB2\xE2\"q\\" "1001" "00000100" "00000200" "00000800" "00" "00003000"
                       "00010000" "20040506080910";
  ASSERT_EQ(Purchase(1, record.c_str(), "00000100", r1, r2, r3, 15), 0);
  ASSERT_EQ(Purchase(1, record.c_str(), "99999999", r1, r2, r3, 15), -3);
  ASSERT_EQ(EraseInfo(1, "100120240100000000", status, 15), 0);
  ASSERT_EQ(GetNew(0, status, kh, data, 15), -6);
  // Faults calls GetNew with the trace switched off, so its call is not among the six lines
  // counted below.
  Faults("Mod=-2");
  setenv("MEDSETTLE_COMM_TRACE", trace_.c_str(), 1);
  ASSERT_EQ(Mod(1, "1001", status, 15), -2);
  // There is no server file, so the account is unknown and the result is 101.
  ASSERT_EQ(Down(1, "33010001100100010000202401", "10.0.0.9", 8003, 1, status, r1, r2, r3, r1,
                 r3, 15), 101);

  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 6u) << ReadFile(trace_);
  std::string quoted = "\"\\xB2\\xE2\\\"q\\\\" + record.substr(5) + "\"";
  EXPECT_EQ(lines[0], "Purchase(1, " + quoted + ", \"00000100\", 15) = 0 result1=\"9900\" "
                      "result2=\"100\" result3=\"20040506080910\"");
  // rfind from position 0 tests only how the line starts; the wording after error= is left open.
  EXPECT_EQ(lines[1].rfind("Purchase(1, " + quoted + ", \"99999999\", 15) = -3 error=", 0), 0u)
      << lines[1];
  EXPECT_EQ(lines[2], "EraseInfo(1, \"100120240100000000\", 15) = 0 status=\"000\"");
  EXPECT_EQ(lines[3], "GetNew(0, 15) = -6 status=\"006\"");
  // The word injected sets a result from the fault setting apart from one the emulator reached
  // itself.
  EXPECT_EQ(lines[4], "Mod(1, \"1001\", 15) = -2 injected status=\"002\"");
  EXPECT_EQ(lines[5].rfind("Down(1, \"33010001100100010000202401\", \"10.0.0.9\", 8003, 1, 15) = 101", 0), 0u)
      << lines[5];
}

TEST_F(TraceTest, GetNewShowsWhatItGave) {
  MakeCard("1001", {{1, "330100001"}});
  std::string number;
  std::string data = ReadData(&number);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "GetNew(1, 15) = 0 card_no=\"1001\" card_data=\"" + data + "\" status=\"000\"");
}

TEST_F(TraceTest, NullTexts) {
  MakeCard("1001", {});
  char status[4];
  EXPECT_EQ(EraseInfo(1, nullptr, status, 15), -2);
  // A null text is written as NULL without quotes, so it cannot be taken for a text with those
  // letters.
  EXPECT_EQ(Lines().at(0), "EraseInfo(1, NULL, 15) = -2 status=\"002\"");
}

}  // namespace
}  // namespace commtest
