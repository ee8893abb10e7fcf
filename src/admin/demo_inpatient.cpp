#include "demo_inpatient.h"

#include <stdexcept>

#include "frame/recordset.h"
#include "frame/rowcode.h"
#include "settle/inpatient_params.h"

using medsettle::Param;

namespace medsettle::admin {

namespace {

const char kCategory[] = "11";

std::string Sign(const std::string &key, const std::string &input) {
  std::string code;
  if (medsettle::MakeRowCode(key, input, code) != 0)
    throw std::runtime_error("cannot sign demo rows: the key must be 16 decimal digits");
  return code;
}

struct Band {
  int jfnx;
  double je, zfbl;
};

}  // namespace

void LoadDemoInpatientParameters(medsettle::Database &db, const std::string &key,
                                 const std::string &hospital, const std::string &year) {
  struct Deductible {
    int zycs;
    double qfje, zjbl;
  };
  for (const Deductible &d : {Deductible{2, 600, 0}, Deductible{3, 400, 0}}) {
    const std::string code =
        Sign(key, medsettle::DeductibleRowInput(year, kCategory, hospital, d.zycs, d.qfje, d.zjbl));
    medsettle::ExecuteStatement(
        db,
        "insert into tbl_qfbzcs (nd, yydm, ryxz, zycs, qfje, zjbl, jdbl, dac, tczgxe) "
        "values (?, ?, ?, ?, ?, ?, 0, ?, 60000)",
        {Param::Text(year), Param::Text(hospital), Param::Text(kCategory), Param::Int(d.zycs),
         Param::Double(d.qfje), Param::Double(d.zjbl), Param::Text(code)});
  }

  auto insertBand = [&](const char *xzbj, const Band &b) {
    const std::string jfnx = std::to_string(b.jfnx);
    const std::string code = Sign(key, medsettle::BandRowInput(year, b.je, kCategory, jfnx, xzbj, b.zfbl));
    medsettle::ExecuteStatement(
        db,
        "insert into tbl_fdjscs (yydm, xzbj, ryxz, nd, jfnx, je, zfbl, dac) values (?, ?, ?, ?, ?, ?, ?, ?)",
        {Param::Text(hospital), Param::Text(xzbj), Param::Text(kCategory), Param::Text(year),
         Param::Int(b.jfnx), Param::Double(b.je), Param::Double(b.zfbl), Param::Text(code)});
  };
  // Under five years of contributions, and from five years on.
  for (const Band &b : {Band{0, 0, 0.20}, Band{0, 10000, 0.15}, Band{0, 30000, 0.10}, Band{0, 60000, 0},
                        Band{60, 0, 0.15}, Band{60, 10000, 0.10}, Band{60, 30000, 0.05},
                        Band{60, 60000, 0}})
    insertBand("10", b);
  // Relief above the pooled fund's reach.
  for (const Band &b : {Band{0, 60000, 0.30}, Band{0, 100000, 0.20}, Band{0, 150000, 0.10}})
    insertBand("12", b);

  medsettle::ExecuteStatement(db, "insert into tbl_gwycs values (?, ?, ?, ?)",
                              {Param::Text(year), Param::Text(kCategory), Param::Text("demo"),
                               Param::Double(0.4)});
}

}  // namespace medsettle::admin
