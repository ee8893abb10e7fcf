#include "demo_catalogue.h"

#include <stdexcept>

#include "frame/recordset.h"
#include "frame/row_inputs.h"
#include "frame/rowcode.h"
#include "frame/text.h"

namespace medsettle::admin {
namespace {

using medsettle::Param;

struct DemoDrug {
  const char *ypdm;
  int yplx;
  const char *lbdm;
  double dj;  // at most four decimals: the column's scale
  const char *zyffbz;
  const char *ypmc;  // UTF-8 here, CP936 in the database
};

struct DemoTreatment {
  const char *zldm, *lbdm;
  double dj;
  int fpgbh;
  const char *zlmc;
};

struct DemoCategory {
  const char *lbdm, *ryxz;
  double zfbl;
};

// Person category "11" is the ordinary insured person; "99" is the category
// whose drug ratios flagged persons get.
constexpr DemoDrug kDrugs[] = {
    {"Y0001", 1, "JL", 12.5, "00", "阿莫西林胶囊"},
    {"Y0002", 1, "YL", 28.6, "00", "头孢克肟片"},
    {"Y0003", 2, "YL", 15.8, "11", "复方丹参滴丸"},
    {"Y0004", 3, "ZF", 6, "00", "板蓝根颗粒"},
};
constexpr DemoCategory kDrugCategories[] = {
    {"JL", "11", 0},   {"JL", "99", 0.05}, {"YL", "11", 0.1},
    {"YL", "99", 0.2}, {"ZF", "11", 1},    {"ZF", "99", 1},
};
constexpr DemoTreatment kTreatments[] = {
    {"Z0001", "JC", 15, 4, "血常规"},
    {"Z0002", "JC", 60, 5, "胸部X线摄片"},
    {"Z0003", "ZL", 8.5, 6, "静脉输液"},
    {"Z0004", "ZF", 30, 6, "美容换药"},
};
constexpr DemoCategory kTreatmentCategories[] = {
    {"JC", "11", 0.1}, {"JC", "99", 0.2}, {"ZL", "11", 0.05},
    {"ZL", "99", 0.1}, {"ZF", "11", 1},   {"ZF", "99", 1},
};

std::string Code(const std::string &key, const std::string &input) {
  std::string code;
  if (medsettle::MakeRowCode(key, input, code) != 0)
    throw std::runtime_error("no row code can be made under the key '" + key + "'");
  return code;
}

void InsertCategory(medsettle::Database &db, const char *table, const DemoCategory &c,
                    const std::string &key) {
  const std::string input = medsettle::CategoryRowInput(c.lbdm, c.ryxz, c.zfbl);
  medsettle::ExecuteStatement(db, std::string("insert into ") + table + " values (?, ?, ?, ?)",
                              {Param::Text(c.lbdm), Param::Text(c.ryxz), Param::Double(c.zfbl),
                               Param::Text(Code(key, input))});
}

}  // namespace

void LoadDemoCatalogue(medsettle::Database &db, const std::string &key) {
  for (const DemoDrug &d : kDrugs) {
    const std::string input = medsettle::DrugRowInput(d.ypdm, std::to_string(d.yplx), d.lbdm, d.dj);
    medsettle::ExecuteStatement(
        db, "insert into tbl_ypml (ypdm, yplx, lbdm, dj, dac, zyffbz, ypmc) values (?, ?, ?, ?, ?, ?, ?)",
        {Param::Text(d.ypdm), Param::Int(d.yplx), Param::Text(d.lbdm), Param::Double(d.dj),
         Param::Text(Code(key, input)), Param::Text(d.zyffbz),
         Param::Text(medsettle::Utf8ToCp936(d.ypmc))});
  }
  for (const DemoCategory &c : kDrugCategories) InsertCategory(db, "tbl_yplb", c, key);
  for (const DemoTreatment &t : kTreatments) {
    const std::string input = medsettle::TreatmentRowInput(t.zldm, t.lbdm, t.dj);
    medsettle::ExecuteStatement(
        db, "insert into tbl_zlxmmx (zldm, lbdm, dj, dac, fpgbh, zlmc) values (?, ?, ?, ?, ?, ?)",
        {Param::Text(t.zldm), Param::Text(t.lbdm), Param::Double(t.dj),
         Param::Text(Code(key, input)), Param::Int(t.fpgbh),
         Param::Text(medsettle::Utf8ToCp936(t.zlmc))});
  }
  for (const DemoCategory &c : kTreatmentCategories) InsertCategory(db, "tbl_zllb", c, key);
}

}  // namespace medsettle::admin
