/*
 * Builds the texts that row codes are made over, by joining column texts without separators and
 * adding amounts as scaled whole numbers. Parameter and item rows each get their text from one
 * free function. A visit row goes through SignedVisitInputs, which swaps texts in its own copy of
 * the row and calls Input after each swap, so one row can yield several candidate texts.
 */
#include "row_inputs.h"

#include "recordset.h"
#include "text.h"

namespace medsettle {

std::string AnnualRowInput(const std::string &jzny, const std::string &csz) {
  // As "%s" took them: each text up to a zero byte.
  std::string input(jzny.c_str());
  return input.append(csz.c_str());
}

std::string DrugRowInput(const std::string &ypdm, const std::string &yplx, const std::string &lbdm,
                         double dj) {
  // Joined at full length, not cut at a zero byte: such a byte stays in the input, and
  // CheckRowCode then refuses it.
  std::string input = ypdm + yplx + lbdm;
  // With no decimals there is no point in the text: a dj of 12.5 is appended as "125000".
  AppendFixed(input, dj * 10000, 0);
  return input;
}

std::string TreatmentRowInput(const std::string &zldm, const std::string &lbdm, double dj) {
  std::string input = zldm + lbdm;
  AppendFixed(input, dj * 10000, 0);
  return input;
}

std::string CategoryRowInput(const std::string &lbdm, const std::string &ryxz, double zfbl) {
  std::string input = lbdm + ryxz;
  // A zfbl of 0.15 is appended as "150"; rounding to a whole number absorbs the binary error of
  // the product.
  AppendFixed(input, zfbl * 1000, 0);
  return input;
}

std::string DeductibleRowInput(const std::string &nd, const std::string &ryxz, const std::string &yydm,
                               int32_t zycs, double qfje, double zjbl) {
  std::string input;
  for (const std::string *t : {&nd, &ryxz, &yydm}) input.append(t->c_str());
  input += std::to_string(zycs);
  AppendFixed(input, qfje * 100, 0);
  AppendFixed(input, zjbl * 1000, 0);
  return input;
}

std::string BandRowInput(const std::string &nd, double je, const std::string &ryxz, const std::string &jfnx,
                         const std::string &xzbj, double zfbl) {
  std::string input(nd.c_str());
  AppendFixed(input, je * 100, 0);
  for (const std::string *t : {&ryxz, &jfnx, &xzbj}) input.append(t->c_str());
  AppendFixed(input, zfbl * 1000, 0);
  return input;
}

std::string ItemRowInput(const std::string &jzbj, const std::string &jzh, const std::string &xmbj,
                         int32_t xh, const std::string &yzrq, const std::string &xmdm, double dj, double sl) {
  // As "%s" took them: each text up to a zero byte.
  std::string input;
  input.reserve(128);
  for (const std::string *t : {&jzbj, &jzh, &xmbj}) input.append(t->c_str());
  input += std::to_string(xh);
  for (const std::string *t : {&yzrq, &xmdm}) input.append(t->c_str());
  AppendFixed(input, dj * 10000, 0);
  AppendFixed(input, sl * 100, 0);
  AppendFixed(input, 0.0, 0);
  return input;
}

std::string VisitCodeRow::Input() const {
  std::string joined;
  for (int i = 0; i < kVisitCodeColumnCount; ++i) joined += JoinedColumnText(text[i], sqlType[i]);
  return joined;
}

namespace {

// A reversal's amount as its settled row held it: the database negated the
// value, so the text is negated back (zero has no sign).
std::string NegatedAmount(const std::string &text) {
  if (text.empty()) return text;
  // "-0.00" becomes "0.00", while "0.00" stays as it is.
  if (LeadingNumber(text) == 0) return text[0] == '-' ? text.substr(1) : text;
  // "-12.50" becomes "12.50" and "12.50" becomes "-12.50"; the digits are kept as text, since
  // reformatting them could change the input.
  return text[0] == '-' ? text.substr(1) : "-" + text;
}

}  // namespace

std::vector<std::string> SignedVisitInputs(VisitCodeRow stored, bool reversal, const std::string &timeBefore) {
  if (reversal)
    for (int i = kVisitCodeFirstAmount; i < kVisitCodeColumnCount; ++i) stored.text[i] = NegatedAmount(stored.text[i]);
  // Kept before the column is overwritten below, because the last candidate needs it.
  const std::string stamped = stored.text[kVisitCodeTimeColumn];
  std::vector<std::string> inputs;
  stored.text[kVisitCodeTimeColumn] = kUnsettledTime;
  inputs.push_back(stored.Input());
  if (!timeBefore.empty()) {
    stored.text[kVisitCodeTimeColumn] = timeBefore;
    inputs.push_back(stored.Input());
  }
  // A row still holding kUnsettledTime would only repeat the first candidate. The result therefore
  // has one to three entries.
  if (stamped != kUnsettledTime) {
    stored.text[kVisitCodeTimeColumn] = stamped;
    inputs.push_back(stored.Input());
  }
  return inputs;
}

}  // namespace medsettle
