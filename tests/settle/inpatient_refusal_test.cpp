// Every refusal of zy_compute with its message and status, on both backends,
// and what each leaves behind.
#include "inpatient_fixture.h"

namespace inpatient_test {
namespace {

class InpatientRefusalTest : public InpatientDesk {
 protected:
  // A person of category ryxz with a visit above the deductible.
  void Ready(const std::string &id, const std::string &ryxz, double total = 20000,
             const std::string &cbxz = "00000000") {
    Person p;
    p.bxh = "B" + id;
    p.kh = "K" + id;
    p.ryxz = ryxz;
    p.cbxz = cbxz;
    Stay(p, "V" + id, total, 2000);
  }
};

struct Refusal {
  const char *id;
  void (*arrange)(InpatientRefusalTest &);
  int rc;
  const char *message;  // UTF-8; a trailing '*' compares the prefix only
};

class RefusalAccess : public InpatientRefusalTest {
 public:
  using InpatientRefusalTest::Band;
  using InpatientRefusalTest::CivilRatio;
  using InpatientRefusalTest::Deductible;
  using InpatientRefusalTest::desk;
  using InpatientRefusalTest::InsertPerson;
  using InpatientRefusalTest::Ready;
  using InpatientRefusalTest::Scheme;
  using InpatientRefusalTest::Visit;
  using InpatientRefusalTest::Bill;
};

RefusalAccess &A(InpatientRefusalTest &t) { return static_cast<RefusalAccess &>(t); }

const Refusal kRefusals[] = {
    {"NOVISIT", [](InpatientRefusalTest &) {}, -400, "找不到该人员的就诊信息!jzh=VNOVISIT"},
    {"SETTLED",
     [](InpatientRefusalTest &t) {
       Person p;
       p.bxh = "BSETTLED";
       A(t).InsertPerson(p);
       A(t).Visit("VSETTLED", "BSETTLED", 3);
     },
     -400, "找不到该人员的已经结算!jzh=VSETTLED"},
    {"NOBODY",
     [](InpatientRefusalTest &t) {
       A(t).Visit("VNOBODY", "BNOBODY");
       A(t).Bill("VNOBODY", 100, 10);
     },
     -400, "找不到该人员的信息!bxh=BNOBODY"},
    {"BLACK",
     [](InpatientRefusalTest &t) {
       A(t).Ready("BLACK", "11");
       A(t).desk->Exec("insert into tbl_hmd (grzh, lb, dac) values ('KBLACK', '01', 'x')");
     },
     -500, "黑名单卡!kh=KBLACK,bxh=BBLACK"},
    {"ARREARS",
     [](InpatientRefusalTest &t) {
       A(t).Ready("ARREARS", "11");
       A(t).desk->Exec("insert into tbl_hmd (grzh, lb, dac) values ('KARREARS', '10', 'x')");
     },
     -500, "欠费黑名单卡!kh=KARREARS,bxh=BARREARS"},
    {"NODEDUCT", [](InpatientRefusalTest &t) { A(t).Ready("NODEDUCT", "41"); }, -400,
     "找不到起付标准参数!sql=select qfje, zjbl, dac, zycs, jdbl from tbl_qfbzcs where nd = '2026' and "
     "yydm = 'H0001' and ryxz = '41' and zycs = (select max(zycs) from tbl_qfbzcs where nd = '2026' and "
     "yydm = 'H0001' and ryxz = '41' and zycs <= 1)"},
    {"ORDINAL",
     [](InpatientRefusalTest &t) {
       A(t).Ready("ORDINAL", "42");
       A(t).Deductible("42", 2, 800);
     },
     -400, "找不到起付标准参数!sql=*"},
    {"DEDUCTCODE",
     [](InpatientRefusalTest &t) {
       A(t).Ready("DEDUCTCODE", "43");
       A(t).Deductible("43", 1, 500, 0.5, "0BADC0DE");
     },
     -300, "起付标准参数校验错误!in=202643H0001150000500,dac=0BADC0DE"},
    {"MONTHS",
     [](InpatientRefusalTest &t) {
       A(t).Ready("MONTHS", "44");
       A(t).Deductible("44", 1, 1000);
       A(t).Band("10", "44", 500, 0, 0.2);
     },
     -400, "找不到分段计算参数!sql=*"},
    {"BANDCODE",
     [](InpatientRefusalTest &t) {
       A(t).Ready("BANDCODE", "45");
       A(t).Deductible("45", 1, 1000);
       A(t).Band("10", "45", 0, 0, 0.2);
       A(t).Band("10", "45", 0, 10000, 0.15, "0BADC0DE");
       A(t).Band("10", "45", 0, 30000, 0.1);
     },
     -300, "分段计算参数校验错误!in=2026100000045010150,dac=0BADC0DE"},
    {"MANYBANDS",
     [](InpatientRefusalTest &t) {
       A(t).Ready("MANYBANDS", "46");
       A(t).Deductible("46", 1, 1000);
       for (int i = 0; i < 11; ++i) A(t).Band("10", "46", 0, i * 5000.0, 0.1);
     },
     -400, "分段计算参数超过10行!sql=*"},
    {"NORELIEF",
     [](InpatientRefusalTest &t) {
       A(t).Ready("NORELIEF", "47", 42000);
       A(t).Scheme("47", false);
     },
     -1, "找不到大病救助参数!sql=*"},
    {"RELIEFCODE",
     [](InpatientRefusalTest &t) {
       A(t).Ready("RELIEFCODE", "48", 42000);
       A(t).Scheme("48", false);
       A(t).Band("12", "48", 0, 30000, 0.3, "0BADC0DE");
     },
     -1, "大病救助参数校验错误!in=2026300000048012300,dac=0BADC0DE"},
    {"MANYRELIEF",
     [](InpatientRefusalTest &t) {
       A(t).Ready("MANYRELIEF", "49", 42000);
       A(t).Scheme("49", false);
       for (int i = 0; i < 11; ++i) A(t).Band("12", "49", 0, 30000 + i * 5000.0, 0.1);
     },
     -1, "大病救助参数超过10行!sql=*"},
    {"NOCIVIL",
     [](InpatientRefusalTest &t) {
       A(t).Ready("NOCIVIL", "50", 20000, "00001000");
       A(t).Scheme("50");
     },
     -400, "找不到公务员参数!sql=select * from tbl_gwycs where nd = '2026' and ryxz = '50'"},
};

TEST_P(InpatientRefusalTest, RefusesWithItsMessage) {
  for (const Refusal &r : kRefusals) r.arrange(*this);
  Connect();
  for (const Refusal &r : kRefusals) {
    SCOPED_TRACE(r.id);
    const std::string bxh = std::string("B") + r.id, jzh = std::string("V") + r.id;
    medsettle::Context().cardBxh = bxh;
    medsettle::Context().lastMessage.clear();
    messages.texts.clear();
    Outputs o;
    EXPECT_EQ(Run(o, bxh, jzh), r.rc);
    std::string expected = Cp(r.message);
    ASSERT_EQ(messages.texts.size(), 1u);
    if (expected.back() == '*') {
      expected.pop_back();
      EXPECT_EQ(messages.texts[0].substr(0, expected.size()), expected) << messages.texts[0];
    } else {
      EXPECT_EQ(messages.texts[0], expected);
    }
    EXPECT_EQ(std::string(medsettle_last_message()), messages.texts[0]);
    EXPECT_EQ(commit_hos(1), 1);
    EXPECT_FALSE(HasExchangeRow(jzh));
    EXPECT_EQ(desk->Scalar("select count(*) from tbl_jzxx where jzh = ? and xjje is not null",
                           {Param::Text(jzh)}),
              "0");
  }
}

TEST_P(InpatientRefusalTest, NotTheLastCardReadInitialisesOutputsOnly) {
  Ready("X", "11");
  Scheme("11");
  Connect();
  medsettle::Context().cardBxh = "";
  Outputs o;
  EXPECT_EQ(Run(o, "BX", "VX"), -1);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], Cp("请先读卡!"));
  EXPECT_STREQ(medsettle_last_message(), "");
  for (const char *out : {o.tcje, o.jzje, o.dbjz, o.gwybz, o.qfbz, o.qfzf, o.fdzf}) EXPECT_STREQ(out, "0");
  EXPECT_STREQ(o.tczgxe, "50000.00");
  for (const char *out : {o.zfje, o.kfje, o.xjje, o.tzbz}) EXPECT_STREQ(out, "ZZ");
}

