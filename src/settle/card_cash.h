// The patient's share between the card and cash, the one rule of both
// settlements.
#pragma once

#include <string>

namespace medsettle {

// The card balance the caller offers; a negative or non-finite text offers
// nothing, so the card is never credited by a settlement.
double CardBalance(const std::string &grzhje);

struct CardCash {
  std::string kfje, xjje;  // xjje before the items' own self-pay is added
};
// The card pays the share as far as its balance goes, cash the rest; both
// "%.2f" (a share the card covers leaves cash "0").
CardCash SplitCardAndCash(double patientShare, double balance);

}  // namespace medsettle
