/*
 * Turns result rows of the visit table into VisitRow values and builds the parameterised queries
 * that fetch them. DecodeVisit reads by position, so the column list passed to it must follow the
 * order of the select that produced the result. Each column is read once as text, then stored as
 * text, an amount or a count, and the columns the row's code covers are also kept raw. The query
 * builders only pair SQL text with parameters; they touch no database.
 */
#include "visit_row.h"

#include <optional>

#include "text.h"

namespace medsettle {
namespace {

// The place of a column in the row's code input (kVisitCodeColumns), none
// for one it does not cover.
std::optional<int> CodePlace(VisitColumn c) {
  // The seven amounts sit side by side from kVisitCodeFirstAmount, zfje at +0 through dbjz at +6.
  // Columns such as tybz or je3 have no place, so changing them leaves the code's input as it was.
  switch (c) {
    case VisitColumn::jzbj: return 0;
    case VisitColumn::jzh: return 1;
    case VisitColumn::jzrq2: return kVisitCodeTimeColumn;
    case VisitColumn::scbm: return 3;
    case VisitColumn::zfje: return kVisitCodeFirstAmount;
    case VisitColumn::xjje: return kVisitCodeFirstAmount + 1;
    case VisitColumn::kfje: return kVisitCodeFirstAmount + 2;
    case VisitColumn::tcje: return kVisitCodeFirstAmount + 3;
    case VisitColumn::jzje: return kVisitCodeFirstAmount + 4;
    case VisitColumn::gwybz: return kVisitCodeFirstAmount + 5;
    case VisitColumn::dbjz: return kVisitCodeFirstAmount + 6;
    default: return std::nullopt;
  }
}

}  // namespace

// Fields whose column is not listed keep their defaults, so a 0 amount or empty text can also mean
// "not selected".
VisitRow DecodeVisit(CRecordsetEx &rs, VisitColumns columns, int first) {
  VisitRow v;
  for (size_t i = 0; i < columns.size(); ++i) {
    const VisitColumn c = columns[i];
    // A skipped column still uses up its position: in kVisitCodeOfWholeRow, jzrq2 is entry 4 and
    // is read at first + 4 although entries 2 and 3 are passed over.
    if (c == VisitColumn::other) continue;
    const int at = first + static_cast<int>(i);
    const std::string text = ColumnText(rs, at);
    // The code's input takes the text before any conversion to Fen, with the SQL type beside it.
    if (const std::optional<int> place = CodePlace(c)) {
      v.code.text[*place] = text;
      v.code.sqlType[*place] = rs.column(static_cast<int16_t>(at)).sqlType;
    }
    switch (c) {
      case VisitColumn::jzbj: v.jzbj = text; break;
      case VisitColumn::jzh: v.jzh = text; break;
      case VisitColumn::tybz: v.tybz = text; break;
      case VisitColumn::jzrq1: v.jzrq1 = text; break;
      case VisitColumn::jzrq2: v.jzrq2 = text; break;
      case VisitColumn::jgbm: v.jgbm = text; break;
      case VisitColumn::scbm: v.scbm = text; break;
      case VisitColumn::ks: v.ks = text; break;
      case VisitColumn::ch: v.ch = text; break;
      case VisitColumn::tsbzdm: v.tsbzdm = text; break;
      case VisitColumn::zfje: v.zfje = FenOfText(text); break;
      case VisitColumn::xjje: v.xjje = FenOfText(text); break;
      case VisitColumn::kfje:
        v.kfje = FenOfText(text);
        v.kfjeText = text;
        break;
      case VisitColumn::tcje: v.tcje = FenOfText(text); break;
      case VisitColumn::jzje: v.jzje = FenOfText(text); break;
      case VisitColumn::gwybz: v.gwybz = FenOfText(text); break;
      case VisitColumn::dbjz: v.dbjz = FenOfText(text); break;
      case VisitColumn::je3: v.je3 = FenOfText(text); break;
      case VisitColumn::je4: v.je4 = FenOfText(text); break;
      case VisitColumn::je5: v.je5 = FenOfText(text); break;
      case VisitColumn::scrq: v.scrq = text; break;
      case VisitColumn::bz: v.bz = text; break;
      // Text without digits gives a count of 0.
      case VisitColumn::fysl: v.fysl = LeadingInt(text); break;
      case VisitColumn::czy: v.czy = text; break;
      case VisitColumn::bbrq: v.bbrq = text; break;
      case VisitColumn::clbj: v.clbj = text; break;
      case VisitColumn::dac: v.dac = text; break;
      case VisitColumn::other: break;
    }
  }
  return v;
}

Params VisitRowKey(const std::string &jzh, const std::string &jzbj) {
  // The number comes before the kind, as the markers in kVisitRowSql do; both are strings, so the
  // compiler would not notice a swap.
  return {Param::Text(jzh), Param::Text(jzbj)};
}

Query VisitRowQuery(const std::string &jzh, const std::string &jzbj) {
  return {kVisitRowSql, VisitRowKey(jzh, jzbj)};
}

Query VisitItemCountQuery(const std::string &jzbj, const std::string &jzh) {
  // Any kind other than "10", even an empty one, selects the '20' text.
  return {jzbj == "10" ? "select fysl from tbl_jzxx where jzh = ? and jzbj = '10'"
                       : "select fysl from tbl_jzxx where jzh = ? and jzbj = '20'",
          {Param::Text(jzh)}};
}

Query VisitsOfNumberQuery(const std::string &jzh) {
  return {"select count(*) from tbl_jzxx where jzh = ?", {Param::Text(jzh)}};
}

Query VisitReversalsQuery(const std::string &bxh, const std::string &jzh) {
  return {"select count(*) from tbl_jzxx where scbm = ? and jzh = ? and tybz = '1' and jzbj = '10'",
          {Param::Text(bxh), Param::Text(jzh)}};
}

Query ReversalOfCardAmountQuery(const std::string &bxh, const std::string &jzh, double kfje) {
  return {"select zfje, xjje, kfje, tcje, jzje, gwybz, dbjz, dac from tbl_jzxx where scbm = ? and "
          "jzh = ? and kfje = cast(? as numeric(12,2)) and tybz = '1' and jzbj = '10'",
          {Param::Text(bxh), Param::Text(jzh), Param::Double(kfje)}};
}

// Unlike the reversal query, this sets no condition on jzbj, so rows of either kind can match.
Query SettledOfCardAmountQuery(const std::string &bxh, const std::string &jzh, double kfje) {
  return {"select zfje, xjje, kfje, tcje, jzje, gwybz, dbjz, je3, je4, je5, dac, tsbzdm from tbl_jzxx "
          "where scbm = ? and jzh = ? and kfje = cast(? as numeric(12,2)) and tybz = '0'",
          {Param::Text(bxh), Param::Text(jzh), Param::Double(kfje)}};
}

}  // namespace medsettle
