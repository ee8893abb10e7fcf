#include "band_rows.h"

#include "frame/context.h"
#include "frame/recordset.h"
#include "frame/rowcode.h"
#include "frame/statement_display.h"
#include "frame/text.h"

namespace medsettle {

Outcome ReadBandRows(Database &db, const std::string &sql, const Params &params,
                     const std::string &ryxz, const BandMessages &messages, BandTable &rows) {
  CRecordsetEx rs(db);
  rs.OpenSql(sql, params);
  for (; !rs.IsEOF(); rs.MoveNext()) {
    // Dropping rows would move the top edge and every amount above it.
    if (rows.count == kMaxBandRows)
      return Outcome::Stored(Status::kNotFound,
                             FormatRuntime(messages.tooMany, StatementForDisplay(sql, params).c_str()));
    const std::string nd = ColumnText(rs, 0), je = ColumnText(rs, 1), jfnx = ColumnText(rs, 2),
                      xzbj = ColumnText(rs, 3), zfbl = ColumnText(rs, 4), dac = ColumnText(rs, 5);
    const double edge = LeadingNumber(je), ratio = LeadingNumber(zfbl);
    if (Context().dac != 0) {
      const std::string input = BandRowInput(nd, edge, ryxz, jfnx, xzbj, ratio);
      if (Context().checkedCodes.Check(Context().deskey, input, dac) != 0)
        return Outcome::Stored(Status::kCode, FormatRuntime(messages.mismatch, input.c_str(), dac.c_str()));
    }
    rows.Add(edge, ratio);
  }
  return Status::kOk;
}

}  // namespace medsettle
