// Whole visits through the exports, with the card emulator, on SQLite and on
// PostgreSQL (when MEDSETTLE_TEST_PG_PORT names a server: ./run bench starts
// one):
//
//  visit/BACKEND/KIND    a whole outpatient visit or inpatient stay per
//                        iteration, paired with the floor (visit_floor.h):
//                        the same texts (a batch as one), bound values,
//                        commits and reader calls through raw ODBC on a
//                        connection of its own, opened as the library's was;
//                        on PostgreSQL a visit of each through a counting
//                        proxy first must make the same wire round trips.
//                        Library and floor alternate (which goes first
//                        alternates too), each from the same card, so both
//                        see the same tables; the overhead is the median of
//                        the pairs' library / floor times. A case that
//                        cannot be measured is an "error" figure and the
//                        program exits 1.
//  growth/BACKEND        the outpatient visit with the tables already holding
//                        N visits (bulk_load.h), each N in a process of its
//                        own, the processes taking turns a visit at a time;
//                        the growth figure is the ratio of the median visit
//                        times at the largest and the smallest N.
//
// Settings (environment): MEDSETTLE_BENCH_GROWTH, the table sizes (default
// "1000,1000000"); MEDSETTLE_BENCH_PAIRS, pairs per visit benchmark (400);
// MEDSETTLE_BENCH_GROWTH_VISITS, visits per growth size (300);
// MEDSETTLE_BENCH_FIGURES, a file the figures are appended to as
// "figure<TAB>name<TAB>value<TAB>goal" lines (scripts/bench.sh reads them).
// `visit_bench --statements` prints the script of each visit and exits.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "figures.h"
#include "bulk_load.h"
#include "dialect.h"
#include "frame/context.h"
#include "recorder.h"
#include "visit_floor.h"
#include "wan_link.h"
#include "wan_proxy.h"
#include "workload.h"

namespace {

using testenv::Backend;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// CPU time of the calling thread, in seconds.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long Setting(const char *name, long fallback) {
  const char *v = std::getenv(name);
  return v && *v ? std::atol(v) : fallback;
}

bool HavePostgres() {
  const char *p = std::getenv("MEDSETTLE_TEST_PG_PORT");
  return p && *p;
}

std::vector<Backend> Backends() {
  std::vector<Backend> b{Backend::SQLite};
  if (HavePostgres()) b.push_back(Backend::PostgreSQL);
  return b;
}

// ---- figures ----

using bench::Figure;
std::vector<Figure> g_figures;

void AddFigure(const std::string &name, const std::string &value, const std::string &goal = "") {
  g_figures.push_back({name, value, goal});
}

// A case that could not be measured: its figure is "error" (not met), the
// reason is printed, and the program exits non-zero.
bool g_failed = false;
void Failed(benchmark::State &state, const std::string &figure, const std::string &goal, const std::string &why) {
  std::fprintf(stderr, "visit_bench: %s: %s\n", figure.c_str(), why.c_str());
  AddFigure(figure, "error", goal);
  g_failed = true;
  state.SkipWithError(why.c_str());
}

std::string Fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// ---- a desk with the library and the floor ----

enum class Kind { Outpatient, Inpatient };
const char *KindName(Kind k) { return k == Kind::Outpatient ? "outpatient" : "inpatient"; }
char KindLetter(Kind k) { return k == Kind::Outpatient ? 'M' : 'Z'; }

void LibraryVisit(perf::Workload &w, Kind k, const std::string &jzh) {
  if (k == Kind::Outpatient)
    w.Outpatient(jzh);
  else
    w.Inpatient(jzh);
}

bench::Take RecordLibrary(perf::Workload &w, Kind k, long n) {
  w.ResetCard();
  const std::string jzh = perf::Workload::Jzh(KindLetter(k), 'L', n);
  return bench::Record(jzh, [&] { LibraryVisit(w, k, jzh); });
}

