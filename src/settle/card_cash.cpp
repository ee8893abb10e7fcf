#include "card_cash.h"

#include <cmath>

#include "frame/text.h"

namespace medsettle {

double CardBalance(const std::string &grzhje) {
  const double balance = LeadingNumber(grzhje);
  return std::isfinite(balance) && balance > 0 ? balance : 0;
}

CardCash SplitCardAndCash(double patientShare, double balance) {
  if (patientShare > balance) return {FixedText(balance, 2), FixedText(patientShare - balance, 2)};
  return {FixedText(patientShare, 2), "0"};
}

}  // namespace medsettle
