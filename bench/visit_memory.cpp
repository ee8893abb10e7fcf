// Memory over many visits: a fresh desk, then whole visits through the
// exports (nine outpatient visits and one inpatient stay in every ten), each
// from the same card; the process's peak and current resident set size
// (VmHWM, VmRSS) after the first CHECKPOINT visits and after all of them.
// scripts/bench.sh runs it for 10,000 visits, and for 50 under valgrind's
// memcheck.
//
//   visit_memory [--backend sqlite|postgresql] [--visits N] [--checkpoint M]
//
// On SQLite the resident set also holds the SQLite library's page cache,
// which fills as the database grows until it reaches its bound (the
// default cache_size of 2 MiB per connection); SQLite's own count of what
// it holds (sqlite3_memory_used) is reported beside the RSS, and the RSS
// without it, so that a bounded cache and a leak can be told apart.
//
// With MEDSETTLE_BENCH_FIGURES set, the figures are appended to that file.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "workload.h"

namespace {

struct Rss {
  long peakKiB = 0, currentKiB = 0;
  long sqliteKiB = -1, sqlitePeakKiB = -1;  // -1: no SQLite in the process
};

// SQLite's own count of its memory, from the copy the driver loaded.
void ReadSqlite(Rss &r) {
  void *lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) return;
  using Used = long long (*)();
  using Highwater = long long (*)(int);
  auto used = reinterpret_cast<Used>(dlsym(lib, "sqlite3_memory_used"));
  auto highwater = reinterpret_cast<Highwater>(dlsym(lib, "sqlite3_memory_highwater"));
  if (used) r.sqliteKiB = static_cast<long>(used() / 1024);
  if (highwater) r.sqlitePeakKiB = static_cast<long>(highwater(0) / 1024);
  dlclose(lib);
}

Rss ReadRss() {
  Rss r;
  ReadSqlite(r);
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) r.peakKiB = std::atol(line.c_str() + 6);
    if (line.rfind("VmRSS:", 0) == 0) r.currentKiB = std::atol(line.c_str() + 6);
  }
  return r;
}

int Usage() {
  std::fprintf(stderr, "usage: visit_memory [--backend sqlite|postgresql] [--visits N] [--checkpoint M]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  testenv::Backend backend = testenv::Backend::SQLite;
  long visits = 10000, checkpoint = 100;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string v = argv[++i];
    if (a == "--backend" && v == "sqlite") {
      backend = testenv::Backend::SQLite;
    } else if (a == "--backend" && v == "postgresql") {
      backend = testenv::Backend::PostgreSQL;
    } else if (a == "--visits") {
      visits = std::atol(v.c_str());
    } else if (a == "--checkpoint") {
      checkpoint = std::atol(v.c_str());
    } else {
      return Usage();
    }
  }
  if (visits < 1 || checkpoint < 1 || checkpoint > visits) return Usage();
  const char *name = testenv::BackendName(backend);
  Rss atCheckpoint;
  try {
    perf::Workload w(backend);
    w.Connect();
    for (long n = 1; n <= visits; ++n) {
      w.ResetCard();
      if (n % 10 == 0)
        w.Inpatient(perf::Workload::Jzh('Z', 'L', n));
      else
        w.Outpatient(perf::Workload::Jzh('M', 'L', n));
      if (n == checkpoint) atCheckpoint = ReadRss();
    }
    w.Disconnect();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "visit_memory: %s\n", e.what());
    return 1;
  }
  const Rss end = ReadRss();
  const double growth = static_cast<double>(end.peakKiB) / static_cast<double>(atCheckpoint.peakKiB);
  std::printf("%s: peak RSS after %ld visits %ld KiB (current %ld KiB); after %ld visits %ld KiB (current %ld KiB); "
              "ratio %.3f\n",
              name, checkpoint, atCheckpoint.peakKiB, atCheckpoint.currentKiB, visits, end.peakKiB, end.currentKiB,
              growth);
  const bool sqlite = atCheckpoint.sqlitePeakKiB >= 0 && end.sqlitePeakKiB >= 0;
  double without = 0;
  if (sqlite) {
    without = static_cast<double>(end.peakKiB - end.sqlitePeakKiB) /
              static_cast<double>(atCheckpoint.peakKiB - atCheckpoint.sqlitePeakKiB);
    std::printf("%s: SQLite's own memory at its peak %ld KiB after %ld visits, %ld KiB after %ld; peak RSS without it "
                "%ld KiB and %ld KiB, ratio %.3f\n",
                name, atCheckpoint.sqlitePeakKiB, checkpoint, end.sqlitePeakKiB, visits,
                atCheckpoint.peakKiB - atCheckpoint.sqlitePeakKiB, end.peakKiB - end.sqlitePeakKiB, without);
  }
  if (const char *path = std::getenv("MEDSETTLE_BENCH_FIGURES")) {
    if (FILE *out = std::fopen(path, "a")) {
      std::fprintf(out, "figure\t%s: peak RSS after %ld / %ld visits (KiB)\t%ld / %ld\t\n", name, checkpoint, visits,
                   atCheckpoint.peakKiB, end.peakKiB);
      std::fprintf(out, "figure\t%s: peak RSS growth %ld -> %ld visits\t%.3f\t<= 1.10\n", name, checkpoint, visits,
                   growth);
      if (sqlite) {
        std::fprintf(out, "figure\t%s: SQLite's own memory (page cache) after %ld / %ld visits (KiB)\t%ld / %ld\t\n",
                     name, checkpoint, visits, atCheckpoint.sqlitePeakKiB, end.sqlitePeakKiB);
        std::fprintf(out, "figure\t%s: peak RSS growth without SQLite's own memory\t%.3f\t<= 1.10\n", name, without);
      }
      std::fclose(out);
    }
  }
  return 0;
}
