// A counter on a WAN link: whole visits and stays through the delay proxy
// (wan_proxy.h) in front of the PostgreSQL server that ./run bench starts,
// with the wire round trips of each export counted at the proxy and the
// visit's time at RTT 0, 2, 10 and 20 ms against round trips x RTT.
//
// Settings (environment): MEDSETTLE_BENCH_WAN_RTTS (default "0,2,10,20"),
// MEDSETTLE_BENCH_WAN_VISITS (visits per RTT, 5), MEDSETTLE_BENCH_FIGURES
// (as visit_bench). `wan_bench --flights` prints what the driver sends in
// each round trip of a later visit and exits.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "figures.h"
#include "wan_link.h"
#include "wan_proxy.h"
#include "workload.h"

namespace {

using Clock = std::chrono::steady_clock;

// An unset or empty variable gives the fallback, while text that is not a number goes through atol
// and gives 0.
long Setting(const char *name, long fallback) {
  const char *v = std::getenv(name);
  return v && *v ? std::atol(v) : fallback;
}

// Splits the list at commas and keeps its order, so "0,2,10,20" gives four runs in main; an item
// that is not a number becomes 0.
std::vector<int> Rtts() {
  const char *v = std::getenv("MEDSETTLE_BENCH_WAN_RTTS");
  std::stringstream s(v && *v ? v : "0,2,10,20");
  std::vector<int> out;
  for (std::string item; std::getline(s, item, ',');) out.push_back(std::atoi(item.c_str()));
  return out;
}

// Takes its own copy, so sorting leaves the caller's samples in the order measured. An even count
// averages the middle two, so {1, 2, 4, 9} gives 3; no samples give 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

using bench::Figure;
// Gathered in the order they are to appear and written in one go at the end of main, so a run that
// throws or only prints flights appends nothing.
std::vector<Figure> g_figures;
void AddFigure(const std::string &name, const std::string &value, const std::string &goal = "") {
  g_figures.push_back({name, value, goal});
}

// Round trips of each export of one run of `visit`, by name, and "(visit)".
std::map<std::string, uint64_t> RoundTrips(perf::Workload &w, wan::DelayProxy &proxy,
                                           const std::function<void()> &visit, bool flights) {
  std::map<std::string, uint64_t> trips;
  // `first` stays put for the visit's total, while `last` moves on at each probe call.
  uint64_t last = proxy.roundTrips(), first = last;
  proxy.SetLogging(flights);
  // Drops flights logged earlier, which would otherwise be printed under this visit's first
  // export.
  proxy.TakeFlights();
  // A named call books the trips since the previous call under that name. An empty name only moves
  // `last` on: the trips before it belong to no export, but still count in "(visit)".
  w.SetProbe([&](const char *name) {
    const uint64_t now = proxy.roundTrips();
    // Adds up, because an export may be probed more than once in a visit.
    if (*name) trips[name] += now - last;
    last = now;
    if (flights && *name)
      for (const std::string &f : proxy.TakeFlights()) std::printf("  %-10s %s\n", name, f.c_str());
  });
  visit();
  // The probe holds references to this function's locals, so it has to be gone before they are.
  w.SetProbe(nullptr);
  // Taken from the counter itself rather than summed over the exports, so it includes trips made
  // between them.
  trips["(visit)"] = proxy.roundTrips() - first;
  proxy.SetLogging(false);
  return trips;
}

}  // namespace

