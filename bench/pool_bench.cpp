// A region's counters through PgBouncer in transaction pooling mode in front
// of the PostgreSQL server that ./run bench starts (max_connections 100):
// COUNTERS counter processes (each its own connection, hospital.ini and card)
// connect and stay idle; then BUSY of them settle VISITS whole outpatient
// visits each at once; then every counter settles one visit at once.
// Reported: logins, visits/s and visit latency per phase, the server
// connections and the memory of the server's backends, of PgBouncer and of a
// counter process; and a direct counter's backend for comparison. At the end
// every card's balance and visit count must equal what the database holds
// for it.
//
// Settings (environment): MEDSETTLE_BENCH_POOL_COUNTERS (1000),
// MEDSETTLE_BENCH_POOL_BUSY (50), MEDSETTLE_BENCH_POOL_VISITS (10),
// MEDSETTLE_BENCH_POOL_SIZE (server connections of the pool, 20),
// MEDSETTLE_BENCH_POOL_SECONDS (the bound on the whole run, 1200),
// MEDSETTLE_BENCH_FIGURES (as visit_bench).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "figures.h"
#include "cardfile.h"
#include "frame/context.h"
#include "medsettle.h"
#include "pooler.h"
#include "workload.h"

namespace {

using Clock = std::chrono::steady_clock;
using medsettle::Param;

// A value that is unset, not a number, zero or negative falls back, so the counts taken from here
// are at least 1 and can be divided by.
long Setting(const char *name, long fallback) {
  const char *v = std::getenv(name);
  return v && std::atol(v) > 0 ? std::atol(v) : fallback;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A /proc/PID/smaps_rollup or status value in KiB; -1 when unreadable.
long ProcKiB(long pid, const char *file, const char *key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  // The colon makes the match exact: "Pss" finds "Pss:" and not "Pss_Anon:". atol then skips the
  // padding and stops before the unit.
  const std::string prefix = std::string(key) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

// Parses the comma-separated pids that string_agg returns. The empty string of a query that found
// no backend gives an empty vector.
std::vector<long> Pids(const std::string &csv) {
  std::vector<long> out;
  std::stringstream s(csv);
  for (std::string p; std::getline(s, p, ',');)
    if (std::atol(p.c_str()) > 0) out.push_back(std::atol(p.c_str()));
  return out;
}

// The server backends logged in as `role`.
std::vector<long> Backends(const std::string &role) {
  return Pids(testenv::SuperuserScalar(
      "select coalesce(string_agg(pid::text, ','), '') from pg_stat_activity where usename = ?",
      {Param::Text(role)}));
}

// What the processes hold of their own (gone when they exit), in KiB.
long PrivateKiB(long pid) {
  // An unreadable value comes back as -1 and is raised to 0, so a process that has just exited
  // adds nothing to a sum instead of lowering it.
  return std::max(0L, ProcKiB(pid, "smaps_rollup", "Private_Clean")) +
         std::max(0L, ProcKiB(pid, "smaps_rollup", "Private_Dirty"));
}
long SumPrivate(const std::vector<long> &pids) {
  long sum = 0;
  for (long p : pids) sum += PrivateKiB(p);
  return sum;
}

// PgBouncer's totals for the database since it started.
struct PoolStats {
  double xacts = 0, queries = 0, xactUs = 0, waitUs = 0;
};
// The totals only grow while PgBouncer runs, so one reading says little: main takes one before and
// one after the busy phase and reports the difference. The two times are in microseconds.
PoolStats Stats(int port) {
  PoolStats s;
  for (auto &row : testenv::PoolerShow(port, "SHOW STATS"))
    if (row["database"] == "medsettle") {
      s.xacts += std::atof(row["total_xact_count"].c_str());
      s.queries += std::atof(row["total_query_count"].c_str());
      s.xactUs += std::atof(row["total_xact_time"].c_str());
      s.waitUs += std::atof(row["total_wait_time"].c_str());
    }
  return s;
}

using bench::Figure;
// Gathered during the run and written at the very end of main, so a run that throws appends no
// figures at all.
std::vector<Figure> g_figures;
void AddFigure(const std::string &name, double value, const char *format = "%.0f", const std::string &goal = "") {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  g_figures.push_back({name, buf, goal});
}

// Nearest rank on a sorted copy, so the caller's order survives. The rank ceil(p * n) counts from
// 1, hence the 1 taken off: of 3 values the median is ceil(1.5) - 1 = index 1, of 10 values p95 is
// ceil(9.5) - 1 = index 9. No values give 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * v.size())) - (p > 0 ? 1 : 0))];
}

// One byte per command on a pipe: each child reads exactly one from each
// phase's pipe, so writing K bytes lets exactly K children through.
struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fd[2];
    if (pipe(fd) != 0) throw std::runtime_error("pipe failed");
    r = fd[0];
    w = fd[1];
  }
  void Put(char c, long n) const {
    for (long i = 0; i < n; ++i)
      if (write(w, &c, 1) != 1) throw std::runtime_error("pipe write failed");
  }
  // Blocks until a command arrives. End of file or a read error counts as 'Q', which no phase acts
  // on, so a counter whose parent is gone falls through every phase and exits.
  char Take() const {
    char c = 0;
    return read(r, &c, 1) == 1 ? c : 'Q';
  }
};

