// A delay proxy on loopback: stands between the library and the PostgreSQL
// server as a WAN link would, delays each direction by half the round-trip
// time, and counts the wire round trips the client makes.
//
// A round trip is a flight of client data sent after the server last spoke
// on that connection (or the connection's first): the client cannot go on
// before it has the server's answer, so the count is what a WAN charges one
// RTT for, whatever the driver puts in each flight.
//
// It listens on 127.0.0.1 and forwards to 127.0.0.1 only: no other address
// can be given.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wan {

class DelayProxy {
 public:
  // Forwards a listening socket of its own on 127.0.0.1 (an ephemeral port)
  // to 127.0.0.1:upstreamPort.
  explicit DelayProxy(int upstreamPort, int rttMs = 0);
  // The same on a listening socket made by the caller with ListenLoopback
  // (a thread in a network namespace of its own makes it there, while the
  // proxy's thread reaches the server from the machine's namespace).
  DelayProxy(int upstreamPort, int rttMs, int listenFd);
  ~DelayProxy();
  DelayProxy(const DelayProxy &) = delete;
  DelayProxy &operator=(const DelayProxy &) = delete;

  // A listening TCP socket on 127.0.0.1, port chosen by the kernel, in the
  // calling thread's network namespace.
  static int ListenLoopback();

  int port() const { return port_; }
  void SetRtt(int ms) { rttMs_.store(ms); }
  uint64_t roundTrips() const { return roundTrips_.load(); }
  uint64_t connections() const { return connections_.load(); }

  // The local ports of the proxy's open connections to the server: the
  // server sees the client there (pg_stat_activity.client_port).
  std::vector<int> serverSidePorts();

  // Ends every open link: with a FIN to both sides, or with a reset.
  void CloseAll();
  void ResetAll();

  // With logging on, each flight is kept as one line: the client's
  // messages (type letters; a simple query's or a parse's text cut to 160
  // characters). TakeFlights returns them and empties the log.
  void SetLogging(bool on) { logging_.store(on); }
  std::vector<std::string> TakeFlights();

 private:
  void Run();

  int upstream_, listen_ = -1, port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<int> rttMs_;
  std::atomic<uint64_t> roundTrips_{0}, connections_{0};
  std::atomic<bool> stop_{false}, logging_{false};
  std::atomic<int> cut_{0};  // 1 close, 2 reset; taken by the proxy's thread
  std::mutex mu_;
  std::vector<std::string> flights_;
  std::vector<int> ports_;
  std::thread thread_;
};

}  // namespace wan