// The wire round trips of a visit or stay, library / floor (PostgreSQL).
struct Wire {
  uint64_t library = 0, floor = 0;
};

class Pairing {
 public:
  explicit Pairing(Backend b) : workload_(b) {
    // The floor connects as the library did and runs what its
    // connect_server ran (on SQLite the page-cache bound).
    startUp_ = bench::StartUpScript(bench::Record("", [&] { workload_.Connect(); }));
    const std::string connectString = perf::LastConnectString();
    for (Kind k : {Kind::Outpatient, Kind::Inpatient}) {
      // A warm-up visit (catalogue look-ups, caches), then two recorded ones
      // make the script, and a third must follow it.
      workload_.ResetCard();
      LibraryVisit(workload_, k, perf::Workload::Jzh(KindLetter(k), 'L', next_++));
      const long a = next_++, b2 = next_++, c = next_++;
      Script(k) = bench::MakeScript(RecordLibrary(workload_, k, a), RecordLibrary(workload_, k, b2));
      bench::CheckRecording(Script(k), RecordLibrary(workload_, k, c));
    }
    floor_ = std::make_unique<bench::Floor>(connectString, startUp_);
    for (Kind k : {Kind::Outpatient, Kind::Inpatient}) {
      // The floor's own calls, recorded, must be the script's.
      const std::string jzh = perf::Workload::Jzh(KindLetter(k), 'F', next_++);
      workload_.ResetCard();
      bench::CheckRecording(Script(k), bench::Record(jzh, [&] { floor_->Run(Script(k), jzh); }));
    }
    if (b == Backend::PostgreSQL) CountWire();
  }

  bench::Script &Script(Kind k) { return k == Kind::Outpatient ? outpatient_ : inpatient_; }
  const Wire &wire(Kind k) const { return k == Kind::Outpatient ? wire_[0] : wire_[1]; }
  perf::Workload &workload() { return workload_; }
  bench::Floor &floor() { return *floor_; }
  long Next() { return next_++; }

 private:
  // A visit and a stay of each side through a delay proxy (RTT 0) that
  // counts the wire's round trips: the floor must make the library's, no
  // fewer and no more, or it is not the library's floor. The library then
  // connects directly again, as the timed pairs run.
  void CountWire() {
    wan::DelayProxy proxy(std::atoi(std::getenv("MEDSETTLE_TEST_PG_PORT")));
    const std::string ini = workload_.desk().ReadFile("hospital.ini");
    workload_.Disconnect();
    wan::RouteThrough(workload_.desk(), proxy.port());
    {
      bench::Script startUp = bench::StartUpScript(bench::Record("", [&] { workload_.Connect(); }));
      const std::string routed = perf::LastConnectString();
      for (Kind k : {Kind::Outpatient, Kind::Inpatient}) {  // the connection's first
        workload_.ResetCard();
        LibraryVisit(workload_, k, perf::Workload::Jzh(KindLetter(k), 'L', next_++));
      }
      bench::Floor floor(routed, startUp);
      for (Kind k : {Kind::Outpatient, Kind::Inpatient}) {
        Wire &w = k == Kind::Outpatient ? wire_[0] : wire_[1];
        workload_.ResetCard();
        uint64_t before = proxy.roundTrips();
        LibraryVisit(workload_, k, perf::Workload::Jzh(KindLetter(k), 'L', next_++));
        w.library = proxy.roundTrips() - before;
        workload_.ResetCard();
        before = proxy.roundTrips();
        floor.Run(Script(k), perf::Workload::Jzh(KindLetter(k), 'F', next_++));
        w.floor = proxy.roundTrips() - before;
        if (w.floor != w.library)
          throw std::runtime_error(std::string("the floor's ") + KindName(k) + " made " + std::to_string(w.floor) +
                                   " round trips on the wire, the library's " + std::to_string(w.library));
      }
    }
    workload_.Disconnect();
    workload_.desk().WriteFile("hospital.ini", ini);
    workload_.Connect();
    for (Kind k : {Kind::Outpatient, Kind::Inpatient}) {
      workload_.ResetCard();
      LibraryVisit(workload_, k, perf::Workload::Jzh(KindLetter(k), 'L', next_++));
    }
  }

