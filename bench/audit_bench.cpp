// The audit of the item table against a plain read of the same rows: a
// fresh desk is filled with ROWS signed item rows (default 1,000,000), then
// the audit's own query is read through the same streaming connection, once
// touching every column's text and once auditing every row (rebuilding its
// input and checking its code); each twice, alternately, the faster run
// counted. Rows per second of both, their ratio, and the peak resident set
// before and after (the rows stream: it should not grow with ROWS).
//
//   audit_bench [--backend sqlite|postgresql] [--rows N]
//
// With MEDSETTLE_BENCH_FIGURES set, the figures are appended to that file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "admin/audit.h"
#include "desk.h"
#include "frame/connection_string.h"
#include "frame/recordset.h"
#include "frame/row_inputs.h"
#include "frame/rowcode.h"
#include "frame/text.h"

namespace {

using medsettle::Param;

long PeakKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

std::string ConnectString(testenv::Desk &desk) {
  return medsettle::BuildConnectString(desk.dsn(), desk.uid(), testenv::kPgPassword);
}

// `rows` items of rows / 10 visits, signed under the test key; 100 rows a
// statement, one transaction per 100,000.
void Load(testenv::Desk &desk, long rows) {
  medsettle::Database db;
  db.Open(ConnectString(desk), 0);
  db.BeginManualCommit();
  constexpr int kBatch = 100;
  std::string sql =
      "insert into tbl_jzxmmx (jzbj, jzh, tybz, xmbj, xh, yzrq, xmdm, xmmc, fpgb, dj, ckdj, sl, zfbl, zfje, je, "
      "bz, dac) values ";
  for (int k = 0; k < kBatch; ++k)
    sql += std::string(k ? ", " : "") + "('10', ?, '0', '10', ?, '2026-01-02 09:10:00', 'Y0001', 'item', 1, 10, "
                                         "0, 1, 0.1, 1, 10, '123', ?)";
  medsettle::Params params;
  for (long i = 0; i < rows; i += kBatch) {
    params.clear();
    for (long j = i; j < i + kBatch; ++j) {
      const long n = j < rows ? j : rows - 1;  // a last short batch repeats its last row
      const std::string jzh = medsettle::Format("HB%09ld", n / 10 + 1);
      const int xh = static_cast<int>(n % 10) + 1;
      std::string code;
      medsettle::MakeRowCode(testenv::kTestKey,
                             medsettle::ItemRowInput("10", jzh, "10", xh, "2026-01-02 09:10:00", "Y0001", 10, 1),
                             code);
      params.push_back(Param::Text(jzh));
      params.push_back(Param::Int(xh));
      params.push_back(Param::Text(code));
    }
    medsettle::ExecuteStatement(db, sql, params);
    if ((i / kBatch) % 1000 == 999) db.Commit();
  }
  db.Commit();
}

class Count : public medsettle::admin::AuditObserver {
 public:
  long failed = 0;
  void Failed(const medsettle::admin::AuditFailure &) override { ++failed; }
};

}  // namespace

int main(int argc, char **argv) {
  std::string backend = "sqlite";
  long rows = 1000000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--backend")) backend = argv[i + 1];
    else if (!std::strcmp(argv[i], "--rows")) rows = std::atol(argv[i + 1]);
  }
  try {
    testenv::Desk desk(backend == "postgresql" ? testenv::Backend::PostgreSQL : testenv::Backend::SQLite);
    const auto loadStart = std::chrono::steady_clock::now();
    Load(desk, rows);
    const double loadSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
    medsettle::Database db;
    db.Open(ConnectString(desk), 0);
    db.Open(ConnectString(desk) + medsettle::admin::StreamingOptions(db), 0);
    const std::string query = medsettle::admin::AuditQuery(db, "tbl_jzxmmx");
    const long peakBefore = PeakKiB();

    double bestRead = 1e100, bestAudit = 1e100;
    long readRows = 0, audited = 0, failed = 0;
    size_t touched = 0;
    for (int round = 0; round < 2; ++round) {
      auto start = std::chrono::steady_clock::now();
      {
        medsettle::CRecordsetEx rs(db);
        rs.OpenSql(query);
        readRows = 0;
        for (; !rs.IsEOF(); rs.MoveNext(), ++readRows)
          for (int c = 0; c < 11; ++c) touched += medsettle::ColumnText(rs, c).size();
      }
      bestRead = std::min(bestRead, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      start = std::chrono::steady_clock::now();
      Count count;
      const medsettle::admin::AuditCounts c = medsettle::admin::AuditTable(db, testenv::kTestKey, "tbl_jzxmmx", count);
      bestAudit = std::min(bestAudit, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      audited = static_cast<long>(c.passed);
      failed = static_cast<long>(c.failed);
    }
    const long peakAfter = PeakKiB();
    const double ratio = bestAudit / bestRead;
    std::printf("%s: %ld item rows loaded in %.1f s\n", backend.c_str(), rows, loadSeconds);
    std::printf("%s: plain read  %10.0f rows/s (%ld rows, %.2f s, %zu bytes of text)\n", backend.c_str(),
                readRows / bestRead, readRows, bestRead, touched / 2);
    std::printf("%s: audit       %10.0f rows/s (%ld passed, %ld failed, %.2f s)\n", backend.c_str(),
                audited / bestAudit, audited, failed, bestAudit);
    std::printf("%s: audit / read %.2f (goal <= 1.5); peak RSS %ld KiB before the scans, %ld KiB after\n",
                backend.c_str(), ratio, peakBefore, peakAfter);
    if (const char *f = std::getenv("MEDSETTLE_BENCH_FIGURES"); f && *f) {
      std::ofstream out(f, std::ios::app);
      out << "figure\t" << backend << ": audit / plain read of " << rows << " item rows (time)\t"
          << medsettle::Format("%.2f", ratio) << "\t<= 1.5\n";
      out << "figure\t" << backend << ": audit, item rows/s\t" << medsettle::Format("%.0f", audited / bestAudit)
          << "\t\n";
      out << "figure\t" << backend << ": audit, rows failed\t" << failed << "\t0\n";
      out << "figure\t" << backend << ": audit, peak RSS growth over the scans (KiB)\t" << (peakAfter - peakBefore)
          << "\t<= 20000\n";
    }
    return failed == 0 && audited == rows ? 0 : 1;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "audit_bench: %s\n", e.what());
    return 1;
  }
}
