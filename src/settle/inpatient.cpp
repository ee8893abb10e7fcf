#include "inpatient.h"

#include <cmath>

#include "card/blacklist.h"
#include "card_exchange.h"
#include "civil_servant.h"
#include "deductible.h"
#include "drug_type2.h"
#include "frame/connection.h"
#include "frame/context.h"
#include "frame/messages.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "frame/transaction.h"

namespace medsettle {

namespace {

bool FlagSet(const std::string &cbxz, size_t position) {
  return cbxz.size() >= position && cbxz[position - 1] == '1';
}

// The integer at characters [from, from + length) of text, counted from 1.
int32_t IntAt(const std::string &text, size_t from, size_t length) {
  if (text.size() < from) return 0;
  return LeadingInt(std::string_view(text).substr(from - 1, length));
}

int32_t Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

std::string Amount(double yuan) { return Format("%.2f", yuan); }

struct InsuredPerson {
  std::string ryxz, cbxz, tsbzljje, gwyljje, tcljzfje, fpje, cbsj, kh;
  int32_t zycs = 0, cbny = 0;
};

bool ReadPerson(Database &db, const std::string &bxh, InsuredPerson &p) {
  CRecordsetEx rs(db);
  rs.OpenSql(
      "select ryxz, cbxz, tsbzljje, gwyljje, tcljzfje, fpje, zycs, cbsj, cbny, kh "
      "from tbl_brxx where bxh = ?",
      {Param::Text(bxh)});
  if (rs.IsEOF()) return false;
  p.ryxz = ColumnText(rs, 0);
  p.cbxz = ColumnText(rs, 1);
  p.tsbzljje = ColumnText(rs, 2);
  p.gwyljje = ColumnText(rs, 3);
  p.tcljzfje = ColumnText(rs, 4);
  p.fpje = ColumnText(rs, 5);
  p.zycs = LeadingInt(ColumnText(rs, 6));
  p.cbsj = ColumnText(rs, 7);
  p.cbny = LeadingInt(ColumnText(rs, 8));
  p.kh = ColumnText(rs, 9);
  return true;
}

int32_t Settle(Database &db, const InpatientRequest &in, InpatientOutputs &out) {
  const SettleContext &ctx = Context();
  const double a = CardBalance(in.grzhje);

  // The visit, not yet written to the card.
  {
    CRecordsetEx rs(db);
    rs.OpenSql("select fysl from tbl_jzxx where jzh = ? and jzbj = '20'", {Param::Text(in.jzh)});
    if (rs.IsEOF()) {
      rs.Close();
      ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("找不到该人员的就诊信息!jzh=%s"), in.jzh.c_str()));
      return -400;
    }
    const int32_t fysl = LeadingInt(ColumnText(rs, 0));
    rs.Close();
    if (fysl > 0) {
      ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("找不到该人员的已经结算!jzh=%s"), in.jzh.c_str()));
      return -400;
    }
  }

  if (ApplyDrugType2Adjustment(db, "20", in.jzh)) out.tzbz = "11";

  std::string w, total;
  {
    CRecordsetEx rs(db);
    rs.OpenSql("select sum(zfje), sum(je) from tbl_jzxmmx where jzh = ? and jzbj = '20'",
               {Param::Text(in.jzh)});
    if (rs.IsEOF()) {
      rs.Close();
      ShowStoredMessage(
          FormatRuntime(MEDSETTLE_CP936("找不到该人员的就诊明细信息!jzh=%s"), in.jzh.c_str()));
      return -400;
    }
    w = AmountSumText(ColumnText(rs, 0));
    total = AmountSumText(ColumnText(rs, 1));
  }
  if (w.empty()) w = "0";
  if (total.empty()) total = "0";
  out.zfje = w;
  const double d0 = LeadingNumber(total) - LeadingNumber(w);

  InsuredPerson person;
  if (!ReadPerson(db, in.bxh, person)) {
    ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("找不到该人员的信息!bxh=%s"), in.bxh.c_str()));
    return -400;
  }
  const double f = LeadingNumber(person.fpje), l = LeadingNumber(person.tcljzfje);
  const double g = LeadingNumber(person.gwyljje), t = LeadingNumber(person.tsbzljje);

  // A failed lookup is a database error like any other here (rolled back,
  // -200), where the inpatient rules alone would have it taken for a
  // blacklisted card.
  if (BlacklistVerdict("20", in.bxh, person.kh) != 1) return +Status::kBlacklisted;

  int32_t months = person.cbny;
  double newF = f, newL = l;
  if (IsAccountCharged(person.ryxz, person.cbxz)) {
    out.xjje = "0";
    out.jzje = Amount(d0);
    out.kfje = "0";
  } else {
    months = ContributionMonths(person.cbny, person.cbsj, in.jsrq);
    const InpatientKeys keys{ctx.workYear, in.yydm, person.ryxz};
    double q = 0;
    if (int32_t rc = FindDeductibleStandard(db, keys, Saturate(int64_t{person.zycs} + 1), q); rc != 1)
      return rc;
    const double x = d0 - q;
    double p = 0;
    if (x <= 0) {
      double d = d0;
      if (IsCivilServant(person.cbxz)) {
        SubsidyShare share;
        if (ApplyCivilServantSubsidy(db, ctx.workYear, person.ryxz, d, share) != 1) return -400;
        out.gwybz = Amount(share.subsidy);
        d = share.patientPart;
      }
      out.qfbz = Amount(q);
      p = d;
      out.fdzf = "0";
      out.qfzf = Amount(d);
    } else {
      BandSplit split;
      if (int32_t rc = SplitAboveDeductible(db, keys, x, d0, q, f, months, split); rc != 1) return rc;
      out.tcje = Amount(split.pooled);
      if (split.reliefApplied) out.dbjz = Amount(split.relief);
      out.fdzf = Amount(split.selfPay);
      out.qfzf = Amount(q);
      if (IsCivilServant(person.cbxz)) {
        SubsidyShare share;
        if (ApplyCivilServantSubsidy(db, ctx.workYear, person.ryxz, q, share) != 1) return -400;
        out.gwybz = Amount(share.subsidy);
        out.qfzf = Amount(share.patientPart);
        p = share.patientPart + split.selfPay;
      } else {
        p = q + split.selfPay;
      }
      out.qfbz = Amount(q);
      // The pooled total grows by what the visit row records, to the fen.
      newL = l + LeadingNumber(*out.tcje);
    }
    newF = f + d0;
    const CardCash split = SplitCardAndCash(p, a);
    out.kfje = split.kfje;
    out.xjje = split.xjje;
  }
  out.xjje = Amount(LeadingNumber(*out.xjje) + LeadingNumber(w));

  auto number = [](const std::optional<std::string> &text) {
    return Param::Double(LeadingNumber(text.value_or("0")));
  };
  ExecuteStatement(db,
                   "update tbl_jzxx set zfje = ?, xjje = ?, kfje = ?, tcje = ?, jzje = ?, gwybz = ?, "
                   "dbjz = ?, je5 = 0 where jzbj = '20' and jzh = ?",
                   {number(out.zfje), number(out.xjje), number(out.kfje), number(out.tcje),
                    number(out.jzje), number(out.gwybz), number(out.dbjz), Param::Text(in.jzh)});

  CardExchangeRow row;
  row.jzbj = "20";
  row.jzh = in.jzh;
  row.tybz = "0";
  row.scbm = in.bxh;
  row.ryxz = person.ryxz;
  row.rybj = person.cbxz;
  row.qfbz = LeadingNumber(out.qfbz.value_or("0"));
  row.szjfnx = months;
  row.qzycs = person.zycs;
  row.qfpljje = f;
  row.qtcljje = l;
  row.qgwyljje = g;
  row.qtsbzlj = t;
  row.zzycs = Saturate(int64_t{person.zycs} + 1);
  row.zfpljje = Cents(newF);
  row.ztcljje = Cents(newL);
  row.zgwyljje = Cents(g);
  row.ztsbzlj = Cents(t);
  InsertCardExchange(db, row);

  // A refused commit is -200 and rolled back, never a settlement reported
  // as done.
  CommitWork(db);
  return 1;
}

}  // namespace