  perf::Workload workload_;
  bench::Script startUp_;
  std::unique_ptr<bench::Floor> floor_;
  bench::Script outpatient_, inpatient_;
  Wire wire_[2];
  long next_ = 1;
};

// One desk at a time: a desk sets the process's current directory and the
// environment its data source and card are found by.
std::unique_ptr<Pairing> g_pairing;
Backend g_pairingBackend;

Pairing &PairingFor(Backend b) {
  if (!g_pairing || g_pairingBackend != b) {
    g_pairing.reset();
    g_pairing = std::make_unique<Pairing>(b);
    g_pairingBackend = b;
  }
  return *g_pairing;
}

// The floor sends what the library sends: what is left over is the
// library's own work, on either engine.
std::string OverheadGoal(Backend) { return "<= 1.05"; }

void VisitBenchmark(benchmark::State &state, Backend backend, Kind kind) {
  const std::string name = std::string(testenv::BackendName(backend)) + " " + KindName(kind);
  Pairing *p = nullptr;
  try {
    p = &PairingFor(backend);
  } catch (const std::exception &e) {
    g_pairing.reset();
    Failed(state, name + ": overhead over the floor", OverheadGoal(backend), e.what());
    return;
  }
  bench::Script &script = p->Script(kind);
  std::vector<double> lib, flo, ratio, reader, libCpu, floCpu;
  medsettle::QueryCounters before = medsettle::Context().database.counters();
  const perf::CallCounts callsBefore = perf::Calls();
  double floorCalls = 0;
  perf::CallCounts libSide, floorSide;  // summed per side
  for (auto _ : state) {
    const long n = p->Next();
    double tl = 0, tf = 0;
    for (int side = 0; side < 2; ++side) {
      const bool library = (side == 0) == (n % 2 == 0);
      p->workload().ResetCard();
      const perf::CallCounts c0 = perf::Calls();
      const auto start = Clock::now();
      const double cpu = CpuSeconds();
      try {
        if (library) {
          const testenv::TestsOwnStatements shipped;  // the tests' watch is not the library's
          LibraryVisit(p->workload(), kind, perf::Workload::Jzh(KindLetter(kind), 'L', n));
        } else {
          p->floor().Run(script, perf::Workload::Jzh(KindLetter(kind), 'F', n));
        }
      } catch (const std::exception &e) {
        g_pairing.reset();
        Failed(state, name + ": overhead over the floor", OverheadGoal(backend), e.what());
        return;
      }
      const double t = Seconds(start, Clock::now());
      (library ? libCpu : floCpu).push_back(CpuSeconds() - cpu);
      {
        const perf::CallCounts d = perf::Calls() - c0;
        perf::CallCounts &side = library ? libSide : floorSide;
        for (int i = 0; i < static_cast<int>(perf::Call::kCount); ++i) {
          side.n[i] += d.n[i];
          side.seconds[i] += d.seconds[i];
        }
      }
      if (library) {
        tl = t;
      } else {
        tf = t;
        floorCalls += static_cast<double>((perf::Calls() - c0).total());
        reader.push_back(p->floor().readerSeconds());
      }
    }
    lib.push_back(tl);
    flo.push_back(tf);
    ratio.push_back(tl / tf);
    state.SetIterationTime(tl);
  }
  const double visits = static_cast<double>(state.iterations());
  const medsettle::QueryCounters after = medsettle::Context().database.counters();
  const double libraryCalls = static_cast<double>((perf::Calls() - callsBefore).total()) - floorCalls;
  state.SetItemsProcessed(state.iterations());
  state.counters["lib_us"] = Median(lib) * 1e6;
  state.counters["floor_us"] = Median(flo) * 1e6;
  state.counters["card_us"] = Median(reader) * 1e6;
  state.counters["lib_cpu_us"] = Median(libCpu) * 1e6;
  state.counters["floor_cpu_us"] = Median(floCpu) * 1e6;
  state.counters["overhead"] = Median(ratio);
  state.counters["stmts"] = static_cast<double>(after.statements - before.statements) / visits;
  state.counters["calls"] = libraryCalls / visits;
  state.counters["floor_calls"] = floorCalls / visits;

  if (std::getenv("MEDSETTLE_RECORDER_TIMES")) {
    std::printf("%s, all visits: library: %s\n", name.c_str(), libSide.Describe().c_str());
    std::printf("%s, all visits: floor:   %s\n", name.c_str(), floorSide.Describe().c_str());
  }
  AddFigure(name + ": visits per second (library)", Fixed(1 / Median(lib), 0));
  AddFigure(name + ": visits per second (floor)", Fixed(1 / Median(flo), 0));
  AddFigure(name + ": overhead over the floor", Fixed(Median(ratio), 3), OverheadGoal(backend));
  if (backend == Backend::PostgreSQL)
    AddFigure(name + ": wire round trips, library / floor",
              std::to_string(p->wire(kind).library) + " / " + std::to_string(p->wire(kind).floor));
  AddFigure(name + ": statements per visit", Fixed(static_cast<double>(script.statements), 0));
  AddFigure(name + ": file syncs and truncations per visit (the library's, the floor's too)",
            Fixed(static_cast<double>(script.files), 0));
  AddFigure(name + ": driver calls per visit, library / floor",
            Fixed(libraryCalls / visits, 0) + " / " + Fixed(floorCalls / visits, 0));
  AddFigure(name + ": per visit, library / floor / card calls (us)",
            Fixed(Median(lib) * 1e6, 0) + " / " + Fixed(Median(flo) * 1e6, 0) + " / " +
                Fixed(Median(reader) * 1e6, 0));
  AddFigure(name + ": CPU per visit, library / floor (us)",
            Fixed(Median(libCpu) * 1e6, 0) + " / " + Fixed(Median(floCpu) * 1e6, 0));
}

