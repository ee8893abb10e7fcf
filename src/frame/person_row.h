// tbl_brxx, the insured person: its one row type, the one decoding of a
// result row into it, and the queries that read it. Each query's result
// columns are listed beside it (in the order its select names them), so a
// read takes only the columns its query selects, by their place.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "money.h"
#include "recordset.h"

namespace medsettle {

struct PersonRow {
  std::string kh, bxh, xm, sfzh, jgbm, xb, csny, mz, cbxz, dwmc, dwdh, dwyb, jtdz, jtdh, ryxz, cbsj;
  // kh as stored, trailing blanks kept: the blacklist's look-up on the
  // person's row matches the stored text, not the trimmed one.
  std::string khStored;
  int32_t cbny = 0, zycs = 0;
  Fen fpje = 0, tcljzfje = 0, grzhje = 0, tsbzljje = 0, gwyljje = 0;

  // The four accumulated totals (the card's, as last read).
  CardTotals Totals() const { return {fpje, tcljzfje, gwyljje, tsbzljje}; }
};

enum class PersonColumn : uint8_t {
  kh, bxh, xm, sfzh, jgbm, xb, csny, mz, cbxz, dwmc, dwdh, dwyb, jtdz, jtdh, ryxz, cbsj, cbny, zycs,
  fpje, tcljzfje, grzhje, tsbzljje, gwyljje,
};
using PersonColumns = std::span<const PersonColumn>;

// The current row of a result whose columns are `columns`, in order. Read
// at the end of data it is a database error (code 1026).
PersonRow DecodePerson(CRecordsetEx &rs, PersonColumns columns);

// The card's rows (bxh, jgbm): only whether there is one matters.
Query PersonOfCardQuery(const std::string &bxh, const std::string &jgbm);

// What a settlement, the card write and the refund read of the person.
Query PersonQuery(const std::string &bxh);
inline constexpr PersonColumn kPersonColumns[] = {
    PersonColumn::kh,       PersonColumn::ryxz,    PersonColumn::cbxz,     PersonColumn::grzhje,
    PersonColumn::cbsj,     PersonColumn::tsbzljje, PersonColumn::gwyljje, PersonColumn::tcljzfje,
    PersonColumn::fpje,     PersonColumn::zycs,    PersonColumn::cbny,     PersonColumn::jgbm};

// The totals as the card gave them back (the row after the card was read
// again), for the card-exchange row's H columns.
inline constexpr char kReadBackTotalsSql[] =
    "select zycs, fpje, tcljzfje, gwyljje, tsbzljje from tbl_brxx where bxh = ?";
inline constexpr PersonColumn kReadBackTotalsColumns[] = {PersonColumn::zycs, PersonColumn::fpje,
                                                          PersonColumn::tcljzfje, PersonColumn::gwyljje,
                                                          PersonColumn::tsbzljje};
// Their query; its result decoded by those columns, where no person row is
// a database error (reading at end of data).
Query PersonTotalsQuery(const std::string &bxh);

}  // namespace medsettle
