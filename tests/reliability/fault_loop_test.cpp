// Every export of an outpatient visit under every kind of fault, at every
// point it can meet it: the fault is armed to fire at its Nth chance (the Nth
// statement, commit, allocation, read or write of the link, reader call or
// log line) for N = 1, 2, ... until the export runs through with the fault
// never fired. After each run:
//   - every text shown or stored is CP936, none UTF-8;
//   - the card and the rows agree, or an open card-write intent says why not
//     (a visit is settled and closed, or it is not), and the card is written
//     at most once;
//   - the operator's retry (as docs/integration.md tells it for the status)
//     goes through, and the visit, walked on to its refund, ends with one
//     payment, one credit and complete rows: a status 1 that lost work, or
//     a retry that wrote the card again, shows there.
// A kind of fault is one row of kKinds; an export one row of kExports.
// Leaks: ./run sanitize runs this loop under LeakSanitizer.
#include <errno.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "admin/demo_inpatient.h"
#include "frame/rowcode.h"
#include "seam.h"
#include "settle/inpatient_params.h"
#include "visit_walk.h"

namespace reliability {
namespace {

using testenv::Backend;

constexpr long long kStart = 10000;
// A loop that reaches this many runs has not ended: a fault that fires
// forever, or a counter that never runs out.
constexpr long kMaxRuns = 3000;

// ---- kinds of fault --------------------------------------------------------

struct FaultKind {
  const char *name;
  bool postgresOnly;
  // The status an export fails with when the fault stops it: -200 for a
  // database or internal failure, the reader's own result. A daily log
  // line that cannot be written stops nothing (the export's result
  // stands, the lost line is told). Never a status that blames the
  // caller's data or setup.
  int fails;
  // What one of the texts shown then says (UTF-8), where the kind has its
  // own: the driver's refusal, the allocation failure; nullptr: not checked.
  const char *says;
  void (*arm)(long nth);
  // Whether the armed fault fired; `trace` is the reader's trace of the run.
  bool (*fired)(const std::string &trace);
  void (*clear)();
};

bool SeamFired(const std::string &) { return testenv::FaultThrown(); }
bool IoFired(const std::string &) { return testenv::IoFaultFired(); }
bool AllocFired(const std::string &) { return testenv::AllocationFailed(); }
bool ReaderFired(const std::string &trace) { return trace.find(" injected") != std::string::npos; }
void ClearReader() { unsetenv("MEDSETTLE_COMM_FAULTS"); }

// An I/O error of the reader at the function's Nth call.
constexpr int kReaderFails = -5;
template <const char *Function>
void ArmReader(long nth) {
  setenv("MEDSETTLE_COMM_FAULTS", medsettle::Format("%s=%d@%ld", Function, kReaderFails, nth).c_str(), 1);
}
constexpr char kGetNew[] = "GetNew", kDown[] = "Down", kEraseInfo[] = "EraseInfo", kPurchase[] = "Purchase",
               kMod[] = "Mod";

void RefuseStatement(long n) { testenv::InjectFault("statement", testenv::Fault::kRefused, n); }
void RefuseCommit(long n) { testenv::InjectFault("commit", testenv::Fault::kDatabase, n); }
void CutSending(long n) { testenv::FailIo(testenv::IoFault::kServerSend, n); }
void CutReceiving(long n) { testenv::FailIo(testenv::IoFault::kServerReceive, n); }
void FillTheLogsDisk(long n) { testenv::FailIo(testenv::IoFault::kFileWrite, n, "/hosp_", ENOSPC); }

const FaultKind kKinds[] = {
    // The server refuses the Nth statement (one it cannot run goes in its
    // place: the driver's error, PostgreSQL's transaction as after any
    // refusal), or the driver the Nth commit.
    {"statement_refused", false, -200, testenv::kRefusedTable, RefuseStatement, SeamFired, testenv::ClearFaults},
    {"commit_refused", false, -200, testenv::kInjectedText, RefuseCommit, SeamFired, testenv::ClearFaults},
    // The link to the server is cut at the library's Nth send or Nth
    // receive that finds data.
    {"link_cut_sending", true, -200, nullptr, CutSending, IoFired, testenv::ClearIoFaults},
    {"link_cut_receiving", true, -200, nullptr, CutReceiving, IoFired, testenv::ClearIoFaults},
    // The reader fails its Nth call of one function.
    {"reader_GetNew", false, kReaderFails, nullptr, ArmReader<kGetNew>, ReaderFired, ClearReader},
    {"reader_Down", false, kReaderFails, nullptr, ArmReader<kDown>, ReaderFired, ClearReader},
    {"reader_EraseInfo", false, kReaderFails, nullptr, ArmReader<kEraseInfo>, ReaderFired, ClearReader},
    {"reader_Purchase", false, kReaderFails, nullptr, ArmReader<kPurchase>, ReaderFired, ClearReader},
    {"reader_Mod", false, kReaderFails, nullptr, ArmReader<kMod>, ReaderFired, ClearReader},
    // The daily log's Nth line finds the disk full: told, and nothing else
    // changes.
    {"daily_log_full", false, 1, "日志文件", FillTheLogsDisk, IoFired, testenv::ClearIoFaults},
    // The Nth allocation fails.
    {"bad_alloc", false, -200, "内存不足!", testenv::FailAllocation, AllocFired, testenv::ClearAllocationFault},
};

// ---- exports ---------------------------------------------------------------

// An export that is no stage of the walk runs before the stage, which then
// runs as well.
enum class Extra { kNone, kCommit, kDrugRatio, kTreatmentRatio };

struct ExportCase {
  const char *name;
  Stage stage;  // where in the walk it runs: the stages before it succeed first
  Extra extra = Extra::kNone;
  std::map<std::string, std::string> ini = {};
  std::map<std::string, std::string> card = {};
  // An inpatient stay in place of the visit: registered and entered as one
  // ("20"), settled by zy_compute, written to the card; no refund.
  bool stay = false;
};

// The stay's card: six years of contributions, this year's totals.
const std::map<std::string, std::string> kStayCard = {{"months", "72"}, {"invoice", "1000.00"}, {"pooled", "500.00"}};

// The inpatient parameters as the authority signs them: the first
// admission's deductible, then the demo's rows.
void LoadInpatientParameters(testenv::Desk &desk) {
  std::string code;
  ASSERT_EQ(medsettle::MakeRowCode(testenv::kTestKey,
                                   medsettle::DeductibleRowInput("2026", "11", testenv::kHospital, 1, 800, 0), code),
            0);
  desk.Exec("insert into tbl_qfbzcs (nd, yydm, ryxz, zycs, qfje, zjbl, jdbl, dac, tczgxe) "
            "values ('2026', ?, '11', 1, 800, 0, 0, ?, 60000)",
            {Param::Text(testenv::kHospital), Param::Text(code)});
  medsettle::Database db;
  db.Open("DSN=" + desk.dsn() + ";UID=" + desk.uid() + ";PWD=" + testenv::kPgPassword, 15);
  medsettle::admin::LoadDemoInpatientParameters(db, testenv::kTestKey, testenv::kHospital, "2026");
  db.Close();
}

// The catalogue's rows for the ratio lookups, as the authority signs them.
constexpr char kDrug[] = "Y0001", kTreatment[] = "Z0001", kCategory[] = "11";

void LoadCatalogue(testenv::Desk &desk) {
  desk.Exec("insert into tbl_ypml (ypdm, yplx, lbdm, dj, dac, zyffbz) values (?, 1, 'A1', 2.5, ?, '00')",
            {Param::Text(kDrug), Param::Text(testenv::Signed(std::string(kDrug) + "1A125000"))});
  desk.Exec("insert into tbl_zlxmmx (zldm, lbdm, dj, dac, fpgbh) values (?, 'B1', 4, ?, 2)",
            {Param::Text(kTreatment), Param::Text(testenv::Signed(std::string(kTreatment) + "B140000"))});
  for (const char *table : {"tbl_yplb", "tbl_zllb"}) {
    const char *lbdm = table[4] == 'y' ? "A1" : "B1";
    desk.Exec(std::string("insert into ") + table + " values (?, ?, 0.2, ?)",
              {Param::Text(lbdm), Param::Text(kCategory),
               Param::Text(testenv::Signed(std::string(lbdm) + kCategory + "200"))});
  }
}

// The card-data server's account of the card, for the desks with load=1.
constexpr char kServerBalance[] = "100.00";

const ExportCase kExports[] = {
    {"connect_server", Stage::Connect},
    {"ic_read", Stage::ReadCard},
    // With the card-data server: the balance request, the account's carry-over.
    {"ic_read_server", Stage::ReadCard, Extra::kNone, {{"load", "1"}}, {{"flags", "00000001"}}},
    {"ic_read_carry_over", Stage::ReadCard, Extra::kNone, {}, {{"period", "202501"}}},
    {"in_jzxx", Stage::Register},
    {"in_jzmx", Stage::Item},
    {"get_ypzfbl", Stage::Compute, Extra::kDrugRatio},
    {"get_zlzfbl", Stage::Compute, Extra::kTreatmentRatio},
    {"commit_hos", Stage::Compute, Extra::kCommit},
    {"mz_compute", Stage::Compute},
    {"ic_write", Stage::Write},
    {"mz_ty", Stage::Refund},
    {"mz_ty_server", Stage::Refund, Extra::kNone, {{"load", "1"}}},
    {"zy_compute", Stage::Compute, Extra::kNone, {}, kStayCard, true},
};

// ---- what each run is checked for -------------------------------------------

// Empty when the text is CP936 and not UTF-8 (ASCII is both and passes).
std::string EncodingFault(const std::string &text) {
  bool high = false;
  for (unsigned char c : text) high = high || c >= 0x80;
  if (!high) return "";
  if (!medsettle::ConvertExactly(text, "CP936", "UTF-16LE")) return "not CP936: " + text;
  if (medsettle::ConvertExactly(text, "UTF-8", "UTF-16LE")) return "UTF-8: " + text;
  return "";
}

class Loop {
 public:
  Loop(Backend backend, const ExportCase &e, const FaultKind &kind) : backend_(backend), e_(e), kind_(kind) {}

