// get_ypzfbl and get_zlzfbl on both backends: the answer, the person
// category, the code checks and their switch.
#include <cstring>

#include "visit_fixture.h"

namespace visittest {
namespace {

using medsettle::Context;
using medsettle::Param;

// Put into the text outputs before each call, so a test can tell an output left alone from one
// written, even one written as empty.
constexpr char kUntouched[] = "untouched";

struct Answer {
  int rc = 0;
  char zfbl[32], dj[32], zyffbz[32];
  // Plays the part of kUntouched for the number; the catalogue rows entered here use 0 to 4.
  int32_t number = -99;
  Answer() {
    std::strcpy(zfbl, kUntouched);
    std::strcpy(dj, kUntouched);
    std::strcpy(zyffbz, kUntouched);
  }
};

class CatalogueTest : public VisitDesk {
 protected:
  // Catalogue rows; a code of "" signs the row with the input given.
  void Drug(const char *ypdm, const char *yplx, const char *lbdm, const char *dj,
            const char *zyffbz, const std::string &input, const char *dac = nullptr) {
    // A null dac signs the input, while a given one is stored as it stands, as "abcdef12" is for
    // XD's neighbour XL. The input joins ypdm, yplx, lbdm and the price times 10000: X01, 2, A1
    // and 1.5 give X012A115000. zyffbz is not part of it.
    desk->Exec("insert into tbl_ypml (ypdm, yplx, lbdm, dj, dac, zyffbz) values (?, ?, ?, ?, ?, ?)",
               {Param::Text(ypdm), Param::Int(std::atoi(yplx)), Param::Text(lbdm),
                Param::Double(std::atof(dj)), Param::Text(dac ? dac : Signed(input)),
                Param::Text(zyffbz)});
  }
  void Treatment(const char *zldm, const char *lbdm, const char *dj, int32_t fpgbh,
                 const std::string &input, const char *dac = nullptr) {
    // The input here is zldm, lbdm and the price times 10000, so Z01, B2 and 12.5 give
    // Z01B2125000. fpgbh is stored but not signed.
    desk->Exec("insert into tbl_zlxmmx (zldm, lbdm, dj, dac, fpgbh) values (?, ?, ?, ?, ?)",
               {Param::Text(zldm), Param::Text(lbdm), Param::Double(std::atof(dj)),
                Param::Text(dac ? dac : Signed(input)), Param::Int(fpgbh)});
  }
  void Category(const char *table, const char *lbdm, const char *ryxz, const char *zfbl,
                const std::string &input, const char *dac = nullptr) {
    // Values go in by position, so the table's columns must stand in the order lbdm, ryxz, zfbl,
    // dac. The input is lbdm, ryxz and the ratio times 1000: A1, 21 and 0.1 give A121100.
    desk->Exec(std::string("insert into ") + table + " values (?, ?, ?, ?)",
               {Param::Text(lbdm), Param::Text(ryxz), Param::Double(std::atof(zfbl)),
                Param::Text(dac ? dac : Signed(input))});
  }
  Answer AskDrug(const char *ryxz, const char *cbxz, const char *ypdm) {
    Answer a;
    a.rc = get_ypzfbl(ryxz, cbxz, ypdm, a.zfbl, a.dj, &a.number, a.zyffbz);
    return a;
  }
  Answer AskTreatment(const char *ryxz, const char *cbxz, const char *zldm) {
    // The treatment call has no zyffbz output, so that field keeps its marker even after a
    // success.
    Answer a;
    a.rc = get_zlzfbl(ryxz, cbxz, zldm, a.zfbl, a.dj, &a.number);
    return a;
  }
  // Compares the whole message list, so a test that refuses several times must clear messages
  // before each call. The number is a parameter because a code mismatch has already filled it in,
  // while a missing ratio leaves it at -99.
  void ExpectRefused(const Answer &a, int rc, const std::string &message, int32_t number) {
    EXPECT_EQ(a.rc, rc);
    EXPECT_EQ(Context().lastMessage, message);
    EXPECT_EQ(messages, std::vector<std::string>{message});
    EXPECT_STREQ(a.zfbl, kUntouched);
    EXPECT_STREQ(a.dj, kUntouched);
    EXPECT_STREQ(a.zyffbz, kUntouched);
    EXPECT_EQ(a.number, number);
  }
};

// Both amounts come back as text with four decimals, whatever the precision they were entered
// with, and the number is the drug's yplx.
TEST_P(CatalogueTest, DrugAnswer) {
  Drug("X01", "2", "A1", "1.5", "11", "X012A115000");
  Category("tbl_yplb", "A1", "21", "0.1", "A121100");
  Connect();
  Answer a = AskDrug("21", "00000000", "X01");
  ASSERT_EQ(a.rc, 1) << Context().lastMessage << (messages.empty() ? "" : messages.back());
  EXPECT_STREQ(a.zfbl, "0.1000");
  EXPECT_STREQ(a.dj, "1.5000");
  EXPECT_STREQ(a.zyffbz, "11");
  EXPECT_EQ(a.number, 2);
  EXPECT_TRUE(messages.empty());
}

// The number returned for a treatment is its fpgbh, where a drug returns its yplx.
TEST_P(CatalogueTest, TreatmentAnswer) {
  Treatment("Z01", "B2", "12.5", 4, "Z01B2125000");
  Category("tbl_zllb", "B2", "21", "0.2", "B221200");
  Connect();
  Answer a = AskTreatment("21", "10010000", "Z01");  // the flags play no part
  ASSERT_EQ(a.rc, 1) << Context().lastMessage;
  EXPECT_STREQ(a.zfbl, "0.2000");
  EXPECT_STREQ(a.dj, "12.5000");
  EXPECT_EQ(a.number, 4);
  EXPECT_STREQ(a.zyffbz, kUntouched);
  EXPECT_TRUE(messages.empty());
}

// The first or the fourth character of cbxz being 1 selects category 99 in place of ryxz. 0100 and
// 0010 set other places, 00001111 only places after the fourth, and 001 ends before it, so these
// keep the ratio of category 21. The two ratios differ, so the answer shows which row was read.
TEST_P(CatalogueTest, FlaggedPersonsTakeDrugRatiosFromCategory99) {
  Drug("X01", "1", "A1", "2", "00", "X011A120000");
  Category("tbl_yplb", "A1", "21", "0.1", "A121100");
  Category("tbl_yplb", "A1", "99", "0.3", "A199300");
  Connect();
  struct Case {
    const char *cbxz, *zfbl;
  } cases[] = {{"1000", "0.3000"}, {"0001", "0.3000"}, {"10010000", "0.3000"}, {"1", "0.3000"},
               {"0100", "0.1000"}, {"0010", "0.1000"}, {"00001111", "0.1000"}, {"001", "0.1000"},
               {"", "0.1000"}};
  for (const Case &c : cases) {
    Answer a = AskDrug("21", c.cbxz, "X01");
    ASSERT_EQ(a.rc, 1) << c.cbxz << " " << Context().lastMessage;
    EXPECT_STREQ(a.zfbl, c.zfbl) << c.cbxz;
  }
}

// A missing item and a missing category row give the same -400 and the same text, which names the
// item's code. The number stays at -99 even where the item itself is catalogued, as X99 is.
TEST_P(CatalogueTest, NoRowForTheCategoryUsed) {
  Drug("X99", "1", "C9", "2", "00", "X991C920000");
  Category("tbl_yplb", "C9", "99", "0.3", "C999300");
  Drug("X21", "1", "C1", "2", "00", "X211C120000");
  Category("tbl_yplb", "C1", "21", "0.1", "C121100");
  Treatment("Z99", "D9", "5", 3, "Z99D950000");
  Category("tbl_zllb", "D9", "99", "0.3", "D999300");
  Connect();
  struct Case {
    bool drug;
    const char *ryxz, *cbxz, *code;
  } cases[] = {
      {true, "21", "00000000", "X99"},   // only under 99, person not flagged
      {true, "21", "10000000", "X21"},   // flagged: no second lookup under 21
      {true, "21", "00000000", "NONE"},  // not catalogued
      {false, "21", "10000000", "Z99"},  // treatments never use 99
  };
  for (const Case &c : cases) {
    messages.clear();
    Answer a = c.drug ? AskDrug(c.ryxz, c.cbxz, c.code) : AskTreatment(c.ryxz, c.cbxz, c.code);
    SCOPED_TRACE(c.code);
    ExpectRefused(a, -400, Cp936("找不到代码:") + c.code + Cp936("的自负比例!"), -99);
  }
}

TEST_P(CatalogueTest, CodeMismatchNamesTheInputAndTheStoredCode) {
  // Item rows signed over an input that differs from the one rebuilt, and
  // category rows likewise; each refusal says which.
  Drug("XD", "2", "A1", "1.5", "11", "XD2A115001");
  Category("tbl_yplb", "A1", "21", "0.1", "A121100");
  // XC's own code is good, so the check gets past the item and fails on the category row, which
  // was signed over A221101 while the rebuilt input is A221100.
  Drug("XC", "2", "A2", "1.5", "11", "XC2A215000");
  Category("tbl_yplb", "A2", "21", "0.1", "A221101");
  Drug("XL", "2", "A1", "1.5", "11", "", "abcdef12");  // lower case never verifies
  Treatment("ZD", "B2", "12.5", 4, "ZDB2125001");
  Category("tbl_zllb", "B2", "21", "0.2", "B221200");
  Treatment("ZC", "B3", "12.5", 4, "ZCB3125000");
  Category("tbl_zllb", "B3", "21", "0.2", "B321201");
  Connect();
  // The message quotes the code found in the row, so the expected text reads it back from the
  // table instead of repeating it here.
  auto stored = [&](const char *sql, const char *key) {
    return LibraryQuery(sql, {Param::Text(key)}).at(0).at(0);
  };
  // The input expected in the message is the one rebuilt from the row's columns, not the one
  // signed: XD was signed over XD2A115001 and the message shows XD2A115000. For a category
  // mismatch the text still names the item, but the input is the category's. The number is filled
  // in for both kinds.
  struct Case {
    bool drug;
    const char *code, *message, *input, *dacSql, *dacKey;
    int32_t number;
  } cases[] = {
      {true, "XD", "药品XD的DES校验错误!in=", "XD2A115000",
       "select dac from tbl_ypml where ypdm = ?", "XD", 2},
      {true, "XC", "药品XC的类别DES校验错误!in=", "A221100",
       "select dac from tbl_yplb where lbdm = ?", "A2", 2},
      {true, "XL", "药品XL的DES校验错误!in=", "XL2A115000",
       "select dac from tbl_ypml where ypdm = ?", "XL", 2},
      {false, "ZD", "诊疗ZD的DES校验错误!in=", "ZDB2125000",
       "select dac from tbl_zlxmmx where zldm = ?", "ZD", 4},
      {false, "ZC", "诊疗ZC的DES类别校验错误!in=", "B321200",
       "select dac from tbl_zllb where lbdm = ?", "B3", 4},
  };
  for (const Case &c : cases) {
    messages.clear();
    SCOPED_TRACE(c.code);
    Answer a = c.drug ? AskDrug("21", "0", c.code) : AskTreatment("21", "0", c.code);
    ExpectRefused(a, -300,
                  Cp936(c.message) + c.input + ",dac=" + stored(c.dacSql, c.dacKey), c.number);
  }
}

TEST_P(CatalogueTest, ZeroAndWholeAmountsInTheCodeInputs) {
  // Price 0 ends the item input with one 0; ratios 1 and 0 end the category
  // input with 1000 and 0.
  Drug("X0", "0", "E1", "0", "00", "X00E10");
  Category("tbl_yplb", "E1", "21", "1", "E1211000");
  // The price 0.0001 is the smallest step the factor of 10000 keeps, and it ends the input with a
  // single 1.
  Drug("X1", "3", "E2", "0.0001", "00", "X13E21");
  Category("tbl_yplb", "E2", "21", "0", "E2210");
  Treatment("Z0", "F1", "0", 0, "Z0F10");
  Category("tbl_zllb", "F1", "21", "1", "F1211000");
  Connect();
  // A number of 0 is a real answer for X0 and Z0, and differs from the -99 set before the call.
  struct Case {
    bool drug;
    const char *code, *zfbl, *dj;
    int32_t number;
  } cases[] = {{true, "X0", "1.0000", "0.0000", 0},
               {true, "X1", "0.0000", "0.0001", 3},
               {false, "Z0", "1.0000", "0.0000", 0}};
  for (const Case &c : cases) {
    Answer a = c.drug ? AskDrug("21", "", c.code) : AskTreatment("21", "", c.code);
    ASSERT_EQ(a.rc, 1) << c.code << " " << Context().lastMessage;
    EXPECT_STREQ(a.zfbl, c.zfbl) << c.code;
    EXPECT_STREQ(a.dj, c.dj) << c.code;
    EXPECT_EQ(a.number, c.number) << c.code;
  }
}

// Neither item nor category codes match their rows, and the lookups still answer with the stored
// ratio, price and number.
TEST_P(CatalogueTest, SwitchedOffCodesAreNotChecked) {
  Drug("X01", "2", "A1", "1.5", "11", "", "wrong");
  Category("tbl_yplb", "A1", "21", "0.1", "", "");
  Treatment("Z01", "B2", "12.5", 4, "", "");
  Category("tbl_zllb", "B2", "21", "0.2", "", "00000000");
  Connect({{"dac", "0"}, {"deskey", ""}});
  Answer d = AskDrug("21", "0", "X01");
  EXPECT_EQ(d.rc, 1);
  EXPECT_STREQ(d.zfbl, "0.1000");
  EXPECT_EQ(d.number, 2);
  Answer t = AskTreatment("21", "0", "Z01");
  EXPECT_EQ(t.rc, 1);
  EXPECT_STREQ(t.dj, "12.5000");
  EXPECT_TRUE(messages.empty());
}

TEST_P(CatalogueTest, CodesInTheTextsAreBoundNotSpliced) {
  // The quote would end a spliced SQL literal, and the Chinese character must survive the trip
  // into the query and into the code input alike.
  const std::string quoted = "X'1 " + Cp936("药");
  desk->Exec("insert into tbl_ypml (ypdm, yplx, lbdm, dj, dac, zyffbz) values (?, 1, 'A1', 2, ?, '00')",
             {Param::Text(quoted), Param::Text(Signed(quoted + "1A120000"))});
  Category("tbl_yplb", "A1", "21", "0.1", "A121100");
  Connect();
  Answer a = AskDrug("21", "0", quoted.c_str());
  EXPECT_EQ(a.rc, 1) << Context().lastMessage;
  // Spliced into the query, this text would make the condition true for every row and find the
  // drug above. Bound, it is just a code that no row has.
  EXPECT_EQ(AskDrug("21", "0", "X' or '1'='1").rc, -400);
}

// No item is entered, and the refusal still names the category table, so a missing table is
// reported as -200 and not as a ratio that was not found. The driver's text goes to the messages
// only; lastMessage keeps what it held.
TEST_P(CatalogueTest, DatabaseErrorIsShownNotStored) {
  desk->Exec("drop table tbl_yplb");
  desk->Exec("drop table tbl_zllb");
  Connect();
  for (bool drug : {true, false}) {
    messages.clear();
    Context().lastMessage = "before";
    Answer a = drug ? AskDrug("21", "0", "X01") : AskTreatment("21", "0", "Z01");
    EXPECT_EQ(a.rc, -200);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(drug ? "tbl_yplb" : "tbl_zllb"), std::string::npos) << messages[0];
    EXPECT_EQ(Context().lastMessage, "before");
    EXPECT_EQ(a.number, -99);
    EXPECT_STREQ(a.zfbl, kUntouched);
    // PostgreSQL refuses everything after an error until the transaction ends.
    commit_hos(0);
  }
}

// No Connect is made here, and both lookups return -1 before any catalogue row matters.
TEST_P(CatalogueTest, RefusedWithoutConnection) {
  EXPECT_EQ(AskDrug("21", "0", "X01").rc, -1);
  EXPECT_EQ(AskTreatment("21", "0", "Z01").rc, -1);
}

// Runs each test above once for every backend that Backends() returns.
INSTANTIATE_TEST_SUITE_P(Backends, CatalogueTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
}  // namespace visittest
