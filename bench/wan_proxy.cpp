/*
 * Relays TCP connections on the loopback interface to a PostgreSQL port, holding bytes back for
 * half the round-trip time in each direction. One background thread does all the socket work in a
 * poll loop: it stamps what it reads with a due time, queues it, and sends it on when that time
 * comes. A round trip is counted when the client sends after the server last spoke. Other threads
 * reach the loop through atomics and a wake-up pipe, and share the flight log and port list with
 * it under a mutex.
 */
#include "wan_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>

namespace wan {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Lingering for zero seconds makes close drop unsent data and send a reset, so the peer sees a
// broken connection instead of an orderly end.
void Reset(int fd) {
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
}

struct Chunk {
  Clock::time_point due;
  std::string bytes;
};

// One direction of a link: what was read and waits for its time.
struct Pipe {
  std::deque<Chunk> queue;
  bool eof = false;      // the source has finished
  bool shutDown = false;  // and the far side was told
};

// The client's side of the PostgreSQL protocol, read only to name the
// messages of a flight in the log.
struct ClientParser {
  // Start-up messages have no type byte, only a length; later ones have the type byte first.
  bool startup = true;
  // Bytes of a message that has not fully arrived; a read may end anywhere within one.
  std::string buffer;
  std::string flight;

  // Takes whole messages off the front of the buffer and leaves a partial one for the next call.
  // The length counts itself but not the type byte, so a Sync is 'S' plus length 4, five bytes in
  // all.
  void Feed(const std::string &bytes) {
    buffer += bytes;
    for (;;) {
      const size_t head = startup ? 0 : 1;
      if (buffer.size() < head + 4) return;
      uint32_t len;
      std::memcpy(&len, buffer.data() + head, 4);
      len = ntohl(len);
      if (len < 4 || buffer.size() < head + len) return;
      std::string body = buffer.substr(head + 4, len - 4);
      if (startup) {
        uint32_t code = 0;
        if (body.size() >= 4) {
          std::memcpy(&code, body.data(), 4);
          code = ntohl(code);
        }
        // A client that asked for SSL first still sends its real start-up message afterwards, so
        // only the protocol code ends this phase.
        if (code == 196608) startup = false;  // protocol 3.0: typed messages follow
        Append(code == 80877103 ? "ssl?" : "startup");
      } else {
        const char type = buffer[0];
        std::string word(1, type);
        if (type == 'Q') word += "[" + Cut(body) + "]";
        if (type == 'P') {
          // Parse: statement name, then the text.
          const size_t nameEnd = body.find('\0');
          if (nameEnd != std::string::npos) word += "[" + Cut(body.substr(nameEnd + 1)) + "]";
        }
        Append(word);
      }
      buffer.erase(0, head + len);
    }
  }
  void Append(const std::string &word) {
    if (!flight.empty()) flight += ' ';
    flight += word;
  }
  static constexpr size_t kCut = 160;
  // Stops at the first NUL, which ends the SQL text; in a Parse message the parameter types follow
  // it. Text over kCut characters is shortened and marked with "...".
  static std::string Cut(std::string s) {
    const size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    if (s.size() > kCut) s = s.substr(0, kCut) + "...";
    return s;
  }
};

struct Link {
  // -1 once closed, which is how Run finds the links to drop.
  int client = -1, server = -1;
  Pipe up, down;  // client to server, server to client
  bool serverSpoke = true;  // so that the first flight counts
  ClientParser parser;
};

}  // namespace

// The caller owns the descriptor returned. Binding to port 0 lets the system choose a free port.
int DelayProxy::ListenLoopback() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("proxy: socket failed");
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Loopback(0);
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 64) != 0) {
    close(fd);
    throw std::runtime_error(std::string("proxy: cannot listen on 127.0.0.1: ") + std::strerror(errno));
  }
  return fd;
}

DelayProxy::DelayProxy(int upstreamPort, int rttMs) : DelayProxy(upstreamPort, rttMs, ListenLoopback()) {}