  // The visit walked once without a fault: the card's balance at each step
  // and the state it ends in, which every run must reach too.
  void Reference() {
    VisitWalk &walk = Fresh();
    for (int s = 0; s < static_cast<int>(Last()); ++s) {
      const Stage stage = static_cast<Stage>(s);
      if (stage == Stage::Write) unpaid_ = walk.counter().CardNumber(comm::kFieldBalance);
      ASSERT_EQ(Run(walk, stage), 1) << "without a fault, stage " << s << ": " << Last(walk);
      if (stage == Stage::Write) paid_ = walk.counter().CardNumber(comm::kFieldBalance);
    }
    commit_hos(1);
    disconnect_server();
    EXPECT_EQ(walk.Incomplete(Final()), "") << "without a fault";
    end_ = walk.Observe();
  }

  // One run with the fault at its nth chance; whether the fault fired.
  bool RunAt(long nth) {
    VisitWalk &walk = Fresh();
    where_ = medsettle::Format("%s N=%ld", kind_.name, nth);
    for (int s = 0; s < static_cast<int>(e_.stage); ++s) {
      const int rc = Run(walk, static_cast<Stage>(s));
      EXPECT_EQ(rc, 1) << where_ << ": before the export, stage " << s << ": " << Last(walk);
      if (rc != 1) return false;
    }
    walk.messages.clear();

    // The trace is kept whole: the card writes are counted over the visit.
    const size_t traced = walk.counter().Trace().size();
    const std::string entered = PendingEntry();
    kind_.arm(nth);
    const int rc = Call(walk);
    bool fired;
    {
      testenv::AllocationPause pause;  // an armed allocation fault is not the test's
      fired = kind_.fired(walk.counter().Trace().substr(traced));
    }
    kind_.clear();
    ++statuses_[rc];

    CheckTexts(walk);
    where_ += medsettle::Format(" (the export returned %d", rc);
    for (const std::string &m : walk.messages) where_ += ", said \"" + medsettle::Cp936To(m, "UTF-8") + "\"";
    where_ += ")";
    if (!fired) {
      EXPECT_EQ(rc, 1) << where_ << ": no fault fired, yet " << Last(walk);
    } else {
      if (rc != 1 || kind_.fails == 1) {
        EXPECT_EQ(rc, kind_.fails) << where_;
        if (kind_.says) {
          EXPECT_TRUE(Said(walk.messages, kind_.says)) << where_ << ": nothing says " << kind_.says;
        }
      }
      // A status 1 is the work done (a commit whose answer was lost, found
      // landed, included): nothing tells the operator it was lost or to
      // enter it again or retry.
      if (rc == 1) {
        for (const char *redo : {"丢失", "重新登记", "重新录入", "未完成", "请重试"})
          EXPECT_FALSE(Said(walk.messages, redo)) << where_ << ": status 1, yet it says " << redo;
      }
      CheckAgreement(walk);
      // Its pending work kept, a failed entry leaves none of its own: the
      // same call again must not make a second row.
      if (rc != 1 && PendingEntry() != entered) ADD_FAILURE() << where_ << ": failed, yet its row stays pending";
      if (rc != 1) Retry(walk);
    }
    if (!testing::Test::HasFailure()) WalkOn(walk);
    return fired;
  }

