#include "outpatient.h"

#include <string>

#include "card/blacklist.h"
#include "frame/caller_area.h"
#include "frame/context.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "frame/transaction.h"
#include "settle/card_cash.h"
#include "settle/card_exchange.h"
#include "settle/drug_type2.h"
#include "settle/settle_rows.h"

namespace medsettle {
namespace {

void Put(char *out, const std::string &text) { WriteCallerArea(out, text, kAmountRoom); }

}  // namespace

// The quantities are named as in the inpatient settlement (inpatient.cpp).
Outcome MzCompute(const char *yydm, const char *jzh, const char *bxh, const char *grzhje, char *zfje,
                  char *kfje, char *xjje, char *tcje, char *jzje, char *dbjz, char *gwybz, char *tzbz) {
  (void)yydm;  // the outpatient split does not depend on the hospital
  // Outpatient visits pay nothing from the funds.
  Put(tcje, "0");
  Put(jzje, "0");
  Put(dbjz, "0");
  Put(gwybz, "0");
  Put(tzbz, "00");
  // A balance that is negative or no number offers nothing: a negative one
  // would have the card "pay" a negative amount, crediting it with cash.
  const double balance = CardBalance(grzhje);

  // Only the person whose card was read last.
  SettleContext &ctx = Context();
  if (ctx.cardBxh != bxh) return Outcome::Shown(Status::kRefused, MEDSETTLE_CP936("请先读卡!"));
  Database &db = ctx.database;

  // The visit.
  SettlementReads reads(db, "10", jzh, bxh);
  int32_t fysl = 0;
  if (Outcome found = reads.Visit(fysl); !found.ok()) return found;

  // The drug-type-2 adjustment: six or more type-2 drug rows change the
  // ratios (committed at once).
  if (reads.DrugType2()) Put(tzbz, "11");

  // The bill: every item row of the visit.
  VisitBill bill;
  if (Outcome found = reads.Bill(bill); !found.ok()) return found;
  Put(zfje, bill.zfje);
  const double selfPaid = LeadingNumber(bill.zfje);
  const double covered = LeadingNumber(bill.je) - selfPaid;

  // The person's totals before, which an outpatient visit leaves as they
  // are; then the blacklist.
  PersonRow person;
  if (Outcome found = reads.Person(person); !found.ok()) return found;
  if (Outcome verdict = reads.Blacklist(person); !verdict.ok()) return verdict;

  // Card and cash: the card pays the covered amount as far as the balance
  // goes; the shortfall is rounded before the self-pay total is added.
  const CardCash split = SplitCardAndCash(covered, balance);
  const std::string cash = Format("%.2f", LeadingNumber(split.xjje) + selfPaid);
  Put(kfje, split.kfje);
  Put(xjje, cash);

  // The visit row takes the split.
  // And the pending card exchange: totals unchanged, so Z equals Q. Both,
  // and the commit, in one message where the driver takes several.
  ExecuteAndCommitLast(db, {{"update tbl_jzxx set zfje = ?, xjje = ?, kfje = ?, tcje = ?, jzje = ?, gwybz = ?, "
                            "dbjz = ?, je5 = 0 where jzbj = '10' and jzh = ?",
                            {Param::Double(selfPaid), Param::Double(LeadingNumber(cash)),
                             Param::Double(LeadingNumber(split.kfje)), Param::Double(0), Param::Double(0),
                             Param::Double(0), Param::Double(0), Param::Text(jzh)}},
                           CardExchangeInsert(PendingExchange("10", jzh, "0", person, person.Totals()))});
  return Status::kOk;
}

}  // namespace medsettle