TEST_P(InpatientRefusalTest, SwitchOffUsesRowsWhoseCodesAreWrong) {
  Ready("OFF", "43");
  Deductible("43", 1, 1000, 0.5, "0BADC0DE");
  Band("10", "43", 0, 0, 0.2, "0BADC0DE");
  Band("10", "43", 0, 10000, 0.15, "0BADC0DE");
  Band("10", "43", 0, 30000, 0.1, "0BADC0DE");
  Connect({{"dac", "0"}});
  medsettle::Context().cardBxh = "BOFF";
  Outputs o;
  ASSERT_EQ(Run(o, "BOFF", "VOFF"), 1);
  EXPECT_STREQ(o.fdzf, "3000.00");
  EXPECT_TRUE(messages.texts.empty());
}

TEST_P(InpatientRefusalTest, TenBandAndReliefRowsAreUsed) {
  Ready("TEN", "51", 62000);
  Deductible("51", 1, 1000);
  // Ten bands 0, 1000, ... 9000 at 0.1 and ten relief bands from 9000.
  for (int i = 0; i < 10; ++i) Band("10", "51", 0, i * 1000.0, 0.1);
  for (int i = 0; i < 10; ++i) Band("12", "51", 0, 9000 + i * 1000.0, 0.5);
  Connect();
  medsettle::Context().cardBxh = "BTEN";
  Outputs o;
  ASSERT_EQ(Run(o, "BTEN", "VTEN"), 1) << messages.texts.back();
  // Bands: X = 59000, top edge 8000, band self-pay 800; relief E = 51000 all
  // at 0.5 (the last relief band goes on above its edge).
  EXPECT_STREQ(o.fdzf, "26300.00");
  EXPECT_STREQ(o.dbjz, "25500.00");
  EXPECT_STREQ(o.tcje, "7200.00");
}

TEST_P(InpatientRefusalTest, DatabaseErrorRollsBack) {
  Ready("DB", "11");
  Scheme("11");
  desk->Exec("drop table tbl_jzicxx");
  Connect();
  medsettle::Context().cardBxh = "BDB";
  Outputs o;
  EXPECT_EQ(Run(o, "BDB", "VDB"), -200);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_STREQ(medsettle_last_message(), "");
  EXPECT_EQ(commit_hos(1), 1);
  // The visit update went with the roll-back.
  EXPECT_EQ(desk->Scalar("select count(*) from tbl_jzxx where jzh = 'VDB' and xjje is not null"), "0");
}

INSTANTIATE_TEST_SUITE_P(Backends, InpatientRefusalTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
}  // namespace inpatient_test
