#include "inpatient.h"

#include <cmath>

#include "card/blacklist.h"
#include "card/cbxz.h"
#include "card_exchange.h"
#include "civil_servant.h"
#include "deductible.h"
#include "drug_type2.h"
#include "frame/context.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "frame/transaction.h"
#include "settle_rows.h"

namespace medsettle {

namespace {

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

std::string Amount(double yuan) { return FixedText(yuan, 2); }

// Quantities, named alike in the three settlement files:
//   balance     the card balance offered (grzhje)
//   selfPaid    the sum of the items' own self-pay (zfje)
//   covered     the rest of the bill (sum of je less selfPaid)
//   before      the person's accumulated totals as the card gave them (Q)
//   after       those totals once the visit is on the card (Z)
//   bands       the part above the deductible split over the bands
//   split       what of the patient's part the card pays, and the cash
//   cardPaid    the visit's card payment as the caller gives it (mz_ty)
//   returned    what a refund takes off the invoice and special totals
Outcome Settle(Database &db, const InpatientRequest &in, InpatientOutputs &out) {
  const SettleContext &ctx = Context();
  const double balance = CardBalance(in.grzhje);

  // The visit, not yet written to the card.
  SettlementReads reads(db, "20", in.jzh, in.bxh);
  int32_t fysl = 0;
  if (Outcome found = reads.Visit(fysl); !found.ok()) return found;
  if (fysl > 0)
    return Outcome::Stored(Status::kNotFound,
                           FormatRuntime(MEDSETTLE_CP936("找不到该人员的已经结算!jzh=%s"), in.jzh.c_str()));

  // The drug-type-2 adjustment (committed at once when it applies).
  if (reads.DrugType2()) out.tzbz = "11";

  // The bill.
  VisitBill bill;
  if (Outcome found = reads.Bill(bill); !found.ok()) return found;
  out.zfje = bill.zfje;
  const double selfPaid = LeadingNumber(bill.zfje);
  const double covered = LeadingNumber(bill.je) - selfPaid;

  // The person and the blacklist. A failed lookup is a database error like
  // any other here (rolled back, -200), where the inpatient rules alone
  // would have it taken for a blacklisted card.
  PersonRow person;
  if (Outcome found = reads.Person(person); !found.ok()) return found;
  const CardTotals before = person.Totals();
  if (Outcome verdict = reads.Blacklist(person); !verdict.ok()) return verdict;

  int32_t months = person.cbny;
  CardTotals after = before;
  if (IsAccountCharged(person.ryxz, person.cbxz)) {
    // The account-charged categories: the whole covered part on account.
    out.xjje = "0";
    out.jzje = Amount(covered);
    out.kfje = "0";
  } else {
    // Contribution period, deductible, then the bands above it.
    months = ContributionMonths(person.cbny, person.cbsj, in.jsrq);
    const InpatientKeys keys{ctx.workYear, in.yydm, person.ryxz};
    double deductible = 0;
    if (Outcome found = FindDeductibleStandard(db, keys, Saturate(int64_t{person.zycs} + 1), deductible);
        !found.ok())
      return found;
    const double aboveDeductible = covered - deductible;
    double patientShare = 0;
    if (aboveDeductible <= 0) {
      double share = covered;
      if (IsCivilServant(person.cbxz)) {
        SubsidyShare subsidy;
        if (Outcome found = ApplyCivilServantSubsidy(db, ctx.workYear, person.ryxz, share, subsidy); !found.ok())
          return found;
        out.gwybz = Amount(subsidy.subsidy);
        share = subsidy.patientPart;
      }
      out.qfbz = Amount(deductible);
      patientShare = share;
      out.fdzf = "0";
      out.qfzf = Amount(share);
    } else {
      BandSplit bands;
      if (Outcome split = SplitAboveDeductible(db, keys, aboveDeductible, covered, deductible, YuanOf(before.fpje),
                                               months, bands);
          !split.ok())
        return split;
      out.tcje = Amount(bands.pooled);
      if (bands.reliefApplied) out.dbjz = Amount(bands.relief);
      out.fdzf = Amount(bands.selfPay);
      out.qfzf = Amount(deductible);
      if (IsCivilServant(person.cbxz)) {
        SubsidyShare subsidy;
        if (Outcome found = ApplyCivilServantSubsidy(db, ctx.workYear, person.ryxz, deductible, subsidy);
            !found.ok())
          return found;
        out.gwybz = Amount(subsidy.subsidy);
        out.qfzf = Amount(subsidy.patientPart);
        patientShare = subsidy.patientPart + bands.selfPay;
      } else {
        patientShare = deductible + bands.selfPay;
      }
      out.qfbz = Amount(deductible);
      // The pooled total grows by what the visit row records, to the fen.
      after.tcljzfje = before.tcljzfje + FenOfText(*out.tcje);
    }
    after.fpje = before.fpje + FenOfYuan(covered);
    // Card and cash.
    const CardCash split = SplitCardAndCash(patientShare, balance);
    out.kfje = split.kfje;
    out.xjje = split.xjje;
  }
  out.xjje = Amount(LeadingNumber(*out.xjje) + selfPaid);

  // The visit row takes the split.
  auto number = [](const std::optional<std::string> &text) {
    return Param::Double(LeadingNumber(text.value_or("0")));
  };
  // And the pending card exchange, for ic_write: both, and the commit, in
  // one message where the driver takes several. A refused commit is -200
  // and rolled back, never a settlement reported as done.
  ExchangeRow row = PendingExchange("20", in.jzh, "0", person, after);
  row.qfbz = FenOfText(out.qfbz.value_or("0"));
  row.szjfnx = months;
  row.qzycs = person.zycs;
  row.zzycs = Saturate(int64_t{person.zycs} + 1);
  ExecuteAndCommitLast(db, {{"update tbl_jzxx set zfje = ?, xjje = ?, kfje = ?, tcje = ?, jzje = ?, gwybz = ?, "
                            "dbjz = ?, je5 = 0 where jzbj = '20' and jzh = ?",
                            {number(out.zfje), number(out.xjje), number(out.kfje), number(out.tcje),
                             number(out.jzje), number(out.gwybz), number(out.dbjz), Param::Text(in.jzh)}},
                           CardExchangeInsert(row)});
  return Status::kOk;
}

}  // namespace

bool IsAccountCharged(const std::string &ryxz, const std::string &cbxz) {
  return ryxz == "24" || CbxzFlag(cbxz, 1) || CbxzFlag(cbxz, 4);
}

bool IsCivilServant(const std::string &cbxz) { return CbxzFlag(cbxz, 5); }

int32_t ContributionMonths(int32_t cbny, const std::string &cbsj, const std::string &jsrq) {
  const int64_t months = int64_t{cbny} + 12 * (int64_t{IntAt(jsrq, 1, 4)} - IntAt(cbsj, 1, 4)) +
                         (int64_t{IntAt(jsrq, 6, 2)} - IntAt(cbsj, 5, 2));
  return Saturate(months);
}

Outcome ZyCompute(const InpatientRequest &in, InpatientOutputs &out) {
  SettleContext &ctx = Context();
  out.tcje = out.jzje = out.dbjz = out.gwybz = out.qfbz = out.fdzf = out.qfzf = "0";
  out.tczgxe = Amount(ctx.poolCeiling);
  if (in.bxh != ctx.cardBxh) return Outcome::Shown(Status::kRefused, MEDSETTLE_CP936("请先读卡!"));
  return Settle(ctx.database, in, out);
}

}  // namespace medsettle
