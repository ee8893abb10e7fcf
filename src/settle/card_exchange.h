// Card-exchange rows (tbl_jzicxx): the hand-over between a settlement and the
// card. A settlement or refund inserts one with the totals before (Q) and to
// be written (Z); the card write closes it with the totals read back (H).
#pragma once

#include <string>

#include "frame/odbc.h"

namespace medsettle {

struct CardExchangeRow {
  std::string bj = "N";
  std::string jzbj, jzh, tybz, scbm, ryxz, rybj;
  double qfbz = 0;
  int32_t szjfnx = 0;
  int32_t qzycs = 0;
  double qfpljje = 0, qtcljje = 0, qgwyljje = 0, qtsbzlj = 0;
  int32_t zzycs = 0;
  double zfpljje = 0, ztcljje = 0, zgwyljje = 0, ztsbzlj = 0;
};

// An amount as "%.2f" spells it, the form in which Z totals are stored.
double Cents(double yuan);

// Inserts the row; H totals 0, DWDM and DWXZDM 'a', DAC 'dac'.
void InsertCardExchange(Database &db, const CardExchangeRow &row);

}  // namespace medsettle