// ---- growth ----

std::vector<long> GrowthSizes();
std::string GrowthName(Backend b) {
  const std::vector<long> sizes = GrowthSizes();
  return std::string(testenv::BackendName(b)) + ": growth " + std::to_string(sizes.front()) + " -> " +
         std::to_string(sizes.back()) + " visits";
}

std::string Line(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

// A size's own process (one desk and one library connection a process):
// its tables loaded, connected and warmed up, it says "ready SECONDS ITEMS";
// then, for each 'v' it reads, it runs one outpatient visit and says
// "ok SECONDS CPU", until its input ends. "error WHAT" where it cannot.
[[noreturn]] void GrowthChild(Backend backend, long size, int in, int out) {
  int status = 0;
  FILE *reply = fdopen(out, "w");
  try {
    perf::Workload w(backend);
    const bench::LoadReport load = bench::BulkLoad(w, size);
    w.Connect();
    for (long n = 1; n <= 20; ++n) {  // warm-up
      w.ResetCard();
      w.Outpatient(perf::Workload::Jzh('M', 'L', n));
    }
    std::fprintf(reply, "ready %.3f %ld\n", load.seconds, load.items);
    std::fflush(reply);
    long n = 100;
    char c = 0;
    while (read(in, &c, 1) == 1 && c == 'v') {
      w.ResetCard();
      const auto start = Clock::now();
      const double cpu = CpuSeconds();
      w.Outpatient(perf::Workload::Jzh('M', 'L', n++));
      std::fprintf(reply, "ok %.9f %.9f\n", Seconds(start, Clock::now()), CpuSeconds() - cpu);
      std::fflush(reply);
    }
    w.Disconnect();
  } catch (const std::exception &e) {
    std::fprintf(reply, "error %s\n", Line(e.what()).c_str());
    status = 1;
  }
  std::fclose(reply);
  _exit(status);
}

// Each size in a process of its own, the processes taking turns one visit
// at a time (who goes first rotates): whatever else the machine does falls
// on every size alike, where sizes measured one after the other took the
// machine's drift for growth (the same 1,000-visit tables gave 18 and 26 ms
// a visit before and after the 1,000,000).
struct GrowthChildren {
  struct Child {
    long size = 0;
    pid_t pid = -1;
    int to = -1;
    FILE *from = nullptr;
    double loadSeconds = 0;
    long items = 0;
    std::vector<double> times, cpu;
  };
  std::vector<Child> children;

  // One process a size; on a throw those started are ended by the
  // destructor.
  void Start(Backend backend, const std::vector<long> &sizes) {
    for (long size : sizes) {
      int down[2], up[2];
      if (pipe(down) != 0) throw std::runtime_error("growth: no pipe");
      if (pipe(up) != 0) {
        close(down[0]);
        close(down[1]);
        throw std::runtime_error("growth: no pipe");
      }
      std::fflush(nullptr);
      const pid_t pid = fork();
      if (pid < 0) throw std::runtime_error("growth: cannot fork");
      if (pid == 0) {
        // Only its own ends: a brother's input must end when the parent
        // closes it.
        for (Child &c : children) {
          close(c.to);
          std::fclose(c.from);
        }
        close(down[1]);
        close(up[0]);
        GrowthChild(backend, size, down[0], up[1]);
      }
      close(down[0]);
      close(up[1]);
      Child c;
      c.size = size;
      c.pid = pid;
      c.to = down[1];
      c.from = fdopen(up[0], "r");
      children.push_back(std::move(c));
    }
  }
  ~GrowthChildren() {
    for (Child &c : children) {
      close(c.to);  // its input ends: it disconnects and removes its desk
      if (c.from) std::fclose(c.from);
    }
    for (Child &c : children) {
      int status = 0;
      waitpid(c.pid, &status, 0);
    }
  }

  // The child's next line, without its "ok " or "ready "; throws on an
  // error or an end.
  static std::string Reply(Child &c, const char *expected) {
    char line[8192];
    if (!std::fgets(line, sizeof line, c.from))
      throw std::runtime_error("the process of " + std::to_string(c.size) + " visits ended");
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    const std::string head = std::string(expected) + " ";
    if (s.rfind(head, 0) == 0) return s.substr(head.size());
    if (s.rfind("error ", 0) == 0)
      throw std::runtime_error(std::to_string(c.size) + " visits: " + s.substr(6));
    throw std::runtime_error(std::to_string(c.size) + " visits: said " + s);
  }
};

void GrowthBenchmark(benchmark::State &state, Backend backend) {
  g_pairing.reset();
  const std::vector<long> sizes = GrowthSizes();
  const std::string name = GrowthName(backend);
  std::unique_ptr<GrowthChildren> g;
  try {
    g = std::make_unique<GrowthChildren>();
    g->Start(backend, sizes);
    for (GrowthChildren::Child &c : g->children) {
      const std::string r = GrowthChildren::Reply(c, "ready");
      std::sscanf(r.c_str(), "%lf %ld", &c.loadSeconds, &c.items);
    }
  } catch (const std::exception &e) {
    Failed(state, name, "<= 1.3", e.what());
    return;
  }
  size_t round = 0;
  for (auto _ : state) {
    try {
      for (size_t k = 0; k < g->children.size(); ++k) {
        GrowthChildren::Child &c = g->children[(k + round) % g->children.size()];
        if (write(c.to, "v", 1) != 1) throw std::runtime_error("the process of " + std::to_string(c.size) + " visits is gone");
        double t = 0, cpu = 0;
        std::sscanf(GrowthChildren::Reply(c, "ok").c_str(), "%lf %lf", &t, &cpu);
        c.times.push_back(t);
        c.cpu.push_back(cpu);
      }
    } catch (const std::exception &e) {
      Failed(state, name, "<= 1.3", e.what());
      return;
    }
    ++round;
    state.SetIterationTime(g->children.back().times.back());
  }
  const std::string engine = testenv::BackendName(backend);
  for (const GrowthChildren::Child &c : g->children) {
    const std::string size = std::to_string(c.size);
    state.counters["visit_us_" + size] = Median(c.times) * 1e6;
    AddFigure(engine + ": load of " + size + " visits (" + std::to_string(c.items) +
                  " items, persons, exchange rows each)",
              Fixed(c.loadSeconds, 1) + " s");
    AddFigure(engine + ": outpatient visit with " + size + " visits in the tables, time / client CPU (us)",
              Fixed(Median(c.times) * 1e6, 0) + " / " + Fixed(Median(c.cpu) * 1e6, 0));
  }
  if (g->children.size() >= 2)
    AddFigure(name, Fixed(Median(g->children.back().times) / Median(g->children.front().times), 3), "<= 1.3");
}

std::vector<long> GrowthSizes() {
  std::vector<long> sizes;
  const char *v = std::getenv("MEDSETTLE_BENCH_GROWTH");
  std::string s = v && *v ? v : "1000,1000000";
  for (size_t at = 0; at < s.size();) {
    size_t comma = s.find(',', at);
    std::string part = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (!part.empty()) sizes.push_back(std::atol(part.c_str()));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

// ---- the script of each visit, for docs/performance.md ----

int PrintStatements() {
  for (Backend b : Backends()) {
    Pairing p(b);
    for (Kind k : {Kind::Outpatient, Kind::Inpatient}) {
      std::printf("== %s %s: %zu statements, %zu commits, %zu reader calls, %zu file operations\n",
                  testenv::BackendName(b), KindName(k), p.Script(k).statements, p.Script(k).commits,
                  p.Script(k).readerCalls, p.Script(k).files);
      for (const bench::ScriptStep &s : p.Script(k).steps) {
        perf::Step st;
        st.kind = s.kind;
        st.text = s.text;
        st.reads = s.reads;
        st.args = s.args;
        st.rc = s.rc;
        for (const bench::ScriptValue &v : s.params) {
          st.params.push_back(v.value);
          if (v.source == bench::ScriptValue::Source::Clock) st.params.back().text = "<the clock>";
        }
        std::printf("  %s\n", st.Describe().c_str());
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--statements") == 0) return PrintStatements();
  const long pairs = Setting("MEDSETTLE_BENCH_PAIRS", 400);
  const long growthVisits = Setting("MEDSETTLE_BENCH_GROWTH_VISITS", 300);
  for (Backend b : Backends())
    for (Kind k : {Kind::Outpatient, Kind::Inpatient})
      benchmark::RegisterBenchmark(("visit/" + std::string(testenv::BackendName(b)) + "/" + KindName(k)).c_str(),
                                   VisitBenchmark, b, k)
          ->UseManualTime()
          ->Iterations(pairs)
          ->Unit(benchmark::kMicrosecond);
  for (Backend b : Backends())
    benchmark::RegisterBenchmark(("growth/" + std::string(testenv::BackendName(b))).c_str(), GrowthBenchmark, b)
        ->UseManualTime()
        ->Iterations(growthVisits)
        ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_pairing.reset();

  std::printf("\nfigures\n");
  for (const Figure &f : g_figures)
    std::printf("  %-70s %14s %s\n", f.name.c_str(), f.value.c_str(), f.goal.empty() ? "" : ("(goal " + f.goal + ")").c_str());
  bench::AppendFigures(g_figures);
  return g_failed ? 1 : 0;
}