// Sent as raw bytes through one pipe shared by all counters. It is far smaller than PIPE_BUF, so
// each write is atomic and reports of different counters cannot interleave; a larger or
// variable-length report would lose that guarantee.
struct Report {
  int counter;
  int phase;  // 0 connected, 1 busy visits done, 2 the visit of all done
  int ok;
  double seconds;
};

struct Station {
  int id;
  std::string dir, kh, bxh;
};

std::string g_message;
// Keeps the library's latest message so that fail() can log it beside the return code. After the
// fork each counter has its own copy of the string.
void Remember(const char *text, const char *, void *) { g_message = text ? text : ""; }

// A counter's day in a child process; never returns.
[[noreturn]] void Serve(perf::Workload &w, const Station &s, const comm::Card &blank, const Pipe &busy,
                        const Pipe &all, const Pipe &quit, int reports, int visits) {
  // A counter that cannot report has no way to tell the parent, so it leaves with a status that
  // the parent does not count as a clean exit.
  auto report = [&](int phase, int ok, double seconds) {
    Report r{s.id, phase, ok, seconds};
    if (write(reports, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(3);
  };
  std::ofstream log(s.dir + "/visits.txt");
  auto fail = [&](int phase, const std::string &what) {
    log << "error " << what << ": " << g_message << "\n";
    log.flush();
    report(phase, 0, 0);
  };
  // Only the parent writes commands: a parent gone is an end of file.
  close(busy.w);
  close(all.w);
  close(quit.w);
  // From here on the process stands beside its own hospital.ini, and the next line names its own
  // card, so counters share no files. Both must be in place before connect_server.
  if (chdir(s.dir.c_str()) != 0) _exit(2);
  setenv("MEDSETTLE_CARD", (s.dir + "/card.dat").c_str(), 1);
  medsettle_set_message_handler(Remember, nullptr);
  comm::Card card = blank;
  card.number = s.kh;
  std::string error;
  // Makes the parent's blank card this counter's own: number and bxh are replaced, the balance
  // stays the common starting one. If either step fails, connect_server is not tried and rc
  // becomes -999, which fails every later test for 1.
  const bool carded = card.Put(comm::FindField(card.layout, "bxh"), s.bxh) &&
                      comm::SaveCard(s.dir + "/card.dat", card, &error) == comm::kOk;
  auto t0 = Clock::now();
  const int rc = carded ? connect_server() : -999;
  if (!carded) {
    fail(0, "card " + error);
  } else if (rc != 1) {
    fail(0, "connect_server " + std::to_string(rc));
  } else {
    report(0, 1, Seconds(t0, Clock::now()));
  }
  long n = 0;
  auto visit = [&]() {
    // Each counter numbers its visits in a range of its own: counter 3 starts at 3001 and counter
    // 4 at 4001. The ranges stay apart up to 1000 visits a counter, the busy visits and the final
    // one together.
    const std::string jzh = perf::Workload::Jzh('M', 'P', s.id * 1000 + ++n);
    auto v0 = Clock::now();
    // No exception may leave the child: it was forked inside main's try block, and main's handler,
    // run here, would kill the sibling counters listed in the inherited vector.
    try {
      w.Outpatient(jzh);
    } catch (const std::exception &e) {
      log << "error " << e.what() << "\n";
      return false;
    }
    log << "visit " << Seconds(v0, Clock::now()) << "\n";
    return true;
  };
  // Any counter may draw a 'B', whatever its id. One whose login failed still answers, with ok =
  // 0, because the parent waits for exactly as many reports as it wrote 'B' bytes.
  if (busy.Take() == 'B') {
    auto b0 = Clock::now();
    bool ok = rc == 1;
    for (int i = 0; i < visits && ok; ++i) ok = visit();
    // Flushed before the report: the parent reads visits.txt as soon as the last report is in, and
    // _exit would not write out what is still buffered.
    log.flush();
    report(1, ok, Seconds(b0, Clock::now()));
  }
  if (all.Take() == 'C') {
    auto c0 = Clock::now();
    const bool ok = rc == 1 && visit();
    log.flush();
    report(2, ok, Seconds(c0, Clock::now()));
  }
  // Holds the connection open until the parent has finished measuring; the byte's value does not
  // matter. _exit then skips the exit handlers and stdio buffers inherited from the parent.
  quit.Take();
  disconnect_server();
  _exit(0);
}

// Waits for `n` reports of `phase`; the failures' count.
int Collect(int fd, int phase, long n, std::vector<double> *seconds) {
  // Phases do not overlap: the parent collects every report of one phase before it releases the
  // next, so a report of another phase means that the protocol is broken. Failed reports are
  // counted but give no time, as theirs would distort the percentiles.
  int failed = 0;
  for (long got = 0; got < n;) {
    Report r;
    const ssize_t k = read(fd, &r, sizeof r);
    if (k != static_cast<ssize_t>(sizeof r)) throw std::runtime_error("a counter ended early");
    if (r.phase != phase) throw std::runtime_error("a report out of phase");
    ++got;
    if (!r.ok) ++failed;
    else if (seconds) seconds->push_back(r.seconds);
  }
  return failed;
}

std::vector<double> VisitTimes(const std::vector<Station> &stations, size_t upTo) {
  std::vector<double> out;
  for (size_t i = 0; i < upTo && i < stations.size(); ++i) {
    std::ifstream in(stations[i].dir + "/visits.txt");
    std::string word;
    for (double t; in >> word;)
      if (word == "visit" && in >> t) out.push_back(t);
  }
  return out;
}

// The rate is visits over the phase's wall time, not over the sum of their durations, so it shows
// the throughput of the counters working together.
void PrintLatency(const char *phase, long visits, double wall, std::vector<double> times) {
  std::printf("  %-34s %6ld visits in %7.2f s: %7.1f visits/s; visit p50 %6.1f ms, p95 %6.1f ms, max %6.1f ms\n",
              phase, visits, wall, visits / wall, 1000 * Percentile(times, 0.5), 1000 * Percentile(times, 0.95),
              1000 * Percentile(times, 1.0));
}

// A direct counter's backend: private memory idle after connect_server and
// after three visits, in KiB; and the visits' median time.
std::pair<long, long> DirectBackend(perf::Workload &w, double *visitSeconds) {
  // Taken from the server's clock, the one that also stamps backend_start, so the query below
  // finds the backend opened by Connect and not older ones of the same user. Unless exactly one
  // matches, the memory figures stay -1.
  const std::string since = testenv::SuperuserScalar("select clock_timestamp()::text");
  std::pair<long, long> kib{-1, -1};
  w.Connect();
  auto mine = Pids(testenv::SuperuserScalar(
      "select coalesce(string_agg(pid::text, ','), '') from pg_stat_activity where usename = 'medsettle' "
      "and backend_start > ?::timestamptz",
      {Param::Text(since)}));
  if (mine.size() == 1) kib.first = PrivateKiB(mine[0]);
  std::vector<double> times;
  for (int i = 1; i <= 3; ++i) {
    // The card is reset before the clock starts, so the time covers the visit alone.
    w.ResetCard();
    auto t0 = Clock::now();
    w.Outpatient(perf::Workload::Jzh('M', 'D', i));
    times.push_back(Seconds(t0, Clock::now()));
  }
  *visitSeconds = Percentile(times, 0.5);
  if (mine.size() == 1) kib.second = PrivateKiB(mine[0]);
  w.Disconnect();
  return kib;
}

}  // namespace

int main() {
  if (!std::getenv("MEDSETTLE_TEST_PG_PORT") || !std::getenv("MEDSETTLE_TEST_PG_DIR")) {
    std::printf("pool_bench: no PostgreSQL server (MEDSETTLE_TEST_PG_PORT, _DIR); nothing measured\n");
    return 0;
  }
  const long counters = Setting("MEDSETTLE_BENCH_POOL_COUNTERS", 1000);
  // Capped at the number of counters: each takes one byte of the busy pipe, so a larger count
  // would wait for reports that nobody sends.
  const long busyCount = std::min(counters, Setting("MEDSETTLE_BENCH_POOL_BUSY", 50));
  const int visits = static_cast<int>(Setting("MEDSETTLE_BENCH_POOL_VISITS", 10));
  const long poolSize = Setting("MEDSETTLE_BENCH_POOL_SIZE", 20);
  // PgBouncer, started from here, needs a descriptor per client.
  struct rlimit fds;
  if (getrlimit(RLIMIT_NOFILE, &fds) == 0) {
    // Raising the soft limit up to the hard one needs no privilege. It has to happen before the
    // Pooler is made, since a process inherits its limits when it starts.
    fds.rlim_cur = fds.rlim_max;
    setrlimit(RLIMIT_NOFILE, &fds);
  }
  // Declared outside the try block so that the handler can still kill and reap the counters.
  std::vector<pid_t> children;
  // A bound on the whole run: the counters end with the parent.
  alarm(static_cast<unsigned>(Setting("MEDSETTLE_BENCH_POOL_SECONDS", 1200)));
  try {
    perf::Workload w(testenv::Backend::PostgreSQL);
    unsetenv("MEDSETTLE_COMM_TRACE");
    double directVisit = 0;
    // Measured and disconnected before PgBouncer starts and before any fork, so no counter
    // inherits this connection.
    const auto direct = DirectBackend(w, &directVisit);

    // With the defaults this is a pool of 20, at most 30 connections to the database and room for
    // 1100 clients: every counter can log in, while the server stays well under its 100
    // connections.
    testenv::Pooler pooler({"default_pool_size=" + std::to_string(poolSize),
                            "max_db_connections=" + std::to_string(poolSize + 10),
                            "max_client_conn=" + std::to_string(counters + 100), "server_round_robin=0",
                            "query_wait_timeout=120"});
    testenv::PooledLogin login(w.desk(), pooler.port());
    std::ifstream pidFile(pooler.dir() + "/pgbouncer.pid");
    long bouncer = 0;
    pidFile >> bouncer;
    // The baseline with no counter connected; the growth from here, divided by the counters, is
    // the memory per client.
    const long bouncerBefore = ProcKiB(bouncer, "status", "VmRSS");

    // The card every counter starts from, with its own number and bxh.
    w.counter().NewCard(perf::kKh, perf::kBxh, {{"balance", "90000.00"}, {"invoice", "0"}, {"pooled", "0"}});
    comm::Card blank;
    std::string error;
    if (comm::LoadCard(w.counter().cardPath(), &blank, &error) != comm::kOk) throw std::runtime_error(error);
    // Balances are compared in fen, hundredths of the unit, so 90000.00 becomes 9000000.
    long long startFen = 0;
    comm::ParseFen(blank.Cut(comm::kFieldBalance), &startFen);
    const std::string ini = w.desk().ReadFile("hospital.ini");
    std::vector<Station> stations;
    for (long i = 0; i < counters; ++i) {
      // Counter 7 gets kh 7100007 and bxh 4401100007; adding 100000 keeps the numbers equally
      // long. The bxh later picks out the counter's own visits in the database.
      Station s{static_cast<int>(i), w.desk().dir() + "/c" + std::to_string(i), "7" + std::to_string(100000 + i),
                "4401" + std::to_string(100000 + i)};
      mkdir(s.dir.c_str(), 0700);
      std::ofstream(s.dir + "/hospital.ini") << ini;
      stations.push_back(s);
    }

    Pipe reports, busy, all, quit;
    std::printf("== %ld counters through PgBouncer (transaction pooling, pool of %ld server connections, "
                "max_connections 100)\n",
                counters, poolSize);
    // Text still buffered at a fork would be copied into every child and could be printed again
    // from there.
    std::fflush(stdout);
    auto t0 = Clock::now();
    for (const Station &s : stations) {
      const pid_t pid = fork();
      if (pid < 0) throw std::runtime_error("fork failed after " + std::to_string(children.size()) + " counters");
      // The child holds a copy of the whole parent, including this loop. Serve never returns, so
      // the child cannot go on forking or destroy the objects that belong to the parent.
      if (pid == 0) {
        close(reports.r);
        Serve(w, s, blank, busy, all, quit, reports.w, visits);
      }
      children.push_back(pid);
    }
    std::vector<double> logins;
    // The wall time below covers the forks, the writing of the cards and the logins; the
    // percentiles cover connect_server alone.
    const int refused = Collect(reports.r, 0, counters, &logins);
    const double connectWall = Seconds(t0, Clock::now());
    std::printf("  connected: %ld of %ld in %.2f s (connect_server p50 %.1f ms, p95 %.1f ms, max %.1f ms)\n",
                counters - refused, counters, connectWall, 1000 * Percentile(logins, 0.5),
                1000 * Percentile(logins, 0.95), 1000 * Percentile(logins, 1.0));

    // Idle: what the counters hold.
    const std::vector<long> idleBackends = Backends(login.role());
    // All counters have reported and wait on the busy pipe, so nothing runs now. sv_active counts
    // server connections tied to a client, and in transaction mode an idle client should hold
    // none.
    auto idlePool = login.Pool();
    const long idleServerKiB = SumPrivate(idleBackends);
    const long bouncerIdle = ProcKiB(bouncer, "status", "VmRSS");
    long counterPss = 0, counterPrivate = 0, sampled = 0;
    // Samples the processes evenly: 1000 counters give a step of 20 and 50 samples, 120 give a
    // step of 2 and 60 samples. Below 50 the step is held at 1, without which the loop would never
    // advance.
    for (size_t i = 0; i < children.size(); i += std::max<size_t>(1, children.size() / 50), ++sampled) {
      counterPss += std::max(0L, ProcKiB(children[i], "smaps_rollup", "Pss"));
      counterPrivate += PrivateKiB(children[i]);
    }
    std::printf("  idle: %s server connections serving a counter, %zu open (%ld KiB private to their backends); PgBouncer %ld KiB RSS "
                "(%.1f KiB a client); a counter process (forked after loading the library) %ld KiB PSS, "
                "%ld KiB private\n",
                idlePool["sv_active"].c_str(), idleBackends.size(), idleServerKiB, bouncerIdle,
                (bouncerIdle - bouncerBefore) / static_cast<double>(counters), counterPss / sampled,
                counterPrivate / sampled);

    // BUSY counters settle VISITS visits each, at once.
    auto stats0 = Stats(pooler.port());
    auto b0 = Clock::now();
    busy.Put('B', busyCount);
    const int busyFailed = Collect(reports.r, 1, busyCount, nullptr);
    const double busyWall = Seconds(b0, Clock::now());
    auto stats1 = Stats(pooler.port());
    // The remaining counters are still blocked on the busy pipe. 'S' matches no phase, so they
    // move on to the next pipe without a report, and none is collected for them.
    busy.Put('S', counters - busyCount);
    // Reads every station, since it is not known which ones drew a 'B'. It must come before the
    // next phase is released, while the files hold busy visits only.
    const std::vector<double> busyTimes = VisitTimes(stations, counters);
    PrintLatency((std::to_string(busyCount) + " counters, " + std::to_string(visits) + " visits each:").c_str(),
                 static_cast<long>(busyTimes.size()), busyWall, busyTimes);

    // Every counter one visit, at once.
    auto c0 = Clock::now();
    all.Put('C', counters);
    const int allFailed = Collect(reports.r, 2, counters, nullptr);
    const double allWall = Seconds(c0, Clock::now());
    std::vector<double> allTimes = VisitTimes(stations, counters);
    allTimes.erase(allTimes.begin(), allTimes.begin() + std::min(allTimes.size(), busyTimes.size()));
    const std::vector<long> busyBackends = Backends(login.role());
    const long busyServerKiB = SumPrivate(busyBackends);
    std::vector<double> everyTimes;
    for (const Station &s : stations) {
      std::ifstream in(s.dir + "/visits.txt");
      std::vector<double> mine;
      std::string word;
      for (double t; in >> word;)
        if (word == "visit" && in >> t) mine.push_back(t);
      // Visits are logged in order, so the last time in a file is the counter's most recent visit,
      // after any from the busy phase.
      if (!mine.empty()) everyTimes.push_back(mine.back());
    }
    PrintLatency((std::to_string(counters) + " counters, one visit each:").c_str(), counters - allFailed, allWall,
                 everyTimes);
    std::printf("  server connections after the visits: %zu (%ld KiB private to their backends, %.0f KiB each)\n",
                busyBackends.size(), busyServerKiB, busyServerKiB / std::max<double>(1, busyBackends.size()));
    // At least 1, so that a phase without a settled visit does not divide by zero.
    const double busyVisits = std::max<double>(1, busyTimes.size());
    std::printf("  PgBouncer in the busy phase, a visit: %.1f transactions, %.1f queries, %.1f ms holding a server "
                "connection, %.1f ms waiting for one\n",
                (stats1.xacts - stats0.xacts) / busyVisits, (stats1.queries - stats0.queries) / busyVisits,
                (stats1.xactUs - stats0.xactUs) / 1000.0 / busyVisits,
                (stats1.waitUs - stats0.waitUs) / 1000.0 / busyVisits);
    std::printf("  a direct counter, for comparison: its backend %ld KiB private idle, %ld KiB after three visits; "
                "a visit %.1f ms alone\n",
                direct.first, direct.second, 1000 * directVisit);

    quit.Put('Q', counters);
    int exited = 0;
    // Waiting for every counter also makes sure that none is still writing its card or log when
    // these are compared below.
    for (pid_t p : children) {
      int status = 0;
      if (waitpid(p, &status, 0) == p && WIFEXITED(status) && WEXITSTATUS(status) == 0) ++exited;
    }
    // These pids are reaped and may be reused, so the handler must not send them a signal if
    // something below throws.
    children.clear();

    // Every card against the database: the visits its counter settled, and
    // what the card paid.
    long mismatched = 0, settledAll = 0;
    for (const Station &s : stations) {
      comm::Card card;
      // An unreadable card leaves -1 here, so it is not mistaken for a card that paid nothing.
      long long fen = -1;
      if (comm::LoadCard(s.dir + "/card.dat", &card, &error) == comm::kOk)
        comm::ParseFen(card.Cut(comm::kFieldBalance), &fen);
      long done = 0;
      std::ifstream in(s.dir + "/visits.txt");
      std::string word;
      for (double t; in >> word;)
        if (word == "visit" && in >> t) ++done;
      settledAll += done;
      const std::string settled = w.desk().Scalar(
          "select count(*) from tbl_jzxx where scbm = ? and jzrq2 is not null", {Param::Text(s.bxh)});
      const std::string paid =
          w.desk().Scalar("select coalesce(sum(kfje), 0) * 100 from tbl_jzxx where scbm = ?", {Param::Text(s.bxh)});
      // Three records must agree: the counter's log, its card and the database. A card that went
      // from 90000.00 to 89910.00 paid 9000 fen, and the kfje of its visits must add up to 90,
      // times 100. Rounding removes the floating-point error of the sum. The first five mismatches
      // are printed, the rest only counted.
      if (std::atol(settled.c_str()) != done || std::llround(std::atof(paid.c_str())) != startFen - fen) {
        if (++mismatched <= 5)
          std::printf("  MISMATCH counter %d: %s settled visits (%ld done), card paid %lld fen, database %s\n", s.id,
                      settled.c_str(), done, startFen - fen, paid.c_str());
      }
    }
    // Counts failures rather than counters: one that could not log in fails again in each later
    // phase it is let into.
    const long failed = refused + busyFailed + allFailed + (counters - exited);
    std::printf("  failures: %d logins, %d busy counters, %d visits of all, %ld counters that did not exit cleanly; "
                "%ld cards whose totals differ from the database\n",
                refused, busyFailed, allFailed, counters - exited, mismatched);
    std::printf("  visits settled: %ld, as the cards and the database both say\n", settledAll);
    for (const Station &s : stations) {
      std::ifstream in(s.dir + "/visits.txt");
      // Prints only a counter's first error, as later ones often follow from it.
      for (std::string line; std::getline(in, line);)
        if (line.rfind("error", 0) == 0 && failed > 0) {
          std::printf("  counter %d: %s\n", s.id, line.c_str());
          break;
        }
    }

    const std::string c = std::to_string(counters);
    AddFigure("PgBouncer: counters connected of " + c, counters - refused, "%.0f", c);
    AddFigure("PgBouncer: server connections serving " + c + " idle counters", std::atof(idlePool["sv_active"].c_str()),
              "%.0f", "0");
    AddFigure("PgBouncer: server connections open for " + c + " idle counters", idleBackends.size());
    AddFigure("PgBouncer: server connections after " + c + " counters' visits", busyBackends.size(), "%.0f",
              "<= " + std::to_string(poolSize));
    AddFigure("PgBouncer: " + std::to_string(busyCount) + " counters at once, visits/s", busyTimes.size() / busyWall,
              "%.1f");
    AddFigure("PgBouncer:   visit p95 (ms)", 1000 * Percentile(busyTimes, 0.95), "%.1f");
    AddFigure("PgBouncer: all " + c + " counters at once, visits/s", (counters - allFailed) / allWall, "%.1f");
    AddFigure("PgBouncer:   visit p95 (ms)", 1000 * Percentile(everyTimes, 0.95), "%.1f");
    AddFigure("PgBouncer: server backends' private memory after the visits (MiB)", busyServerKiB / 1024.0, "%.1f");
    AddFigure("PgBouncer: PgBouncer's memory per client (KiB)",
              (bouncerIdle - bouncerBefore) / static_cast<double>(counters), "%.1f");
    AddFigure("PgBouncer: a counter process's PSS (KiB)", counterPss / static_cast<double>(sampled));
    AddFigure("PgBouncer: a direct counter's backend after 3 visits, private (KiB)", direct.second);
    AddFigure("PgBouncer: failures and cards that differ from the database", failed + mismatched, "%.0f", "0");
    if (failed + mismatched != 0) {
      std::fprintf(stderr, "pool_bench: %ld failures, %ld cards differ\n", failed, mismatched);
    }
  } catch (const std::exception &e) {
    // All are killed before the first wait, since counters blocked on a pipe or on the database
    // would not end by themselves while the parent lives.
    for (pid_t p : children) kill(p, SIGKILL);
    for (pid_t p : children) waitpid(p, nullptr, 0);
    std::fprintf(stderr, "pool_bench: %s\n", e.what());
    return 1;
  }
  bench::AppendFigures(g_figures);
  return 0;
}
