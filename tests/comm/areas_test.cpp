// The areas the caller owns are never written past their size.
#include <cstring>

#include "card_fixture.h"

namespace commtest {
namespace {

// Gives the card calls output areas of an exact size, framed by a known byte, and checks that the
// results are right and the frame is unchanged. Area holds the framed buffer, while CardTest
// supplies the card file, the faults and the calls. A write past the end lands in the frame, where
// Intact finds it. The sizes include the terminating zero, so an 11-digit amount fills an area of
// 12.
constexpr unsigned char kCanary = 0xA5;

// An area of `size` bytes inside a larger buffer filled with the canary.
struct Area {
  explicit Area(size_t size) : size(size) { std::memset(buf, kCanary, sizeof buf); }
  char *get() { return reinterpret_cast<char *>(buf + 16); }
  // Looks at the 16 bytes in front and at everything behind the area: for size 4 these are bytes 0
  // to 15 and 20 to 431.
  bool Intact() const {
    for (size_t i = 0; i < sizeof buf; ++i)
      if ((i < 16 || i >= 16 + size) && buf[i] != kCanary) return false;
    return true;
  }
  // Reads up to the first zero byte, so the call under test must have ended its text with one.
  std::string Text() const { return std::string(reinterpret_cast<const char *>(buf + 16)); }
  size_t size;
  // Sizes up to 400 keep at least 16 guard bytes behind the area. The largest one used, 328,
  // leaves 88.
  unsigned char buf[16 + 400 + 16];
};

class AreaTest : public CardTest {};

TEST_F(AreaTest, LongestCardFitsItsAreas) {
  // 19-character number and a 327-character data text, the most a card holds.
  std::string kh = "1234567890123456789";
  // 327 digits and the zero fill text(328) exactly; one byte more would hit the frame.
  std::string data(327, '7');
  std::string file = "kh=" + kh + "\ndata=" + data + "\n";
  for (const Field &f : layout_)
    file += "field=" + f.name + "," + std::to_string(f.start) + "," + std::to_string(f.length) + "\n";
  WriteFile(card_, file);
  Area status(4), number(20), text(328);
  ASSERT_EQ(GetNew(1, status.get(), number.get(), text.get(), 15), 0);
  EXPECT_EQ(number.Text(), kh);
  EXPECT_EQ(text.Text(), data);
  EXPECT_EQ(status.Text(), "000");
  EXPECT_TRUE(status.Intact() && number.Intact() && text.Intact());
}

TEST_F(AreaTest, StatusOfEveryResultFitsFourBytes) {
  MakeCard("1001", {{24, "00010000"}});
  // The empty entry is the run without a fault. Written out, -2147483647 alone takes 11
  // characters, yet the status must remain 3 characters and a zero.
  for (const char *fault : {"", "GetNew=-2147483647", "GetNew=101", "GetNew=-12345"}) {
    Faults(fault);
    Area status(4), number(20), text(328);
    GetNew(1, status.get(), number.get(), text.get(), 15);
    EXPECT_TRUE(status.Intact()) << fault;
    EXPECT_EQ(status.Text().size(), 3u) << fault;
  }
}

TEST_F(AreaTest, ServerAndPurchaseResults) {
  MakeCard("1001", {{24, "99999999"}});
  WriteFile(card_ + ".server", "account 1001 99999999999 99999999999 ok\n");
  std::string request = "3301" "0001" "1001" "99999999" "202401";
  // The code decides which area gets the server's amount: r2 for 1, r4 for 0. The frames of all
  // six are checked either way.
  for (int32_t code : {0, 1}) {
    Area status(4), r1(12), r2(12), r3(12), r4(12), r5(16);
    ASSERT_EQ(Down(1, request.c_str(), "10.0.0.9", 8003, code, status.get(), r1.get(), r2.get(),
                   r3.get(), r4.get(), r5.get(), 15), 0);
    EXPECT_EQ((code == 1 ? r2 : r4).Text(), "99999999999");
    for (Area *a : {&status, &r1, &r2, &r3, &r4, &r5}) EXPECT_TRUE(a->Intact()) << code;
  }
  std::string record = "1001" "00000100" "00000200" "00000800" "00" "00003000" "00010000"
                       "20040506080910";
  Area r1(12), r2(12), r3(16);
  ASSERT_EQ(Purchase(1, record.c_str(), "99999999999", r1.get(), r2.get(), r3.get(), 15), -3);
  ASSERT_EQ(Purchase(1, record.c_str(), "00000001", r1.get(), r2.get(), r3.get(), 15), 0);
  // The 11-digit amount was refused with -3 and took nothing off, so the purchase of 1 starts from
  // 99999999 and leaves 99999998.
  EXPECT_EQ(r1.Text(), "99999998");
  EXPECT_EQ(r3.Text(), "20040506080910");
  EXPECT_TRUE(r1.Intact() && r2.Intact() && r3.Intact());
}

}  // namespace
}  // namespace commtest