  std::string Summary(long runs) const {
    std::ostringstream o;
    o << e_.name << " / " << kind_.name << ": " << runs << " runs, statuses";
    for (const auto &[rc, n] : statuses_) o << " " << rc << " x" << n;
    return o.str();
  }

 private:
  // The counter as it was before the visit: one desk for every run (its
  // schema, parameter rows and card made once), the visit's rows deleted,
  // the card and the card-data server's state as they were.
  VisitWalk &Fresh() {
    if (!walk_) {
      walk_ = std::make_unique<VisitWalk>(backend_, kStart, e_.card);
      Prepare(*walk_);
      card_ = walk_->desk().ReadFile("card.dat");
      server_ = walk_->desk().ReadFile("card.dat.server");
      return *walk_;
    }
    VisitWalk &walk = *walk_;
    disconnect_server();
    for (const char *table : {"tbl_jzicxx", "tbl_jzxmmx", "tbl_jzxx", "tbl_brxx"})
      walk.desk().Exec(std::string("delete from ") + table);
    // The counter's journal of card writes.
    std::error_code ec;
    std::filesystem::remove_all(walk.desk().dir() + "/state", ec);
    walk.desk().WriteFile("card.dat", card_);
    if (!server_.empty()) walk.desk().WriteFile("card.dat.server", server_);
    walk.counter().ClearTrace();
    walk.messages.clear();
    medsettle::Context().cardBxh.clear();
    medsettle::Context().lastMessage.clear();
    stayCardShare_.clear();
    return walk;
  }

