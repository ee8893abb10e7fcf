// tbl_jzxx, the visit: its one row type, the one decoding of a result row
// into it, and the library's queries of it, each with the columns of its
// result in the order its select names them. The table's column order is
// binding (kVisitTableColumns): a select of all its columns is read by
// place, and so is clbj, which no statement names (a site may call it
// otherwise).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "money.h"
#include "recordset.h"
#include "row_inputs.h"

namespace medsettle {

struct VisitRow {
  std::string jzbj, jzh, tybz, jzrq1, jzrq2, jgbm, scbm, ks, ch, tsbzdm;
  Fen zfje = 0, xjje = 0, kfje = 0, tcje = 0, jzje = 0, gwybz = 0, dbjz = 0, je3 = 0, je4 = 0, je5 = 0;
  std::string scrq, bz;
  int32_t fysl = 0;
  std::string czy, bbrq, clbj, dac;
  // The card payment's text as read ("" for none): the refund's journal
  // and log carry it as the visit row gives it.
  std::string kfjeText;
  // The columns the row's code covers, as stored and with their SQL types,
  // where the result holds them (the rest stay empty).
  VisitCodeRow code;
};

// `other`: a column of the result that is not one of the table's (a count
// or another table's column beside the row); the decoding passes over it.
enum class VisitColumn : uint8_t {
  jzbj, jzh, tybz, jzrq1, jzrq2, jgbm, scbm, ks, ch, tsbzdm,
  zfje, xjje, kfje, tcje, jzje, gwybz, dbjz, je3, je4, je5,
  scrq, bz, fysl, czy, bbrq, clbj, dac, other,
};
using VisitColumns = std::span<const VisitColumn>;

// All the table's columns in its order: a select of all columns.
inline constexpr VisitColumn kVisitTableColumns[] = {
    VisitColumn::jzbj, VisitColumn::jzh,   VisitColumn::tybz,  VisitColumn::jzrq1, VisitColumn::jzrq2,
    VisitColumn::jgbm, VisitColumn::scbm,  VisitColumn::ks,    VisitColumn::ch,    VisitColumn::tsbzdm,
    VisitColumn::zfje, VisitColumn::xjje,  VisitColumn::kfje,  VisitColumn::tcje,  VisitColumn::jzje,
    VisitColumn::gwybz, VisitColumn::dbjz, VisitColumn::je3,   VisitColumn::je4,   VisitColumn::je5,
    VisitColumn::scrq, VisitColumn::bz,    VisitColumn::fysl,  VisitColumn::czy,   VisitColumn::bbrq,
    VisitColumn::clbj, VisitColumn::dac};

// Of a select of all columns, the columns the row's code covers, each at
// its place (the rest of the row is not read): the card write signs the row
// as a site's table holds it, whatever it names its columns.
inline constexpr VisitColumn kVisitCodeOfWholeRow[] = {
    VisitColumn::jzbj,  VisitColumn::jzh,   VisitColumn::other, VisitColumn::other, VisitColumn::jzrq2,
    VisitColumn::other, VisitColumn::scbm,  VisitColumn::other, VisitColumn::other, VisitColumn::other,
    VisitColumn::zfje,  VisitColumn::xjje,  VisitColumn::kfje,  VisitColumn::tcje,  VisitColumn::jzje,
    VisitColumn::gwybz, VisitColumn::dbjz};

// The current row of a result whose columns, from `first` on, are
// `columns`, in order. Read at the end of data it is a database error (code
// 1026).
VisitRow DecodeVisit(CRecordsetEx &rs, VisitColumns columns, int first = 0);

// The visit row of the number and kind, all its columns (kVisitTableColumns).
inline constexpr char kVisitRowSql[] = "select * from tbl_jzxx where jzh = ? and jzbj = ?";
Query VisitRowQuery(const std::string &jzh, const std::string &jzbj);
// Its values alone, in the order of its markers.
Params VisitRowKey(const std::string &jzh, const std::string &jzbj);

// Whether the visit is settled on the card: its items as the card write
// counted them. The kind is part of the text ("10" outpatient, else "20"),
// as the traces and the cost table show it.
Query VisitItemCountQuery(const std::string &jzbj, const std::string &jzh);
inline constexpr VisitColumn kVisitItemCountColumns[] = {VisitColumn::fysl};

// The rows of a visit number, of any kind (a count).
Query VisitsOfNumberQuery(const std::string &jzh);

// The reversals of an outpatient visit of the person (a count).
Query VisitReversalsQuery(const std::string &bxh, const std::string &jzh);

// The reversal of an outpatient visit of the person, by its card amount.
// Amounts compare as numbers: the bound double is rounded to the column's
// cents first, or 302.08 would arrive as 302.07999999999998 and match
// nothing.
Query ReversalOfCardAmountQuery(const std::string &bxh, const std::string &jzh, double kfje);
inline constexpr VisitColumn kReversalOfCardAmountColumns[] = {
    VisitColumn::zfje, VisitColumn::xjje,  VisitColumn::kfje, VisitColumn::tcje,
    VisitColumn::jzje, VisitColumn::gwybz, VisitColumn::dbjz, VisitColumn::dac};

// The settled visit of the person, by its card amount (compared as above).
Query SettledOfCardAmountQuery(const std::string &bxh, const std::string &jzh, double kfje);
inline constexpr VisitColumn kSettledOfCardAmountColumns[] = {
    VisitColumn::zfje,  VisitColumn::xjje, VisitColumn::kfje, VisitColumn::tcje, VisitColumn::jzje,
    VisitColumn::gwybz, VisitColumn::dbjz, VisitColumn::je3,  VisitColumn::je4,  VisitColumn::je5,
    VisitColumn::dac,   VisitColumn::tsbzdm};

// Every row's reversal flag and code, and the columns the code covers
// (kVisitCodeColumns): `medsettle audit`.
inline constexpr char kVisitCodesSql[] =
    "select tybz, dac, jzbj, jzh, jzrq2, scbm, zfje, xjje, kfje, tcje, jzje, gwybz, dbjz from tbl_jzxx";
inline constexpr VisitColumn kVisitCodesColumns[] = {
    VisitColumn::tybz, VisitColumn::dac,  VisitColumn::jzbj, VisitColumn::jzh,  VisitColumn::jzrq2,
    VisitColumn::scbm, VisitColumn::zfje, VisitColumn::xjje, VisitColumn::kfje, VisitColumn::tcje,
    VisitColumn::jzje, VisitColumn::gwybz, VisitColumn::dbjz};

}  // namespace medsettle
