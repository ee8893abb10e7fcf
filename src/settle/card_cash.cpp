#include "card_cash.h"

#include <cmath>

#include "frame/text.h"

namespace medsettle {

double CardBalance(const std::string &grzhje) {
  const double a = LeadingNumber(grzhje);
  return std::isfinite(a) && a > 0 ? a : 0;
}

CardCash SplitCardAndCash(double patientShare, double cardBalance) {
  if (patientShare > cardBalance)
    return {Format("%.2f", cardBalance), Format("%.2f", patientShare - cardBalance)};
  return {Format("%.2f", patientShare), "0"};
}

}  // namespace medsettle
