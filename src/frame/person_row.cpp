#include "person_row.h"

#include "text.h"

namespace medsettle {

PersonRow DecodePerson(CRecordsetEx &rs, PersonColumns columns) {
  PersonRow p;
  for (size_t i = 0; i < columns.size(); ++i) {
    const int at = static_cast<int>(i);
    switch (columns[i]) {
      case PersonColumn::kh:
        rs.ReadColumnText(static_cast<int16_t>(at), p.khStored);
        p.kh = TrimRight(p.khStored);
        break;
      case PersonColumn::bxh: p.bxh = ColumnText(rs, at); break;
      case PersonColumn::xm: p.xm = ColumnText(rs, at); break;
      case PersonColumn::sfzh: p.sfzh = ColumnText(rs, at); break;
      case PersonColumn::jgbm: p.jgbm = ColumnText(rs, at); break;
      case PersonColumn::xb: p.xb = ColumnText(rs, at); break;
      case PersonColumn::csny: p.csny = ColumnText(rs, at); break;
      case PersonColumn::mz: p.mz = ColumnText(rs, at); break;
      case PersonColumn::cbxz: p.cbxz = ColumnText(rs, at); break;
      case PersonColumn::dwmc: p.dwmc = ColumnText(rs, at); break;
      case PersonColumn::dwdh: p.dwdh = ColumnText(rs, at); break;
      case PersonColumn::dwyb: p.dwyb = ColumnText(rs, at); break;
      case PersonColumn::jtdz: p.jtdz = ColumnText(rs, at); break;
      case PersonColumn::jtdh: p.jtdh = ColumnText(rs, at); break;
      case PersonColumn::ryxz: p.ryxz = ColumnText(rs, at); break;
      case PersonColumn::cbsj: p.cbsj = ColumnText(rs, at); break;
      case PersonColumn::cbny: p.cbny = LeadingInt(ColumnText(rs, at)); break;
      case PersonColumn::zycs: p.zycs = LeadingInt(ColumnText(rs, at)); break;
      case PersonColumn::fpje: p.fpje = FenOfText(ColumnText(rs, at)); break;
      case PersonColumn::tcljzfje: p.tcljzfje = FenOfText(ColumnText(rs, at)); break;
      case PersonColumn::grzhje: p.grzhje = FenOfText(ColumnText(rs, at)); break;
      case PersonColumn::tsbzljje: p.tsbzljje = FenOfText(ColumnText(rs, at)); break;
      case PersonColumn::gwyljje: p.gwyljje = FenOfText(ColumnText(rs, at)); break;
    }
  }
  return p;
}

Query PersonOfCardQuery(const std::string &bxh, const std::string &jgbm) {
  return {"select * from tbl_brxx where bxh = ? and jgbm = ?", {Param::Text(bxh), Param::Text(jgbm)}};
}

Query PersonQuery(const std::string &bxh) {
  return {"select kh, ryxz, cbxz, grzhje, cbsj, tsbzljje, gwyljje, tcljzfje, fpje, zycs, cbny, jgbm "
          "from tbl_brxx where bxh = ?",
          {Param::Text(bxh)}};
}

Query PersonTotalsQuery(const std::string &bxh) { return {kReadBackTotalsSql, {Param::Text(bxh)}}; }

}  // namespace medsettle
