// What each table's authentication code is made over: the columns, their
// order, how they are joined and scaled. The library's verifiers and code
// makers and `medsettle audit` build their inputs here and nowhere else, so
// that a row the library accepts is a row the audit passes.
//
// Parameter rows carry codes made by the insurance authority; the library
// makes the codes of item rows (in_jzmx) and of settled visit rows
// (ic_write). tbl_gwycs, tbl_hmd and tbl_jzicxx carry no code anyone
// verifies: tbl_hmd's dac is read and not used, tbl_jzicxx's is the text
// 'dac'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sql.h>

namespace medsettle {

// tbl_ndcs: jzny and csz (the table's first two columns) as read.
std::string AnnualRowInput(const std::string &jzny, const std::string &csz);

// tbl_ypml: the drug code, its type as text, its category, dj in
// ten-thousandths.
std::string DrugRowInput(const std::string &ypdm, const std::string &yplx, const std::string &lbdm,
                         double dj);

// tbl_zlxmmx: the treatment code, its category, dj in ten-thousandths.
std::string TreatmentRowInput(const std::string &zldm, const std::string &lbdm, double dj);

// tbl_yplb and tbl_zllb: the category, the person category, zfbl in
// thousandths.
std::string CategoryRowInput(const std::string &lbdm, const std::string &ryxz, double zfbl);

// tbl_qfbzcs: the year, the person category, the hospital, zycs, qfje in fen,
// zjbl in thousandths.
std::string DeductibleRowInput(const std::string &nd, const std::string &ryxz, const std::string &yydm,
                               int32_t zycs, double qfje, double zjbl);

// tbl_fdjscs, basic ('10') and relief ('12') bands alike: the row's nd, je in
// fen, the person category, the row's jfnx and xzbj texts, zfbl in
// thousandths.
std::string BandRowInput(const std::string &nd, double je, const std::string &ryxz, const std::string &jfnx,
                         const std::string &xzbj, double zfbl);

// tbl_jzxmmx: jzbj jzh xmbj xh yzrq xmdm, dj in ten-thousandths, sl in
// hundredths, and "0" for the format's ninth field, which has no value.
std::string ItemRowInput(const std::string &jzbj, const std::string &jzh, const std::string &xmbj,
                         int32_t xh, const std::string &yzrq, const std::string &xmdm, double dj, double sl);

// tbl_jzxx: the columns a visit row's code covers, in this order, joined by
// JoinColumnTexts' rule (the amounts as scaled whole numbers).
inline constexpr char kVisitCodeColumns[] = "jzbj, jzh, jzrq2, scbm, zfje, xjje, kfje, tcje, jzje, gwybz, dbjz";
inline constexpr int kVisitCodeColumnCount = 11;
inline constexpr int kVisitCodeTimeColumn = 2;    // jzrq2
inline constexpr int kVisitCodeFirstAmount = 4;   // zfje
// jzrq2 from registration until the card write-back stamps the row; the
// write-back signs the row as it stood before its stamp.
inline constexpr char kUnsettledTime[] = "1900-01-01 00:00:00";

// The code columns of one visit row as stored, with their SQL types (read
// by frame/visit_row.h: DecodeVisit).
struct VisitCodeRow {
  std::string text[kVisitCodeColumnCount];
  SQLSMALLINT sqlType[kVisitCodeColumnCount] = {};

  // The input, as JoinColumnTexts would join the columns.
  std::string Input() const;
};

// The inputs a stored visit row's code may have been made over, the likeliest
// first. ic_write signs the row as it stands before it stamps jzrq2: with
// kUnsettledTime on its first write, with the settlement time of the write
// before on a later one (timeBefore, where a card record still gives it; the
// stored time is tried as well). mz_ty's reversal row (reversal: tybz '1')
// carries its settled row's code over the amounts negated by the database,
// so they are negated back.
std::vector<std::string> SignedVisitInputs(VisitCodeRow stored, bool reversal, const std::string &timeBefore);

}  // namespace medsettle