// Takes over listenFd and asks the system which port it was given. The thread starts last, because
// Run uses the listener and the pipe at once.
DelayProxy::DelayProxy(int upstreamPort, int rttMs, int listenFd)
    : upstream_(upstreamPort), listen_(listenFd), rttMs_(rttMs) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
  port_ = ntohs(a.sin_port);
  // Lets Run accept until nothing is pending instead of blocking there.
  NonBlocking(listen_);
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("proxy: pipe failed");
  thread_ = std::thread([this] { Run(); });
}

// The flag is set before the wake-up, so the woken thread sees it. The descriptors are closed only
// after the join, since the loop uses them until it ends.
DelayProxy::~DelayProxy() {
  stop_.store(true);
  char c = 0;
  if (write(wake_[1], &c, 1) < 0) {
  }
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
  close(listen_);
}

// Asks the loop to close the links in an orderly way (1) and waits until it answers by storing 0,
// so the links it held are closed on return.
void DelayProxy::CloseAll() {
  cut_.store(1);
  char c = 0;
  // A write that fails because the pipe is full does no harm: the bytes already there wake the
  // loop.
  if (write(wake_[1], &c, 1) < 0) {
  }
  while (cut_.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// As CloseAll, but with 2, which makes the loop reset both ends of each link.
void DelayProxy::ResetAll() {
  cut_.store(2);
  char c = 0;
  if (write(wake_[1], &c, 1) < 0) {
  }
  while (cut_.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The proxy's own ports on its connections to the server, which the server sees as its clients'
// ports. The loop refreshes them at the start of each round.
std::vector<int> DelayProxy::serverSidePorts() {
  std::lock_guard<std::mutex> lock(mu_);
  return ports_;
}

std::vector<std::string> DelayProxy::TakeFlights() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  out.swap(flights_);
  return out;
}

void DelayProxy::Run() {
  std::vector<std::unique_ptr<Link>> links;
  char buf[65536];
  auto closeLink = [](Link &l, bool reset) {
    if (reset) {
      Reset(l.client);
      Reset(l.server);
    } else {
      close(l.client);
      close(l.server);
    }
    l.client = l.server = -1;
  };
  auto publishPorts = [&] {
    std::vector<int> ports;
    for (auto &l : links) {
      sockaddr_in a{};
      socklen_t len = sizeof a;
      if (l->server >= 0 && getsockname(l->server, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        ports.push_back(ntohs(a.sin_port));
    }
    std::lock_guard<std::mutex> lock(mu_);
    ports_.swap(ports);
  };
  while (!stop_.load()) {
    publishPorts();
    // The 0 is stored last because the caller waiting for it relies on the links being closed.
    if (int cut = cut_.load(); cut != 0) {
      for (auto &l : links) closeLink(*l, cut == 2);
      links.clear();
      cut_.store(0);
    }
    // Wait for data, or for the next chunk to fall due.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
    Clock::time_point next = Clock::time_point::max();
    for (auto &l : links) {
      // After end of file the socket would stay readable and poll would return at once each time,
      // so its input is no longer asked for.
      fds.push_back({l->client, static_cast<short>(l->up.eof ? 0 : POLLIN), 0});
      fds.push_back({l->server, static_cast<short>(l->down.eof ? 0 : POLLIN), 0});
      if (!l->up.queue.empty()) next = std::min(next, l->up.queue.front().due);
      if (!l->down.queue.empty()) next = std::min(next, l->down.queue.front().due);
    }
    int timeout = -1;
    if (next != Clock::time_point::max()) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
      // The cast drops the fraction, so one is added: a chunk due in 2.7 ms waits 3, not 2, which
      // would wake the loop too early. With nothing queued, -1 waits for a descriptor alone.
      timeout = ms < 0 ? 0 : static_cast<int>(ms) + 1;
    }
    // Never sleep long: a stop or a cut wakes the pipe, a chunk the timeout.
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN)
      while (read(wake_[0], buf, sizeof buf) > 0) {
      }
    if (fds[1].revents & POLLIN) {
      for (;;) {
        int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) break;
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(upstream_);
        // The socket still blocks here, so connect has its result on return; both ends become
        // non-blocking only afterwards. A failed connect resets the client.
        if (s < 0 || connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
          if (s >= 0) close(s);
          Reset(c);
          continue;
        }
        int one = 1;
        // Without this the system might hold back small packets and add delay of its own to the
        // one being simulated.
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        NonBlocking(c);
        NonBlocking(s);
        auto l = std::make_unique<Link>();
        l->client = c;
        l->server = s;
        links.push_back(std::move(l));
        ++connections_;
      }
    }
    // Links accepted just now were not polled: nothing to read from them yet.
    fds.resize(2 + 2 * links.size(), pollfd{-1, 0, 0});
    // Half the RTT in microseconds: 10 ms gives 5000 each way. A new setting applies to chunks
    // read from now on; those queued keep their due time.
    const auto half = std::chrono::microseconds(rttMs_.load() * 500);
    size_t at = 2;
    for (auto &lp : links) {
      Link &l = *lp;
      const short cre = fds[at].revents, sre = fds[at + 1].revents;
      at += 2;
      bool broken = false;
      // Client to server: a new flight when the server spoke since the last.
      if (cre & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = recv(l.client, buf, sizeof buf, 0);
        if (n > 0) {
          // Further reads before the server answers belong to the same flight, so a request that
          // arrives in three pieces counts once.
          if (l.serverSpoke) {
            ++roundTrips_;
            l.serverSpoke = false;
            l.parser.flight.clear();
          }
          std::string bytes(buf, static_cast<size_t>(n));
          if (logging_.load()) l.parser.Feed(bytes);
          l.up.queue.push_back({Clock::now() + half, std::move(bytes)});
        } else if (n == 0) {
          l.up.eof = true;
        } else if (errno != EAGAIN && errno != EINTR) {
          broken = true;
        }
      }
      if (sre & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = recv(l.server, buf, sizeof buf, 0);
        if (n > 0) {
          // The flight is complete once the server answers it.
          if (!l.serverSpoke && logging_.load() && !l.parser.flight.empty()) {
            std::lock_guard<std::mutex> lock(mu_);
            flights_.push_back(l.parser.flight);
          }
          l.serverSpoke = true;
          l.down.queue.push_back({Clock::now() + half, std::string(buf, static_cast<size_t>(n))});
        } else if (n == 0) {
          l.down.eof = true;
        } else if (errno != EAGAIN && errno != EINTR) {
          broken = true;
        }
      }
      // Deliver what fell due; what the socket does not take waits.
      auto deliver = [&](Pipe &p, int to) {
        const auto now = Clock::now();
        while (!p.queue.empty() && p.queue.front().due <= now) {
          Chunk &c = p.queue.front();
          ssize_t n = send(to, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n < 0) {
            if (errno != EAGAIN && errno != EINTR) broken = true;
            return;
          }
          // After a partial send the rest stays at the front with its due time already past, so it
          // goes out before anything behind it.
          c.bytes.erase(0, static_cast<size_t>(n));
          if (!c.bytes.empty()) return;
          p.queue.pop_front();
        }
        // The end of the stream is passed on only after the queued bytes, and once; the other
        // direction can still carry data.
        if (p.eof && p.queue.empty() && !p.shutDown) {
          shutdown(to, SHUT_WR);
          p.shutDown = true;
        }
      };
      deliver(l.up, l.server);
      deliver(l.down, l.client);
      // An error on either socket resets both, so neither peer is left waiting on half a link.
      if (broken) closeLink(l, true);
      if (l.up.shutDown && l.down.shutDown) closeLink(l, false);
    }
    std::erase_if(links, [](const std::unique_ptr<Link> &l) { return l->client < 0; });
  }
  for (auto &l : links) closeLink(*l, false);
}

}  // namespace wan