bool IsAccountCharged(const std::string &ryxz, const std::string &cbxz) {
  return ryxz == "24" || FlagSet(cbxz, 1) || FlagSet(cbxz, 4);
}

bool IsCivilServant(const std::string &cbxz) { return FlagSet(cbxz, 5); }

int32_t ContributionMonths(int32_t cbny, const std::string &cbsj, const std::string &jsrq) {
  const int64_t months = int64_t{cbny} + 12 * (int64_t{IntAt(jsrq, 1, 4)} - IntAt(cbsj, 1, 4)) +
                         (int64_t{IntAt(jsrq, 6, 2)} - IntAt(cbsj, 5, 2));
  return Saturate(months);
}

double CardBalance(const std::string &grzhje) {
  const double a = LeadingNumber(grzhje);
  return std::isfinite(a) && a > 0 ? a : 0;
}

CardCash SplitCardAndCash(double patientShare, double cardBalance) {
  if (patientShare > cardBalance) return {Amount(cardBalance), Amount(patientShare - cardBalance)};
  return {Amount(patientShare), "0"};
}

int32_t ZyCompute(const InpatientRequest &in, InpatientOutputs &out) {
  SettleContext &ctx = Context();
  out.tcje = out.jzje = out.dbjz = out.gwybz = out.qfbz = out.fdzf = out.qfzf = "0";
  out.tczgxe = Amount(ctx.poolCeiling);
  if (!RequireConnection()) return -1;
  if (in.bxh != ctx.cardBxh) {
    ShowMessage(MEDSETTLE_CP936("请先读卡!"));
    return -1;
  }
  return Settle(ctx.database, in, out);
}

}  // namespace medsettle
