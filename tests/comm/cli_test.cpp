// `medsettle card`: cards made and changed by the command, read by the reader.
#include <sys/wait.h>

#include <cstdio>

#include "card_fixture.h"

namespace commtest {
namespace {

// Runs the medsettle command as a child process on a card in the test's temporary directory, then
// checks the outcome from this process through the emulator's own calls. The card file and the
// server file beside it are the only link between the two: a command writes them, and GetNew,
// Purchase or Down reads them back. Where a command must be refused without harm to a card, the
// file's bytes are compared before and after.
class CardCommandTest : public CardTest {
 protected:
  // Runs `medsettle card ARGS` in a UTF-8 locale; returns the exit status.
  int Run(const std::string &args, std::string *out = nullptr) {
    // The shell splits args at spaces, so a value holding one would need quotes. Standard error
    // joins standard output, which lets a failed assertion print the command's own message.
    std::string cmd = "LC_ALL=C.UTF-8 " MEDSETTLE_BINARY_DIR "/bin/medsettle card " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    // The pipe is read to its end first, since closing it early could stop a command that is still
    // writing. pclose gives a wait status, so the exit code has to be unpacked; a command ended by
    // a signal gives -1.
    int status = pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Reads the card through GetNew on each call, so it shows what the last command left on disk.
  std::string CardText(const std::string &name) { return Cut(ReadData(), layout_[Index(name)]); }
};

TEST_F(CardCommandTest, NewCardAsTheReaderSeesIt) {
  std::string out;
  ASSERT_EQ(Run("new --file " + card_ + " --kh 1002 --bxh 330100002 --name 李四 --flags 10100011"
                " --period 202401 --balance 500 --id 33010219800101123X --months 300"
                " --employer 测试单位 --special 12.34",
                &out), 0) << out;
  std::string kh;
  std::string data = ReadData(&kh);
  EXPECT_EQ(kh, "1002");
  auto cut = [&](const char *name) { return Cut(data, layout_[Index(name)]); };
  // Eight bytes as sixteen hex digits: two characters of two bytes each, C0EE and CBC4, then four
  // spaces (20).
  EXPECT_EQ(cut("xm"), "C0EECBC420202020");  // CP936 of the name, space padded
  EXPECT_EQ(cut("bxh"), "330100002           ");
  // The eight flags are one byte in hex: 1010 is A and 0011 is 3.
  EXPECT_EQ(cut("cbxz"), "A3");
  EXPECT_EQ(cut("jzny"), "202401");
  EXPECT_EQ(cut("sfzh"), "33010219800101123XB");
  // Months are four hex digits: 300 = 1 * 256 + 2 * 16 + 12, so 012C.
  EXPECT_EQ(cut("cbny"), "012C");
  EXPECT_EQ(cut("dwmc").substr(0, 16), "B2E2CAD4B5A5CEBB");
  // Amounts are typed with a decimal point and stored in fen as eight digits: 12.34 becomes
  // 00001234.
  EXPECT_EQ(cut("tsbzlj"), "00001234");
  EXPECT_EQ(cut("grzhye"), "00050000");
  EXPECT_EQ(cut("zycs"), "00");
}

TEST_F(CardCommandTest, DefaultsMakeAUsableCard) {
  std::string out;
  ASSERT_EQ(Run("new --file " + card_ + " --kh 1001 --bxh 330100001", &out), 0) << out;
  std::string data = ReadData();
  // Cut returns a shorter text when the data ends inside a field, so equal sizes show that the
  // data reaches the end of each one.
  for (const Field &f : layout_) EXPECT_EQ(Cut(data, f).size(), static_cast<size_t>(f.length)) << f.name;
  EXPECT_EQ(CardText("grzhye"), "00000000");
  char r[16];
  // All amounts are zero, so the purchase passes against the default balance of zero.
  std::string record = "1001" "00000000" "00000000" "00000000" "00" "00000000" "00000000"
                       "20240101000000";
  EXPECT_EQ(Purchase(1, record.c_str(), "00000000", r, r, r, 15), 0);
}

// The layout written into the card is the one the database loads.
TEST_F(CardCommandTest, CardLayoutIsTheDemoTable) {
  ASSERT_EQ(Run("new --file " + card_ + " --kh 1001 --bxh 330100001"), 0);
  // The field lines are searched for as one block, so a line missing, out of order or put in
  // between fails the test.
  std::string expected;
  for (const Field &f : layout_)
    expected += "field=" + f.name + "," + std::to_string(f.start) + "," + std::to_string(f.length) + "\n";
  std::string file = ReadFile(card_);
  EXPECT_NE(file.find(expected), std::string::npos) << file;
  int end = 0;
  for (const Field &f : layout_) {
    EXPECT_EQ(f.start, end) << f.name;  // contiguous
    end = f.start + f.length;
  }
  // 327 characters and the closing zero fill the 328 bytes that ReadData hands to GetNew.
  EXPECT_LE(end, 327);
}

TEST_F(CardCommandTest, ShowDecodes) {
  ASSERT_EQ(Run("new --file " + card_ + " --kh 1001 --bxh 330100001 --name 王五 --balance 123.45"
                " --flags 00000001"), 0);
  std::string out;
  ASSERT_EQ(Run("show --file " + card_, &out), 0) << out;
  EXPECT_NE(out.find("王五"), std::string::npos) << out;
  EXPECT_NE(out.find("123.45"), std::string::npos) << out;
  EXPECT_NE(out.find("00000001"), std::string::npos) << out;
  EXPECT_NE(out.find("330100001"), std::string::npos) << out;
}

TEST_F(CardCommandTest, SetChangesFieldsOrNothing) {
  ASSERT_EQ(Run("new --file " + card_ + " --kh 1001 --bxh 330100001"), 0);
  ASSERT_EQ(Run("set --file " + card_ + " balance=88.5 zycs=3 jzny=202312"), 0);
  EXPECT_EQ(CardText("grzhye"), "00008850");
  EXPECT_EQ(CardText("zycs"), "03");
  EXPECT_EQ(CardText("jzny"), "202312");
  std::string before = ReadFile(card_);
  // The name is five characters, ten bytes in CP936, and the field holds eight. The last entry
  // reaches the command as two arguments: the good balance=1 must not be written when nope is
  // refused.
  for (const char *bad : {"colour=red", "balance=1.234", "balance=ten", "name=一二三四五",
                          "flags=0101", "balance=1 nope"}) {
    std::string out;
    EXPECT_NE(Run("set --file " + card_ + " " + bad, &out), 0) << bad;
    EXPECT_EQ(ReadFile(card_), before) << bad;
  }
  ASSERT_EQ(Run("set --file " + card_ + " --raw by23=x jysj=ABC"), 1);  // unknown field
  ASSERT_EQ(Run("set --file " + card_ + " --raw jysj=ABC"), 0);
  EXPECT_EQ(CardText("jysj"), "ABC           ");
}

TEST_F(CardCommandTest, NewRefusals) {
  EXPECT_NE(Run("new --file " + card_ + " --kh 1001"), 0);  // no insurance number
  EXPECT_NE(Run("new --file " + card_ + " --bxh 1"), 0);    // no card number
  // A refused command must not leave even an empty card file behind.
  EXPECT_TRUE(DirEntries().empty());
  ASSERT_EQ(Run("new --file " + card_ + " --kh 1001 --bxh 1"), 0);
  std::string before = ReadFile(card_);
  EXPECT_NE(Run("new --file " + card_ + " --kh 1002 --bxh 2"), 0);
  EXPECT_EQ(ReadFile(card_), before);
  EXPECT_EQ(Run("new --file " + card_ + " --kh 1002 --bxh 2 --force"), 0);
  std::string kh;
  ReadData(&kh);
  EXPECT_EQ(kh, "1002");
}

TEST_F(CardCommandTest, ServerStateReachesDown) {
  ASSERT_EQ(Run("new --file " + card_ + " --kh 1001 --bxh 330100001"), 0);
  ASSERT_EQ(Run("server --file " + card_ + " balance 1001 77.70"), 0);
  ASSERT_EQ(Run("server --file " + card_ + " carry 1001 5"), 0);
  std::string request = "3301" "0001" "1001" "00000000" "202401";
  char status[4], r[5][16];
  // The emulator runs in this process and looks at the server file on each call, so a change made
  // by the command shows in the next one.
  auto down = [&](int32_t code) {
    return Down(1, request.c_str(), "", 8003, code, status, r[0], r[1], r[2], r[3], r[4], 15);
  };
  ASSERT_EQ(down(1), 0);
  // Operation 1 puts the balance in the second result and operation 0 the carry-over in the
  // fourth, both in fen without leading zeros: 77.70 gives 7770 and 5 gives 500.
  EXPECT_STREQ(r[1], "7770");
  ASSERT_EQ(down(0), 0);
  EXPECT_STREQ(r[3], "500");
  ASSERT_EQ(Run("server --file " + card_ + " lost 1001"), 0);
  EXPECT_EQ(down(1), 101);
  ASSERT_EQ(Run("server --file " + card_ + " found 1001"), 0);
  EXPECT_EQ(down(1), 0);
  std::string out;
  ASSERT_EQ(Run("server --file " + card_ + " show", &out), 0);
  EXPECT_NE(out.find("77.70"), std::string::npos) << out;
  EXPECT_NE(Run("server --file " + card_ + " balance 1001 -1"), 0);
  EXPECT_NE(Run("server --file " + card_ + " vanish 1001"), 0);
}

TEST_F(CardCommandTest, Help) {
  std::string out;
  EXPECT_EQ(Run("--help", &out), 0);
  EXPECT_NE(out.find("card new"), std::string::npos);
  EXPECT_NE(Run("frobnicate"), 0);
}

}  // namespace
}  // namespace commtest
