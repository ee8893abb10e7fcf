// get_ypzfbl and get_zlzfbl: the self-pay ratio and price of a drug or a
// treatment item for a person category, from the catalogue row joined with
// its category row, both verified by their authentication codes.
//
// One lookup serves both catalogues; a CatalogueKind holds what differs
// (tables, the drug type in the item's code input, the person category
// "99", the drug's zyffbz, the messages).
//
// The text outputs are written with at most kRatioOutputRoom - 1 bytes and a
// terminator (never a split double-byte character); the catalogue's numeric
// and two-character columns are always shorter.
#include <cstring>

#include "frame/caller_area.h"
#include "frame/context.h"
#include "frame/recordset.h"
#include "frame/row_inputs.h"
#include "frame/rowcode.h"
#include "frame/text.h"
#include "visit.h"

namespace medsettle {
namespace {

struct CatalogueKind {
  // Selects category lbdm, ryxz, zfbl, dac, then item code, [type,] lbdm,
  // dj, dac, the integer output column [, zyffbz].
  const char *sql;
  // A drug's integer output is its type, which also enters its code input;
  // drugs alone answer zyffbz.
  bool drug;
  // Column positions of the item's values, ascending: each column is read
  // once, in order, as every driver allows.
  int djColumn, itemDacColumn, numberColumn, zyffbzColumn;
  const std::string &(*itemMismatch)();
  const std::string &(*categoryMismatch)();
};

const std::string &NotFound() { return MEDSETTLE_CP936("找不到代码:%s的自负比例!"); }

const CatalogueKind kDrugs = {
    "select tbl_yplb.lbdm, tbl_yplb.ryxz, tbl_yplb.zfbl, tbl_yplb.dac, tbl_ypml.ypdm, "
    "tbl_ypml.yplx, tbl_ypml.lbdm, tbl_ypml.dj, tbl_ypml.dac, tbl_ypml.zyffbz "
    "from tbl_ypml join tbl_yplb on tbl_ypml.lbdm = tbl_yplb.lbdm "
    "where tbl_ypml.ypdm = ? and tbl_yplb.ryxz = ?",
    true, 7, 8, 5, 9,
    [] () -> const std::string & { return MEDSETTLE_CP936("药品%s的DES校验错误!in=%s,dac=%s"); },
    [] () -> const std::string & { return MEDSETTLE_CP936("药品%s的类别DES校验错误!in=%s,dac=%s"); },
};

const CatalogueKind kTreatments = {
    "select tbl_zllb.lbdm, tbl_zllb.ryxz, tbl_zllb.zfbl, tbl_zllb.dac, tbl_zlxmmx.zldm, "
    "tbl_zlxmmx.lbdm, tbl_zlxmmx.dj, tbl_zlxmmx.dac, tbl_zlxmmx.fpgbh "
    "from tbl_zlxmmx join tbl_zllb on tbl_zlxmmx.lbdm = tbl_zllb.lbdm "
    "where tbl_zlxmmx.zldm = ? and tbl_zllb.ryxz = ?",
    false, 6, 7, 8, -1,
    [] () -> const std::string & { return MEDSETTLE_CP936("诊疗%s的DES校验错误!in=%s,dac=%s"); },
    [] () -> const std::string & { return MEDSETTLE_CP936("诊疗%s的DES类别校验错误!in=%s,dac=%s"); },
};

// The values of the first row the lookup returned.
struct CatalogueRow {
  std::string lbdm, zfbl, categoryDac;  // of the category row
  std::string number, dj, itemDac, zyffbz;
};

void WriteText(char *out, const std::string &text) { WriteCallerArea(out, text, kRatioOutputRoom); }

// 1 answered, -400 or -300, as the exports return.
Outcome LookUpRatio(const CatalogueKind &kind, const std::string &code, const std::string &ryxz,
                    const RatioOutputs &out) {
  SettleContext &ctx = Context();
  CatalogueRow row;
  {
    CRecordsetEx rs(ctx.database);
    rs.OpenSql(kind.sql, {Param::Text(code), Param::Text(ryxz)});
    if (rs.IsEOF()) {
      rs.Close();
      return Outcome::Stored(Status::kNotFound, FormatRuntime(NotFound(), code.c_str()));
    }
    row.lbdm = ColumnText(rs, 0);
    row.zfbl = ColumnText(rs, 2);
    row.categoryDac = ColumnText(rs, 3);
    if (kind.drug) row.number = ColumnText(rs, kind.numberColumn);
    row.dj = ColumnText(rs, kind.djColumn);
    row.itemDac = ColumnText(rs, kind.itemDacColumn);
    if (!kind.drug) row.number = ColumnText(rs, kind.numberColumn);
    if (kind.drug) row.zyffbz = ColumnText(rs, kind.zyffbzColumn);
    rs.Close();
  }

  // Written before the checks: a refused row still tells its type.
  if (out.number != nullptr) *out.number = LeadingInt(row.number);

  if (ctx.dac != 0) {
    // The caller's code and the category looked up, not the columns.
    const std::string itemInput = kind.drug ? DrugRowInput(code, row.number, row.lbdm, LeadingNumber(row.dj))
                                            : TreatmentRowInput(code, row.lbdm, LeadingNumber(row.dj));
    if (ctx.checkedCodes.Check(ctx.deskey, itemInput, row.itemDac) == 1)
      return Outcome::Stored(Status::kCode, FormatRuntime(kind.itemMismatch(), code.c_str(), itemInput.c_str(),
                                                          row.itemDac.c_str()));
    const std::string categoryInput = CategoryRowInput(row.lbdm, ryxz, LeadingNumber(row.zfbl));
    if (ctx.checkedCodes.Check(ctx.deskey, categoryInput, row.categoryDac) == 1)
      return Outcome::Stored(Status::kCode, FormatRuntime(kind.categoryMismatch(), code.c_str(),
                                                          categoryInput.c_str(), row.categoryDac.c_str()));
  }

  WriteText(out.zfbl, row.zfbl);
  WriteText(out.dj, row.dj);
  if (kind.drug) WriteText(out.zyffbz, row.zyffbz);
  return Status::kOk;
}

// Persons flagged in the first or fourth place of cbxz take their drug
// ratios from category "99", never from their own.
std::string DrugPersonCategory(const std::string &ryxz, const std::string &cbxz) {
  const bool flagged = (cbxz.size() >= 1 && cbxz[0] == '1') || (cbxz.size() >= 4 && cbxz[3] == '1');
  return flagged ? "99" : ryxz;
}

}  // namespace

Outcome GetYpzfbl(const std::string &ryxz, const std::string &cbxz, const std::string &ypdm,
                  const RatioOutputs &out) {
  return LookUpRatio(kDrugs, ypdm, DrugPersonCategory(ryxz, cbxz), out);
}

// cbxz is accepted for the drug lookup's signature and not examined.
Outcome GetZlzfbl(const std::string &ryxz, const std::string &, const std::string &zldm,
                  const RatioOutputs &out) {
  RatioOutputs treatment = out;
  treatment.zyffbz = nullptr;
  return LookUpRatio(kTreatments, zldm, ryxz, treatment);
}

}  // namespace medsettle