int main(int argc, char **argv) {
  const bool flights = argc > 1 && std::strcmp(argv[1], "--flights") == 0;
  const char *port = std::getenv("MEDSETTLE_TEST_PG_PORT");
  // Having no server is not a failure: the exit status is 0.
  if (!port || !*port) {
    std::printf("wan_bench: no PostgreSQL server (MEDSETTLE_TEST_PG_PORT); nothing measured\n");
    return 0;
  }
  try {
    perf::Workload w(testenv::Backend::PostgreSQL);
    wan::DelayProxy proxy(std::atoi(port));
    // Extra odbc.ini lines for the routed data source, to compare driver
    // options (MEDSETTLE_BENCH_WAN_ODBC, lines separated by ';').
    std::string options;
    // Each ';' becomes a line break, so "A=1;B=2" adds two lines to the data source.
    if (const char *o = std::getenv("MEDSETTLE_BENCH_WAN_ODBC"))
      for (const char *c = o; *c; ++c) options += *c == ';' ? '\n' : *c;
    // Has to come before Connect, since it rewrites the hospital.ini that names the data source.
    wan::RouteThrough(w.desk(), proxy.port(), {}, options);

    uint64_t before = proxy.roundTrips();
    // Switched on before Connect so that the connection's own start-up messages are logged too.
    proxy.SetLogging(flights);
    w.Connect();
    const uint64_t connect = proxy.roundTrips() - before;
    if (flights) {
      std::printf("connect_server: %llu round trips\n", static_cast<unsigned long long>(connect));
      for (const std::string &f : proxy.TakeFlights()) std::printf("  %-10s %s\n", "connect", f.c_str());
    }
    // One counter serves visits and stays alike, so no number is used twice: the first pair takes
    // 1 and 2, the later pair 3 and 4, and the timed runs go on from 5.
    long n = 0;
    w.ResetCard();
    // The first visit and stay are counted apart from the later pair; the table and the trips x
    // RTT products use the later pair only.
    auto firstVisit = RoundTrips(w, proxy, [&] { w.Outpatient(perf::Workload::Jzh('M', 'W', ++n)); }, flights);
    w.ResetCard();
    auto firstStay = RoundTrips(w, proxy, [&] { w.Inpatient(perf::Workload::Jzh('Z', 'W', ++n)); }, false);
    if (flights) std::printf("-- a later visit\n");
    w.ResetCard();
    auto visit = RoundTrips(w, proxy, [&] { w.Outpatient(perf::Workload::Jzh('M', 'W', ++n)); }, flights);
    w.ResetCard();
    auto stay = RoundTrips(w, proxy, [&] { w.Inpatient(perf::Workload::Jzh('Z', 'W', ++n)); }, false);
    // The flights are all that was asked for, so nothing is timed and no figures are written.
    if (flights) return 0;

    std::printf("== wire round trips (counted at the proxy)\n");
    std::printf("  %-12s %8s %8s\n", "export", "visit", "stay");
    std::printf("  %-12s %8llu\n", "connect", static_cast<unsigned long long>(connect));
    // count() is asked first so that an export the visit never called prints as 0 without being
    // added to the map.
    for (const char *e : {"ic_read", "in_jzxx", "get_ypzfbl", "get_zlzfbl", "in_jzmx", "mz_compute", "zy_compute",
                          "ic_write", "(visit)"})
      std::printf("  %-12s %8llu %8llu\n", e, static_cast<unsigned long long>(visit.count(e) ? visit[e] : 0),
                  static_cast<unsigned long long>(stay.count(e) ? stay[e] : 0));
    std::printf("  first visit and stay on a connection: %llu, %llu\n",
                static_cast<unsigned long long>(firstVisit["(visit)"]),
                static_cast<unsigned long long>(firstStay["(visit)"]));
    AddFigure("WAN: connect_server, wire round trips", std::to_string(connect));
    AddFigure("WAN: a first outpatient visit, wire round trips", std::to_string(firstVisit["(visit)"]));
    AddFigure("WAN: a later outpatient visit, wire round trips", std::to_string(visit["(visit)"]), "<= 65");
    AddFigure("WAN: a later inpatient stay, wire round trips", std::to_string(stay["(visit)"]));

    std::printf("\n== visit time through the proxy (median of %ld)\n", Setting("MEDSETTLE_BENCH_WAN_VISITS", 5));
    std::printf("  %6s %14s %14s %14s %14s\n", "RTT ms", "visit s", "trips x RTT s", "stay s", "trips x RTT s");
    for (int rtt : Rtts()) {
      proxy.SetRtt(rtt);
      std::vector<double> visits, stays;
      for (long i = 0; i < Setting("MEDSETTLE_BENCH_WAN_VISITS", 5); ++i) {
        w.ResetCard();
        // The clock starts after ResetCard, so preparing the card is not part of the time.
        auto t0 = Clock::now();
        w.Outpatient(perf::Workload::Jzh('M', 'W', ++n));
        auto t1 = Clock::now();
        w.ResetCard();
        auto t2 = Clock::now();
        w.Inpatient(perf::Workload::Jzh('Z', 'W', ++n));
        auto t3 = Clock::now();
        visits.push_back(std::chrono::duration<double>(t1 - t0).count());
        stays.push_back(std::chrono::duration<double>(t3 - t2).count());
      }
      const double v = Median(visits), s = Median(stays);
      // What the link alone should cost, from the trips counted above: 65 trips at 20 ms give 65 *
      // 20 / 1000 = 1.3 s. Measured time beyond that was spent elsewhere.
      const double vf = visit["(visit)"] * rtt / 1000.0, sf = stay["(visit)"] * rtt / 1000.0;
      std::printf("  %6d %14.3f %14.3f %14.3f %14.3f\n", rtt, v, vf, s, sf);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.3f", v);
      AddFigure("WAN: outpatient visit at RTT " + std::to_string(rtt) + " ms (s)", buf);
      // At RTT 0 the product is 0 whatever the count, so it is left out.
      if (rtt > 0) {
        std::snprintf(buf, sizeof buf, "%.3f", vf);
        AddFigure("WAN:   round trips x RTT " + std::to_string(rtt) + " ms (s)", buf);
      }
    }
    // Takes the delay away again so that disconnecting does not wait for the last RTT.
    proxy.SetRtt(0);
    w.Disconnect();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "wan_bench: %s\n", e.what());
    return 1;
  }
  bench::AppendFigures(g_figures);
  return 0;
}
