// GetNew, Purchase, EraseInfo and Mod against card files.
#include "card_fixture.h"

namespace commtest {
namespace {

// Calls GetNew, Purchase, EraseInfo and Mod on card files and reads the outcome back field by
// field. The constants are positions in layout_, used both to fill the card and to cut its data.
// SetUp gives each test the same card 1001, and Update and Record build well-formed requests that
// the refusal tables then spoil in one place. A refused call must return its own code and leave
// the card's bytes as they were.
constexpr int kSpecial = 17, kCivil = 19, kAdmissions = 20, kPooled = 21, kInvoice = 22,
              kTime = 23, kBalance = 24, kPeriod = 7;

class ReaderTest : public CardTest {
 protected:
  // Each total starts with a different value, so a field written in the wrong place, or left alone
  // when it should change, can be seen.
  void SetUp() override {
    CardTest::SetUp();
    MakeCard("1001", {{1, "330100001"}, {kPeriod, "202301"}, {kSpecial, "00000500"},
                      {kCivil, "00000600"}, {kAdmissions, "02"}, {kPooled, "00000700"},
                      {kInvoice, "00000800"}, {kBalance, "00010000"}});
  }
  // head1 + head2 + card number + the totals and time.
  // Card number and the five amounts: special, civil, pooled, invoice, balance.
  static std::string Update(const std::string &kh, const std::string &balance) {
    // Five amounts of eight characters follow the card number, 40 in all. They have no admissions
    // count, which is why Mod leaves that field alone.
    return kh + "00000400" + "00000700" + "00000400" + "00000500" + balance;
  }
  static std::string Record(const std::string &kh, const char *admissions = "03") {
    // The part after the card number is always 56 characters: 3 * 8 + 2 + 2 * 8 + 14. The heads in
    // front may vary in length, so the number is found by counting from the end.
    return std::string("H1") + "H2" + kh + "00000100" + "00000200" + "00000800" + admissions +
           "00003000" + "00010000" + "20040506080910";
  }
};

TEST_F(ReaderTest, GetNewGivesNumberAndData) {
  char status[4], kh[20], data[328];
  ASSERT_EQ(GetNew(1, status, kh, data, 15), 0);
  EXPECT_STREQ(status, "000");
  EXPECT_STREQ(kh, "1001");
  EXPECT_EQ(Cut(data, layout_[1]), "330100001           ");
  EXPECT_EQ(Cut(data, layout_[kBalance]), "00010000");
  // GetNew gives the data up to the end of the last field, with nothing after it.
  EXPECT_EQ(std::string(data).size(), static_cast<size_t>(layout_.back().start + layout_.back().length));
}

TEST_F(ReaderTest, NoCardAndNoReader) {
  char status[4], kh[20], data[328], r[16];
  std::remove(card_.c_str());
  EXPECT_EQ(GetNew(1, status, kh, data, 15), -1);
  EXPECT_STREQ(status, "001");
  EXPECT_EQ(Purchase(1, Record("1001").c_str(), "00000100", r, r, r, 15), -1);
  // A good card is put back, so that the -6 below can come only from the port number.
  MakeCard("1001", {{kBalance, "00010000"}});
  std::string before = ReadFile(card_);
  for (int32_t com : {0, -1}) {
    EXPECT_EQ(GetNew(com, status, kh, data, 15), -6);
    EXPECT_EQ(Purchase(com, Record("1001").c_str(), "00000100", r, r, r, 15), -6);
    EXPECT_EQ(EraseInfo(com, "100120240100000000", status, 15), -6);
    EXPECT_EQ(Mod(com, "10010000000000000000000000000000000000000", status, 15), -6);
    EXPECT_EQ(Down(com, "H0001100100010000202401", "127.0.0.1", 8003, 1, status, r, r, r, r, r, 15), -6);
  }
  EXPECT_EQ(ReadFile(card_), before);
}

TEST_F(ReaderTest, PurchaseDebitsAndWritesTotals) {
  char r1[12], r2[12], r3[16];
  ASSERT_EQ(Purchase(1, Record("1001").c_str(), "00001500", r1, r2, r3, 15), 0);
  // Results come without leading zeros, while the card keeps eight digits: 10000 - 1500 is 8500
  // here and 00008500 there.
  EXPECT_STREQ(r1, "8500");
  EXPECT_STREQ(r2, "1500");
  EXPECT_STREQ(r3, "20040506080910");
  std::string data = ReadData();
  // Totals are replaced by those in the record, not added to: 500 becomes 100, not 600.
  EXPECT_EQ(Cut(data, layout_[kSpecial]), "00000100");
  EXPECT_EQ(Cut(data, layout_[kCivil]), "00000200");
  EXPECT_EQ(Cut(data, layout_[kAdmissions]), "03");
  EXPECT_EQ(Cut(data, layout_[kPooled]), "00003000");
  EXPECT_EQ(Cut(data, layout_[kInvoice]), "00010000");
  EXPECT_EQ(Cut(data, layout_[kTime]), "20040506080910");
  EXPECT_EQ(Cut(data, layout_[kBalance]), "00008500");
  EXPECT_EQ(Cut(data, layout_[1]), "330100001           ");  // others untouched
  EXPECT_EQ(Cut(data, layout_[kPeriod]), "202301");
}

TEST_F(ReaderTest, OutpatientRecordKeepsAdmissions) {
  char r[16];
  ASSERT_EQ(Purchase(1, Record("1001", "00").c_str(), "00000000", r, r, r, 15), 0);
  // An admissions count of 00 in the record means "leave it", so the card keeps 02 while the other
  // totals are still written.
  EXPECT_EQ(CardField(kAdmissions), "02");
  EXPECT_EQ(CardField(kInvoice), "00010000");
  EXPECT_EQ(CardField(kBalance), "00010000");
}

TEST_F(ReaderTest, PurchaseOfTheWholeBalance) {
  char r[16];
  // The balance may be spent down to exactly zero; one fen more, 00010001, is refused with -3 in
  // the next test.
  ASSERT_EQ(Purchase(1, Record("1001").c_str(), "00010000", r, r, r, 15), 0);
  EXPECT_EQ(CardField(kBalance), "00000000");
}

TEST_F(ReaderTest, PurchaseRefusalsLeaveTheCardAlone) {
  // With 10019 the four characters before the fixed part are 0019, hence -4. The text put in place
  // of the time also has 14 characters, so its form is refused and not the length of the record.
  const struct {
    const char *what;
    std::string record, amount;
    int32_t result;
  } cases[] = {
      {"balance too low", Record("1001"), "00010001", -3},
      {"another card", Record("1002"), "00000100", -4},
      {"card number only in the middle", Record("10019"), "00000100", -4},
      {"amount not fen", Record("1001"), "12.50", -2},
      {"empty amount", Record("1001"), "", -2},
      {"negative amount", Record("1001"), "-0000100", -2},
      {"record too short", "1001000001000000020000000800", "00000100", -2},
      {"time not digits", Record("1001").substr(0, Record("1001").size() - 14) + "2004-05-06 08:", "00000100", -2},
  };
  std::string before = ReadFile(card_);
  for (const auto &c : cases) {
    // A refused purchase must not touch the caller's results either; the "x" shows it.
    char r1[12] = "x", r2[12] = "x", r3[16] = "x";
    EXPECT_EQ(Purchase(1, c.record.c_str(), c.amount.c_str(), r1, r2, r3, 15), c.result) << c.what;
    EXPECT_EQ(ReadFile(card_), before) << c.what;
    EXPECT_STREQ(r1, "x") << c.what;
  }
  char r[16];
  EXPECT_EQ(Purchase(1, nullptr, "00000100", r, r, r, 15), -2);
  EXPECT_EQ(Purchase(1, Record("1001").c_str(), nullptr, r, r, r, 15), -2);
  EXPECT_EQ(ReadFile(card_), before);
}

TEST_F(ReaderTest, EraseInfoStartsTheNewPeriod) {
  char status[4];
  // The request is the card number, the new year-month and eight zeros.
  ASSERT_EQ(EraseInfo(1, "100120240100000000", status, 15), 0);
  EXPECT_STREQ(status, "000");
  std::string data = ReadData();
  EXPECT_EQ(Cut(data, layout_[kPeriod]), "202401");
  for (int f : {kSpecial, kCivil, kPooled, kInvoice}) EXPECT_EQ(Cut(data, layout_[f]), "00000000") << f;
  EXPECT_EQ(Cut(data, layout_[kAdmissions]), "00");
  // Money is not part of the period: the totals and admissions go to zero, the balance stays.
  EXPECT_EQ(Cut(data, layout_[kBalance]), "00010000");
}

TEST_F(ReaderTest, EraseInfoRefusals) {
  // The last 14 characters are the year-month and zeros, and all before them must equal the card's
  // number. 1001120240100000000 leaves 10011, which begins with 1001 but is another number. The
  // last request has only 13 characters.
  const struct {
    const char *request;
    int32_t result;
  } cases[] = {
      {"100220240100000000", -4},   // another card
      {"1001120240100000000", -4},  // a longer number that ends like it
      {"100120240100000001", -2},   // not the eight zeros
      {"10012024A100000000", -2},   // year-month not digits
      {"2024010000000", -2},        // too short
  };
  std::string before = ReadFile(card_);
  char status[4];
  for (const auto &c : cases) {
    EXPECT_EQ(EraseInfo(1, c.request, status, 15), c.result) << c.request;
    EXPECT_EQ(ReadFile(card_), before) << c.request;
  }
}

TEST_F(ReaderTest, ModWritesTheRefundTotals) {
  char status[4];
  // The balance is set to the value sent, 11500, and not added to the 10000 on the card.
  ASSERT_EQ(Mod(1, Update("1001", "00011500").c_str(), status, 15), 0);
  EXPECT_STREQ(status, "000");
  std::string data = ReadData();
  EXPECT_EQ(Cut(data, layout_[kSpecial]), "00000400");
  EXPECT_EQ(Cut(data, layout_[kCivil]), "00000700");
  EXPECT_EQ(Cut(data, layout_[kPooled]), "00000400");
  EXPECT_EQ(Cut(data, layout_[kInvoice]), "00000500");
  EXPECT_EQ(Cut(data, layout_[kBalance]), "00011500");
  EXPECT_EQ(Cut(data, layout_[kAdmissions]), "02");
}

TEST_F(ReaderTest, ModKeepsANegativeTotalAsSent) {
  char status[4];
  // The sign takes the place of one digit, so the amount still fills its eight characters.
  ASSERT_EQ(Mod(1, ("1001-0003000" + std::string(32, '0')).c_str(), status, 15), 0);
  EXPECT_EQ(CardField(kSpecial), "-0003000");
}

TEST_F(ReaderTest, ModRefusals) {
  // The number is whatever stands before the last 40 characters. One digit too many leaves 10010
  // and one too few leaves 100, so both look like another card. A negative balance is refused with
  // -3, although a negative total is accepted.
  const struct {
    std::string update;
    int32_t result;
  } cases[] = {
      {Update("1002", "00011500"), -4},
      {Update("1001", "000115000"), -4},  // a nine-digit balance shifts the fields
      {Update("1001", "-0000100"), -3},
      {Update("1001", "000115.0"), -2},
      {Update("1001", "0011500"), -4},    // a short one too
      {"00000400", -2},
  };
  std::string before = ReadFile(card_);
  char status[4];
  for (const auto &c : cases) {
    EXPECT_EQ(Mod(1, c.update.c_str(), status, 15), c.result) << c.update;
    EXPECT_EQ(ReadFile(card_), before) << c.update;
  }
}

TEST_F(ReaderTest, CorruptCardFile) {
  // A number of 20 digits would leave no room for the closing zero in the caller's 20 bytes. A
  // field at 320 with length 10 would end at 330, past the 327 characters a card can hold.
  const char *files[] = {
      "kh=1001\n",                                   // no data
      "data=0000\n",                                 // no number
      "kh=12345678901234567890\ndata=00\n",          // number too long
      "kh=1001\ndata=00\nfield=xm,0,x\n",           // bad layout line
      "kh=1001\ndata=00\nfield=xm,320,10\n",        // field past the card
      "kh=1001\ndata=00\ncolour=red\n",              // unknown key
  };
  char status[4], kh[20] = "x", data[328] = "x";
  for (const char *f : files) {
    WriteFile(card_, f);
    EXPECT_EQ(GetNew(1, status, kh, data, 15), -7) << f;
    EXPECT_STREQ(kh, "x") << f;
  }
  // Readable, but too few fields to write the totals to.
  WriteFile(card_, "kh=1001\ndata=0000\nfield=xm,0,4\n");
  // Reading needs just a number and data, so this card passes GetNew. EraseInfo has to write
  // fields that the one-line layout does not have, so it gives -7.
  EXPECT_EQ(GetNew(1, status, kh, data, 15), 0);
  EXPECT_EQ(EraseInfo(1, "100120240100000000", status, 15), -7);
}

}  // namespace
}  // namespace commtest
