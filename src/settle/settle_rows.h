// The rows a settlement reads, with what their absence tells the caller
// (each decoded by its table's module, frame/*_row.h), and the card exchange
// it leaves: shared by the outpatient and inpatient settlements, and the
// exchange row of the refund.
#pragma once

#include <cstdint>
#include <string>

#include "frame/odbc.h"
#include "frame/outcome.h"
#include "frame/recordset.h"
#include "frame/money.h"
#include "frame/person_row.h"
#include "settle/card_exchange.h"

namespace medsettle {

// The visit row of kind jzbj ("10" outpatient, "20" inpatient). 1 with fysl (the items written to the card,
// 0 until ic_write); -400 with "找不到该人员的就诊信息!jzh=…" stored.
Outcome FindVisit(Database &db, const std::string &jzbj, const std::string &jzh, int32_t &fysl);

// The sums of every item row of the visit, as "%.2f"-like texts ("0" for a
// visit without items).
struct VisitBill {
  std::string zfje, je;
};
// 1; -400 with "找不到该人员的就诊明细信息!jzh=…" stored when the sum
// returns no row at all.
Outcome SumVisitItems(Database &db, const std::string &jzbj, const std::string &jzh, VisitBill &bill);

// The insured person's row (frame/person_row.h: PersonQuery's columns),
// with bxh. 1; -400 with "找不到该人员的信息!bxh=…" stored.
Outcome ReadInsuredPerson(Database &db, const std::string &bxh, PersonRow &person);
// The same on the result of PersonQuery, one query of a batch
// (QueryBatch). The result stays on the person's row, where
// BlacklistOfPersonHolds reads on.
Outcome ReadInsuredPerson(CRecordsetEx &rs, const std::string &bxh, PersonRow &person);

// The reads a settlement starts with, in its order: the visit, the
// drug-type-2 rows, the bill, the person and the blacklist, sent together
// (QueryBatch). After a drug-type-2 adjustment (committed) the bill and the
// person are read again, on their own, after it; the blacklist is looked up
// on its own where the person's row does not give the card number alike
// (BlacklistOfPersonHolds). Each step as the reader above.
class SettlementReads {
 public:
  SettlementReads(Database &db, const std::string &jzbj, const std::string &jzh, const std::string &bxh);
  Outcome Visit(int32_t &fysl);
  // ApplyDrugType2Adjustment.
  bool DrugType2();
  Outcome Bill(VisitBill &bill);
  Outcome Person(PersonRow &person);
  // BlacklistVerdict of the person read.
  Outcome Blacklist(const PersonRow &person);

 private:
  Database &db_;
  std::string jzbj_, jzh_, bxh_;
  QueryBatch batch_;
  QueryBatch::Handle visit_, drugType2_, bill_, person_, blacklist_;
  bool adjusted_ = false;
  bool personHolds_ = false;
};

// The pending exchange row of a visit of `person`: Q the totals before, Z
// `after`; admissions, contribution period and deductible
// left 0 for the caller that has them.
ExchangeRow PendingExchange(const std::string &jzbj, const std::string &jzh, const char *tybz,
                            const PersonRow &person, const CardTotals &after);

}  // namespace medsettle
