// The work the performance figures are about: a counter desk with a signed
// catalogue and inpatient parameters and an emulated card, and a whole
// outpatient visit and a whole inpatient stay through the exports. Shared by
// the statement-count and index tests (tests/perf) and the benchmarks
// (bench/), so that both measure the same visit.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "counter.h"

namespace perf {

inline constexpr char kKh[] = "1001";
inline constexpr char kBxh[] = "330100001";
inline constexpr int kItems = 10;  // items per visit and per stay

class Workload {
 public:
  // A fresh desk on the backend with every row a visit needs (before the
  // library connects: the SQLite driver's open transaction locks the file).
  explicit Workload(testenv::Backend backend);
  ~Workload();
  Workload(const Workload &) = delete;
  Workload &operator=(const Workload &) = delete;

  testenv::Backend backend() const { return counter_->desk().backend(); }
  testenv::Counter &counter() { return *counter_; }
  testenv::Desk &desk() { return counter_->desk(); }
  // The connect string of the desk's data source, for connections of a
  // benchmark's own.
  std::string ConnectString() const;

  void Connect();  // connect_server (throws unless 1)
  void Disconnect();

  // Called with an export's name right after each export returns (and with
  // "" before the first), to take readings between the exports.
  using Probe = std::function<void(const char *exportName)>;
  void SetProbe(Probe probe) { probe_ = std::move(probe); }

  // ic_read, in_jzxx, ten items priced with get_ypzfbl / get_zlzfbl and
  // entered with in_jzmx, mz_compute, ic_write. Throws std::runtime_error
  // naming the export that did not return 1.
  void Outpatient(const std::string &jzh);
  // The same for a stay: ic_read, in_jzxx, ten items, zy_compute, ic_write.
  void Inpatient(const std::string &jzh);

  // The refund of the last outpatient visit (ic_read, mz_ty).
  void Refund(const std::string &jzh);

  // The card as it was made: every visit then starts from the same card,
  // sees the same amounts and binds the same values.
  void ResetCard();

  // Visit numbers of one length: kind 'M' or 'Z', who 'L' (library) or 'F'
  // (the floor), n < 10^9.
  static std::string Jzh(char kind, char who, long n);

 private:
  void Done(const char *name, int rc);
  // The ten outputs of ic_read.
  struct CardItems {
    char v[10][65] = {};
  };
  CardItems ReadCard();
  // The ten items, each priced and entered with in_jzmx.
  void EnterItems(const char *jzbj, const std::string &jzh, const CardItems &card, const char *orderTime,
                  bool stay);

  std::unique_ptr<testenv::Counter> counter_;
  std::string card_;  // the card file as made
  Probe probe_;
  std::string cardPaid_;  // kfje of the last outpatient visit
};

}  // namespace perf
