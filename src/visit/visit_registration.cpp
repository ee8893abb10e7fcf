// in_jzxx: the visit row that the items, the settlement and the card
// write-back hang on. Every amount starts at zero and the code is the
// placeholder until the card write-back signs the row.
#include "frame/recordset.h"
#include "frame/context.h"
#include "frame/shown_statement.h"
#include "visit.h"

namespace medsettle {
namespace {

// All 27 columns in the table's order. The constants are the system's own;
// only the caller's nine texts are markers.
constexpr char kInsertVisit[] =
    "insert into tbl_jzxx values (?, ?, '0', ?, '1900-01-01 00:00:00', ?, ?, ?, ?, ?, "
    "'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', "
    "'1900-01-01', '123', 0, ?, '', 'N', '88888888')";

}  // namespace

Outcome InJzxx(const VisitRegistration &v) {
  // Stored as given, unchecked: the table's own rules are the only refusal.
  const Params values = {Param::Text(v.jzbj), Param::Text(v.jzh),  Param::Text(v.jzrq1),
                         Param::Text(v.jgbm), Param::Text(v.scbm), Param::Text(v.ks),
                         Param::Text(v.ch),   Param::Text(v.tsbzdm), Param::Text(v.czy)};
  // A refusal is not rolled back: the caller decides with commit_hos.
  ShownStatement shown;
  shown.Set(kInsertVisit, values);
  ExecuteStatement(Context().database, kInsertVisit, values);
  return Status::kOk;
}

}  // namespace medsettle
