// A counter ready to serve a patient: a desk with the hospital code, the
// demo card layout, a signed annual parameter row, an emulated card in the
// reader and the card-data server's state beside it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cardfile.h"
#include "desk.h"

namespace testenv {

inline constexpr char kHospital[] = "H0001";
inline constexpr char kPeriod[] = "202612";

// Runs build/bin/medsettle with the arguments (shell words); the output.
std::string RunTool(const std::string &args, int *status = nullptr);

class Counter {
 public:
  explicit Counter(Backend backend);

  Desk &desk() { return desk_; }
  std::string cardPath() const { return desk_.dir() + "/card.dat"; }

  // A card in the reader: `medsettle card new` with these FIELD=VALUE pairs
  // (names as `medsettle card --help` lists them; amounts in yuan).
  void NewCard(const std::string &kh, const std::string &bxh,
               const std::map<std::string, std::string> &fields = {});
  comm::Card Card() const;
  // A decimal card field as a number (fen for amounts).
  long long CardNumber(int field) const;
  void ServerBalance(const std::string &kh, const std::string &yuan);

  // Trace of the reader calls (MEDSETTLE_COMM_TRACE), emptied by ClearTrace.
  std::string Trace() const;
  // The names of the reader calls in the trace, in order ("GetNew", ...).
  std::vector<std::string> ReaderCalls() const;
  void ClearTrace() const;

  // connect_server on this desk; returns its result.
  int Connect(const std::map<std::string, std::string> &ini = {});

 private:
  Desk desk_;
};

}  // namespace testenv
