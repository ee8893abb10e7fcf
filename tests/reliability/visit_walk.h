// One outpatient visit walked stage by stage on a counter (read the card,
// register, enter an item, settle, write the card, read again, refund), the
// faults a test can arm in the database, and the state that card and
// database are left in.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "counter.h"
#include "frame/context.h"
#include "frame/daily_log.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "medsettle.h"

namespace reliability {

using medsettle::Param;
using testenv::Backend;

inline constexpr char kKh[] = "1001";
inline constexpr char kBxh[] = "330100001";
inline constexpr char kJzh[] = "MZ0001";
inline constexpr char kRegistered[] = "2026-12-22 09:00:00";
inline constexpr char kSettled[] = "2026-12-22 09:30:15";
// One item of 30 x 2 at a self-pay ratio of 0.1: card share 54, cash 6.
inline constexpr char kCardShare[] = "54.00";
inline constexpr long long kShareFen = 5400;

enum class Stage { Connect, ReadCard, Register, Item, Compute, Write, ReadAgain, Refund, Done };

// How a database statement is made to fail.
enum class DbFault {
  Refuse,     // a trigger raises: the statement is refused, the connection lives
  Terminate,  // PostgreSQL only: the statement's own backend is terminated
};

// What a failure leaves behind, read on the test's own connection.
struct State {
  long long balance = 0;      // card, fen
  std::string persons;        // tbl_brxx rows
  std::string visits;         // tbl_jzxx rows with tybz '0'
  std::string settleBj;       // the settlement's exchange row: "N", "Y" or "-"
  std::string fysl;           // the visit row's item count ("-" without a visit)
  std::string reversals;      // tbl_jzxx rows with tybz '1'
  std::string refundBj;       // the refund's exchange row
};

inline std::ostream &operator<<(std::ostream &o, const State &s) {
  return o << "{balance " << s.balance << ", persons " << s.persons << ", visits " << s.visits
           << ", settle " << s.settleBj << ", fysl " << s.fysl << ", reversals " << s.reversals
           << ", refund " << s.refundBj << "}";
}
inline bool operator==(const State &a, const State &b) {
  return a.balance == b.balance && a.persons == b.persons && a.visits == b.visits && a.settleBj == b.settleBj &&
         a.fysl == b.fysl && a.reversals == b.reversals && a.refundBj == b.refundBj;
}

class VisitWalk {
 public:
  VisitWalk(Backend backend, long long balanceFen = 10000,
            const std::map<std::string, std::string> &card = {})
      : counter_(std::make_unique<testenv::Counter>(backend)) {
    medsettle_set_message_handler(testenv::CaptureMessage, &messages);
    medsettle::Context().cardBxh.clear();
    medsettle::Context().lastMessage.clear();
    std::map<std::string, std::string> fields = {{"balance", medsettle::Format("%lld.%02lld", balanceFen / 100,
                                                                                balanceFen % 100)},
                                                 {"invoice", "300.00"},
                                                 {"pooled", "40.00"}};
    for (const auto &[k, v] : card) fields[k] = v;
    counter_->NewCard(kKh, kBxh, fields);
  }
  ~VisitWalk() {
    disconnect_server();
    medsettle_set_message_handler(nullptr, nullptr);
    unsetenv("MEDSETTLE_COMM_FAULTS");
    unsetenv("MEDSETTLE_CRASH_AT");
  }

  testenv::Counter &counter() { return *counter_; }
  testenv::Desk &desk() { return counter_->desk(); }
  Backend backend() { return desk().backend(); }