  void Prepare(VisitWalk &walk) {
    if (e_.stay) LoadInpatientParameters(walk.desk());
    if (e_.extra == Extra::kDrugRatio || e_.extra == Extra::kTreatmentRatio) LoadCatalogue(walk.desk());
    walk.desk().WriteHospitalIni(e_.ini);
    if (e_.ini.count("load")) walk.counter().ServerBalance(kKh, kServerBalance);
    medsettle_set_message_handler(Capture, &walk.messages);
  }

  static void Capture(const char *text, const char *, void *user) {
    testenv::AllocationPause pause;
    static_cast<std::vector<std::string> *>(user)->push_back(text ? text : "<null>");
  }

  static std::string Last(VisitWalk &walk) {
    return walk.messages.empty() ? std::string("(no message)") : walk.messages.back();
  }

  // The export alone, so that the fault meets nothing of the test's.
  int Call(VisitWalk &walk) {
    char ratio[16] = {}, price[16] = {}, how[16] = {};
    int32_t number = 0;
    switch (e_.extra) {
      case Extra::kCommit: return commit_hos(1);
      case Extra::kDrugRatio: return get_ypzfbl(kCategory, "0000", kDrug, ratio, price, &number, how);
      case Extra::kTreatmentRatio: return get_zlzfbl(kCategory, "0000", kTreatment, ratio, price, &number);
      case Extra::kNone: break;
    }
    if (e_.stage == Stage::Connect) return connect_server();
    return Run(walk, e_.stage);
  }

