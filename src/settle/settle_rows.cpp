/*
 * Turns the visit, item and person rows into the values a settlement works on, and fills the
 * exchange row from them. The row readers come in two forms: one reads a result that is already
 * open, the other runs its own query and hands the result to the first. SettlementReads puts five
 * queries in one batch and takes the results step by step. DrugType2 has to run before Bill,
 * Person and Blacklist, because its answer decides whether they use the batch or query again;
 * Person has to run before Blacklist, which relies on what it found out about the card number.
 */
#include "settle_rows.h"

#include <optional>

#include "card/blacklist.h"
#include "frame/recordset.h"
#include "frame/status.h"
#include "frame/text.h"
#include "frame/visit_row.h"
#include "settle/drug_type2.h"

namespace medsettle {
namespace {

// The visit kind is part of the statement's text, as the traces and the
// cost table (docs/performance.md) show them: "10" outpatient, else "20".
const char *ByKind(const std::string &jzbj, const char *outpatient, const char *inpatient) {
  return jzbj == "10" ? outpatient : inpatient;
}

Outcome FindVisit(CRecordsetEx &rs, const std::string &jzh, int32_t &fysl) {
  if (rs.IsEOF())
    return Outcome::Stored(Status::kNotFound,
                           FormatRuntime(MEDSETTLE_CP936("找不到该人员的就诊信息!jzh=%s"), jzh.c_str()));
  fysl = DecodeVisit(rs, kVisitItemCountColumns).fysl;
  return Status::kOk;
}

Query BillQuery(const std::string &jzbj, const std::string &jzh) {
  return {ByKind(jzbj, "select sum(zfje), sum(je) from tbl_jzxmmx where jzh = ? and jzbj = '10'",
                 "select sum(zfje), sum(je) from tbl_jzxmmx where jzh = ? and jzbj = '20'"),
          {Param::Text(jzh)}};
}

Outcome SumVisitItems(CRecordsetEx &rs, const std::string &jzh, VisitBill &bill) {
  if (rs.IsEOF())
    return Outcome::Stored(Status::kNotFound,
                           FormatRuntime(MEDSETTLE_CP936("找不到该人员的就诊明细信息!jzh=%s"), jzh.c_str()));
  bill.zfje = AmountSumText(ColumnText(rs, 0));
  bill.je = AmountSumText(ColumnText(rs, 1));
  // A sum without grouping returns one row even when no item matches, with null sums, so a visit
  // without items ends here with "0" and not in the refusal above.
  if (bill.zfje.empty()) bill.zfje = "0";
  if (bill.je.empty()) bill.je = "0";
  return Status::kOk;
}

// One query on its own, read by `read`.
template <typename Read>
Outcome Alone(Database &db, const Query &q, Read read) {
  // The recordset lives only for this call, so `read` has to copy out whatever the caller keeps.
  CRecordsetEx rs(db);
  rs.OpenSql(q.sql, q.values);
  return read(rs);
}

}  // namespace

Outcome ReadInsuredPerson(CRecordsetEx &rs, const std::string &bxh, PersonRow &p) {
  if (rs.IsEOF())
    return Outcome::Stored(Status::kNotFound,
                           FormatRuntime(MEDSETTLE_CP936("找不到该人员的信息!bxh=%s"), bxh.c_str()));
  p = DecodePerson(rs, kPersonColumns);
  // Set after the decoded row has replaced the whole of p; PendingExchange later takes scbm from
  // it.
  p.bxh = bxh;
  return Status::kOk;
}

Outcome FindVisit(Database &db, const std::string &jzbj, const std::string &jzh, int32_t &fysl) {
  return Alone(db, VisitItemCountQuery(jzbj, jzh), [&](CRecordsetEx &rs) { return FindVisit(rs, jzh, fysl); });
}

Outcome SumVisitItems(Database &db, const std::string &jzbj, const std::string &jzh, VisitBill &bill) {
  return Alone(db, BillQuery(jzbj, jzh), [&](CRecordsetEx &rs) { return SumVisitItems(rs, jzh, bill); });
}

Outcome ReadInsuredPerson(Database &db, const std::string &bxh, PersonRow &p) {
  return Alone(db, PersonQuery(bxh), [&](CRecordsetEx &rs) { return ReadInsuredPerson(rs, bxh, p); });
}

// Members are initialised in the order the class declares them, so batch_ must stay declared
// before the handles that its Add calls return.
SettlementReads::SettlementReads(Database &db, const std::string &jzbj, const std::string &jzh,
                                 const std::string &bxh)
    : db_(db),
      jzbj_(jzbj),
      jzh_(jzh),
      bxh_(bxh),
      batch_(db),
      visit_(batch_.Add(VisitItemCountQuery(jzbj, jzh))),
      drugType2_(batch_.Add(DrugType2Query(jzbj, jzh))),
      bill_(batch_.Add(BillQuery(jzbj, jzh))),
      person_(batch_.Add(PersonQuery(bxh))),
      blacklist_(batch_.Add(BlacklistOfPersonQuery(bxh))) {}

Outcome SettlementReads::Visit(int32_t &fysl) { return FindVisit(batch_.Take(visit_), jzh_, fysl); }

bool SettlementReads::DrugType2() {
  adjusted_ = ApplyDrugType2Adjustment(db_, jzbj_, jzh_, batch_.Take(drugType2_));
  return adjusted_;
}

Outcome SettlementReads::Bill(VisitBill &bill) {
  // After an adjustment the batch's sums may predate the changed ratios, so the items are summed
  // again.
  return adjusted_ ? SumVisitItems(db_, jzbj_, jzh_, bill) : SumVisitItems(batch_.Take(bill_), jzh_, bill);
}

Outcome SettlementReads::Person(PersonRow &p) {
  // Returning here leaves personHolds_ false.
  if (adjusted_) return ReadInsuredPerson(db_, bxh_, p);
  CRecordsetEx &rs = batch_.Take(person_);
  Outcome read = ReadInsuredPerson(rs, bxh_, p);
  // Runs only after a successful read, while rs is still on the person's row.
  personHolds_ = read.ok() && BlacklistOfPersonHolds(rs, p.khStored);
  return read;
}

Outcome SettlementReads::Blacklist(const PersonRow &p) {
  std::optional<Outcome> verdict;
  if (!adjusted_ && personHolds_) verdict = BlacklistVerdictOf(batch_.Take(blacklist_), jzbj_, bxh_);
  // Closed before the separate blacklist query, and on both paths, so no step that takes from the
  // batch can follow this one.
  batch_.Close();
  return verdict ? std::move(*verdict) : BlacklistVerdict(jzbj_, bxh_, p.kh);
}

ExchangeRow PendingExchange(const std::string &jzbj, const std::string &jzh, const char *tybz,
                            const PersonRow &person, const CardTotals &after) {
  ExchangeRow x;
  x.jzbj = jzbj;
  x.jzh = jzh;
  x.tybz = tybz;
  x.scbm = person.bxh;
  x.ryxz = person.ryxz;
  x.rybj = person.cbxz;
  x.q = person.Totals();
  x.z = after;
  return x;
}

}  // namespace medsettle