  // Runs one stage through its export; its result.
  int Run(Stage stage, const std::map<std::string, std::string> &ini = {}) {
    char out[10][65] = {};
    char o[8][64] = {};
    switch (stage) {
      case Stage::Connect:
        return counter_->Connect(ini);
      case Stage::ReadCard:
      case Stage::ReadAgain:
        return ic_read(out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8], out[9]);
      case Stage::Register:
        return in_jzxx("10", kJzh, kRegistered, "ORG1", kBxh, "IM", "", "", "op1");
      case Stage::Item:
        return in_jzmx("10", 1, kJzh, "2026-12-22 09:10:00", "D001", "item", "", "", "30", "0", "2", "0.1", "dr",
                       "op1", 1);
      case Stage::Compute:
        return mz_compute(testenv::kHospital, kJzh, kBxh, "100", o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7]);
      case Stage::Write:
        return ic_write("H1", "H2", kJzh, kBxh, kCardShare, "8", kSettled, "10");
      case Stage::Refund:
        return mz_ty(testenv::kHospital, "", kBxh, kJzh, "0", kCardShare);
      case Stage::Done:
        break;
    }
    return 0;
  }

  // Runs every stage before `stage`, each of which must succeed.
  void RunUpTo(Stage stage, const std::map<std::string, std::string> &ini = {}) {
    for (int s = 0; s < static_cast<int>(stage); ++s) {
      int rc = Run(static_cast<Stage>(s), ini);
      ASSERT_EQ(rc, 1) << "stage " << s << ": " << (messages.empty() ? "" : messages.back());
    }
  }

  // A trigger that makes `event` ("insert", "update", "update of bj") on
  // `table` fail. With SQLite the library's open transaction must not hold
  // its lock (arm before connecting or right after a commit).
  void Arm(const std::string &table, const std::string &event, DbFault fault) {
    const std::string name = medsettle::Format("fault_%d", ++armed_);
    if (backend() == Backend::SQLite) {
      desk().Exec("create trigger " + name + " before " + event + " on " + table +
                  " begin select raise(abort, 'injected fault'); end");
      return;
    }
    if (fault == DbFault::Refuse)
      desk().Exec("create or replace function fault_refuse() returns trigger language plpgsql as "
                  "$$ begin raise exception 'injected fault'; end $$");
    else
      desk().Exec("create or replace function fault_terminate() returns trigger language plpgsql as "
                  "$$ begin perform pg_terminate_backend(pg_backend_pid()); perform pg_sleep(5); "
                  "return null; end $$");
    // Statement level, so that a statement touching no row fails as well.
    desk().Exec("create trigger " + name + " before " + event + " on " + table + " for each statement execute function " +
                (fault == DbFault::Refuse ? "fault_refuse()" : "fault_terminate()"));
  }

  // The library's connection is cut, and only it: other tests share the
  // server and run at the same time.
  void TerminateLibraryConnection() {
    std::string pid;
    {
      medsettle::CRecordsetEx rs(medsettle::Context().database);
      rs.OpenSql("select pg_backend_pid()");
      pid = medsettle::ColumnText(rs, 0);
    }
    desk().Exec("select pg_terminate_backend(?)", {medsettle::Param::Int(medsettle::LeadingInt(pid))});
  }

  State Observe() {
    State s;
    s.balance = counter_->CardNumber(comm::kFieldBalance);
    s.persons = desk().Scalar("select count(*) from tbl_brxx");
    s.visits = desk().Scalar("select count(*) from tbl_jzxx where tybz = '0'");
    s.settleBj = Exchange("0");
    auto fysl = desk().Query("select fysl from tbl_jzxx where jzh = ? and tybz = '0'", {Param::Text(kJzh)});
    s.fysl = fysl.empty() ? "-" : fysl[0][0];
    s.reversals = desk().Scalar("select count(*) from tbl_jzxx where tybz = '1'");
    s.refundBj = Exchange("1");
    return s;
  }

  std::string Exchange(const char *tybz) {
    auto rows = desk().Query("select BJ from tbl_jzicxx where JZH = ? and TYBZ = ? order by ID desc",
                             {Param::Text(kJzh), Param::Text(tybz)});
    return rows.empty() ? "-" : rows[0][0];
  }

  // Today's daily log of the counter.
  std::string LogText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return desk().ReadFile(medsettle::DailyLogName(local));
  }

  // The texts of the daily log's lines (after the time stamp and its three
  // spaces), in order.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::string text = LogText();
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(end - at > 22 ? text.substr(at + 22, end - at - 22) : text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  // What the whole daily log lacks or has beyond the interface's lines of
  // the visit (empty: exactly them): the card-record text of its one
  // Purchase, and, once refunded, the mod() line of its one Mod.
  std::string LogProblems(bool refunded) {
    const std::vector<std::string> lines = LogLines();
    std::string problems;
    if (lines.size() != (refunded ? 2u : 1u)) problems += medsettle::Format("%zu lines; ", lines.size());
    if (lines.empty() || lines[0] != kRecordText) problems += "no card-record line first; ";
    if (refunded && (lines.size() < 2 || lines[1].rfind(kModLine, 0) != 0 ||
                     lines[1].find(") nTimeout=(15)") == std::string::npos))
      problems += "no mod() line second; ";
    if (!problems.empty())
      for (const std::string &l : lines) problems += "\n  " + l;
    return problems;
  }
  // The card-record text of the visit's Purchase, and its Mod's log line up
  // to the status the reader returned.
  static constexpr char kRecordText[] = "H1H2100100000000000000000000080000000040000003000020261222093015";
  static constexpr char kModLine[] =
      "mod() ret=(0) com=(1) bxh=(330100001) lkfje=(54.00) sInPut=(10010000000000000000000040000003000000020000) "
      "sRetTransStatus=(";

  // How many calls of `function` (Purchase, Mod) changed the card since the
  // trace was last cleared.
  int CardWrites(const std::string &function) {
    const std::string trace = counter_->Trace();
    int n = 0;
    size_t at = 0;
    while ((at = trace.find(function + "(", at)) != std::string::npos) {
      const size_t end = trace.find('\n', at);
      const std::string line = trace.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if ((at == 0 || trace[at - 1] == '\n') && line.find(") = 0") != std::string::npos) ++n;
      at += function.size();
    }
    return n;
  }

  // What the rows lack after the stage's export finished (empty: nothing):
  // the visit stamped, one settlement row closed with the card's totals as
  // its H columns, for a refund its reversal and one closed refund row, and
  // no card write left open.
  std::string Incomplete(Stage stage) {
    std::string lacks;
    auto expect = [&](const std::string &what, const std::string &got, const std::string &want) {
      if (got != want) lacks += what + ": " + got + " (want " + want + "); ";
    };
    const auto yuan = [&](int field) {
      const long long f = counter_->CardNumber(field);
      return medsettle::Format("%lld.%02lld", f / 100, f % 100);
    };
    const std::string card = "1|" + std::to_string(counter_->CardNumber(comm::kFieldAdmissions)) + "|" +
                             yuan(comm::kFieldInvoiceTotal) + "|" + yuan(comm::kFieldPooledTotal) + "|" +
                             yuan(comm::kFieldCivilTotal) + "|" + yuan(comm::kFieldSpecialTotal);
    auto row = [&](const char *tybz) {
      auto rows = desk().Query(
          "select BJ, HZYCS, HFPLJJE, HTCLJJE, HGWYLJJE, HTSBZLJ from tbl_jzicxx where JZH = ? and TYBZ = ?",
          {Param::Text(kJzh), Param::Text(tybz)});
      if (rows.size() != 1) return medsettle::Format("%zu rows", rows.size());
      std::string s = rows[0][0] == "Y" ? "1" : "open";
      for (size_t i = 1; i < rows[0].size(); ++i) s += "|" + rows[0][i];
      return s;
    };
    expect("visit", desk().Scalar("select jzrq2 || '/' || fysl from tbl_jzxx where jzh = ? and tybz = '0'",
                                  {Param::Text(kJzh)}),
           std::string(kSettled) + "/1");
    if (stage == Stage::Write) expect("settlement row", row("0"), card);
    if (stage == Stage::Refund) {
      expect("reversal", desk().Scalar("select count(*) from tbl_jzxx where jzh = ? and tybz = '1'",
                                       {Param::Text(kJzh)}), "1");
      expect("reversed items", desk().Scalar("select count(*) from tbl_jzxmmx where jzh = ? and tybz = '1'",
                                             {Param::Text(kJzh)}), "1");
      expect("refund row", row("1"), card);
    }
    expect("open card writes", desk().OpenCardWrites(), "0");
    return lacks;
  }

  // A second counter directory on the same database and reader (its own
  // hospital.ini copy, journal and daily log, nothing else of the first):
  // runs `stage` there, connecting first unless it is ReadCard or later
  // after a Connect there. The directory is made on first use.
  std::string SecondCounter() {
    const std::string dir = desk().dir() + "/second";
    mkdir(dir.c_str(), 0700);
    return dir;
  }
  int RunAt(const std::string &dir, Stage stage) {
    char cwd[4096];
    const std::string back = getcwd(cwd, sizeof cwd) ? cwd : desk().dir();
    if (stage == Stage::Connect) desk().WriteFile("second/hospital.ini", desk().ReadFile("hospital.ini"));
    if (chdir(dir.c_str()) != 0) return -9999;
    const int rc = stage == Stage::Connect ? connect_server() : Run(stage);
    if (chdir(back.c_str()) != 0) return -9999;
    return rc;
  }
  std::string PendingAt(const std::string &dir, int *status) {
    setenv("MEDSETTLE_DB_PASSWORD", testenv::kPgPassword, 1);
    std::string out = testenv::RunTool("pending --ini '" + dir + "/hospital.ini'", status);
    unsetenv("MEDSETTLE_DB_PASSWORD");
    return out;
  }

  // `medsettle pending` in the counter's directory; its output.
  std::string Pending(int *status) {
    setenv("MEDSETTLE_DB_PASSWORD", testenv::kPgPassword, 1);
    std::string out = testenv::RunTool("pending", status);
    unsetenv("MEDSETTLE_DB_PASSWORD");
    return out;
  }

  std::vector<std::string> messages;

 private:
  std::unique_ptr<testenv::Counter> counter_;
  int armed_ = 0;
};

}  // namespace reliability