  // A stage of the visit, or of the stay in its place.
  int Run(VisitWalk &walk, Stage stage) {
    if (!e_.stay) return walk.Run(stage, e_.ini);
    char o[12][64] = {};
    switch (stage) {
      case Stage::Register:
        return in_jzxx("20", kJzh, "2026-12-15 10:00:00", "ORG1", kBxh, "ward", "12", "", "op1");
      case Stage::Item:
        return in_jzmx("20", 1, kJzh, "2026-12-15 10:00:00", "Z0002", "x-ray", "", "", "60", "0", "1", "0.1", "dr",
                       "op1", 5);
      case Stage::Compute: {
        const int rc = zy_compute(testenv::kHospital, kJzh, kBxh, "2026-12-22 10:00:00", "100", o[0], o[1], o[2],
                                  o[3], o[4], o[5], o[6], o[7], o[8], o[9], o[10], o[11]);
        if (rc == 1) stayCardShare_ = o[1];
        return rc;
      }
      case Stage::Write:
        return ic_write("", "", kJzh, kBxh, stayCardShare_.c_str(), "0", kSettled, "20");
      default:
        return walk.Run(stage, e_.ini);
    }
  }
  // The stage the walk ends before, and the one whose rows it ends with.
  Stage Last() const { return e_.stay ? Stage::ReadAgain : Stage::Done; }
  Stage Final() const { return e_.stay ? Stage::Write : Stage::Refund; }

  void CheckTexts(VisitWalk &walk) {
    std::vector<std::string> texts = walk.messages;
    texts.push_back(medsettle_last_message());
    for (const std::string &t : texts) EXPECT_EQ(EncodingFault(t), "") << where_;
  }

  // The card and the committed rows tell one story, unless an open intent
  // says the rows are behind the card; the card written at most once.
  void CheckAgreement(VisitWalk &walk) {
    EXPECT_LE(walk.CardWrites("Purchase"), 1) << where_ << "\n" << walk.counter().Trace();
    EXPECT_LE(walk.CardWrites("Mod"), 1) << where_ << "\n" << walk.counter().Trace();
    const std::string open = walk.desk().OpenCardWrites();
    if (open != "0") return;
    const State s = walk.Observe();
    const std::string stamp = walk.desk().Scalar(
        "select count(*) from tbl_jzxx where jzh = ? and tybz = '0' and jzrq2 = ?",
        {Param::Text(kJzh), Param::Text(kSettled)});
    EXPECT_EQ(stamp == "1", s.settleBj == "Y") << where_ << ": visit stamped " << stamp << ", " << s;
    EXPECT_EQ(s.reversals == "1", s.refundBj == "Y") << where_ << ": " << s;
    const long long want = s.refundBj == "Y" ? end_.balance : s.settleBj == "Y" ? paid_ : unpaid_;
    EXPECT_EQ(s.balance, want) << where_ << ": the card differs from the rows, no intent open; " << s;
  }

  // What the operator does after this export's failure.
  void Retry(VisitWalk &walk) {
    const std::vector<std::string> said = walk.messages;
    auto must = [&](const char *what, int rc) {
      EXPECT_EQ(rc, 1) << where_ << ": retry, " << what << ": " << Last(walk);
      return rc == 1;
    };
    walk.messages.clear();
    switch (e_.stage) {
      case Stage::Connect:
        disconnect_server();
        must("connect_server", connect_server());
        return;
      case Stage::ReadCard:
        must("ic_read", Run(walk, Stage::ReadCard));
        return;
      case Stage::Write:
      case Stage::Refund:
        // The counter restarted, the card read, the same call.
        disconnect_server();
        if (must("connect_server", connect_server()) && must("ic_read", Run(walk, Stage::ReadCard)))
          must(e_.name, Run(walk, e_.stage));
        return;
      default:
        break;
    }
    // The visit's entry: the same call again while its pending work is kept;
    // entered again from the registration where the work is gone (the
    // settlement and the commit roll it back; a lost link says so).
    const bool settling = e_.stage == Stage::Compute && e_.extra == Extra::kNone;
    const bool gone = settling || LostWork(said);
    if (!gone) {
      must(e_.name, Call(walk));
      return;
    }
    if (!must("in_jzxx", Run(walk, Stage::Register)) || e_.stage == Stage::Register) return;
    if (!must("in_jzmx", Run(walk, Stage::Item)) || e_.stage == Stage::Item) return;
    must(e_.name, Call(walk));
  }

  // The visit's rows of the export's own table as the library's connection
  // sees them, its pending ones too (in_jzxx, in_jzmx); "" for the others.
  std::string PendingEntry() {
    const char *table = e_.stage == Stage::Register ? "tbl_jzxx" : e_.stage == Stage::Item ? "tbl_jzxmmx" : nullptr;
    // Not on a link being cut: the library finds that out for itself.
    if (!table || kind_.postgresOnly || !medsettle::Context().database.IsOpen()) return "";
    try {
      medsettle::CRecordsetEx rs(medsettle::Context().database);
      rs.OpenSql(std::string("select count(*) from ") + table + " where jzh = ?", {Param::Text(kJzh)});
      return medsettle::ColumnText(rs, 0);
    } catch (...) {
      return "";  // the link is gone, and what was pending with it
    }
  }

  // Whether the texts tell the operator to enter the visit's work again.
  static bool LostWork(const std::vector<std::string> &said) {
    return Said(said, "已丢失") || Said(said, "已回滚");
  }

  // Whether one of the texts contains `utf8`.
  static bool Said(const std::vector<std::string> &texts, const char *utf8) {
    const std::string cp936 = medsettle::Utf8ToCp936(utf8);
    for (const std::string &t : texts)
      if (t.find(cp936) != std::string::npos) return true;
    return false;
  }

  // The rest of the visit, then one payment, one credit, complete rows.
  void WalkOn(VisitWalk &walk) {
    const int from = static_cast<int>(e_.stage) + (e_.extra == Extra::kNone ? 1 : 0);
    for (int s = from; s < static_cast<int>(Last()); ++s) {
      const Stage stage = static_cast<Stage>(s);
      const int rc = Run(walk, stage);
      ASSERT_EQ(rc, 1) << where_ << ": walking on, stage " << s << ": " << Last(walk);
      if (stage == Stage::Write) {
        EXPECT_EQ(walk.Incomplete(Stage::Write), "") << where_;
      }
    }
    commit_hos(1);
    disconnect_server();
    EXPECT_EQ(walk.Incomplete(Final()), "") << where_;
    EXPECT_EQ(walk.Observe(), end_) << where_;
    EXPECT_EQ(walk.CardWrites("Purchase"), 1) << where_ << "\n" << walk.counter().Trace();
    EXPECT_EQ(walk.CardWrites("Mod"), e_.stay ? 0 : 1) << where_ << "\n" << walk.counter().Trace();
  }

  Backend backend_;
  const ExportCase &e_;
  const FaultKind &kind_;
  std::string where_;
  std::map<int, int> statuses_;
  std::unique_ptr<VisitWalk> walk_;
  std::string card_, server_;  // the card's file and the server's, before the visit
  std::string stayCardShare_;  // zy_compute's kfje, which ic_write pays
  long long unpaid_ = 0, paid_ = 0;
  State end_;
};

struct LoopCase {
  Backend backend;
  const ExportCase *e;
  const FaultKind *kind;
};

void PrintTo(const LoopCase &c, std::ostream *os) {
  *os << testenv::BackendName(c.backend) << "/" << c.e->name << "/" << c.kind->name;
}

class FaultLoopTest : public testing::TestWithParam<LoopCase> {};

TEST_P(FaultLoopTest, EveryPointUntilNoneIsLeft) {
  const LoopCase &c = GetParam();
  Loop loop(c.backend, *c.e, *c.kind);
  loop.Reference();
  if (HasFatalFailure()) return;
  long n = 1;
  for (; n <= kMaxRuns; ++n) {
    const bool fired = loop.RunAt(n);
    if (HasFailure() || !fired) break;
  }
  EXPECT_LE(n, kMaxRuns) << "the fault still fired at its " << kMaxRuns << "th chance";
  std::cout << loop.Summary(n) << std::endl;
}

std::vector<LoopCase> AllCases() {
  std::vector<LoopCase> all;
  for (Backend b : testenv::Backends())
    for (const ExportCase &e : kExports)
      for (const FaultKind &k : kKinds) {
        if (!k.postgresOnly || b == Backend::PostgreSQL) all.push_back({b, &e, &k});
      }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Loop, FaultLoopTest, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<LoopCase> &info) {
                           return std::string(testenv::BackendName(info.param.backend)) + "_" +
                                  info.param.e->name + "_" + info.param.kind->name;
                         });

}  // namespace
}  // namespace reliability
