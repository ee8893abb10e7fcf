// The I/O faults of the tests' build (seam.h), by interposition in the test
// program: send and recv (exported to the PostgreSQL driver's libpq, see
// tests/CMakeLists.txt) on a socket to the test server, and write on a file
// whose name matches. Unarmed, each goes straight to the system call.
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "seam.h"

namespace testenv {
namespace {

struct IoArmed {
  IoFault fault = IoFault::kNone;
  long left = 0;
  std::string name;  // kFileWrite: part of the file's path
  int error = 0;
  bool fired = false;
};

IoArmed &Io() {
  static IoArmed armed;
  return armed;
}

// A TCP connection to the PostgreSQL server of ./run test or to PgBouncer.
bool ToTestServer(int fd) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0 || peer.ss_family != AF_INET) return false;
  const int port = ntohs(reinterpret_cast<sockaddr_in *>(&peer)->sin_port);
  for (const char *env : {"MEDSETTLE_TEST_PG_PORT", "MEDSETTLE_TEST_PGBOUNCER_PORT"}) {
    const char *v = std::getenv(env);
    if (v && std::atoi(v) == port) return true;
  }
  return false;
}

bool NamedFile(int fd, const std::string &part) {
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return std::string(path).find(part) != std::string::npos;
}

// Whether this call is the one that fails.
bool Fires() {
  IoArmed &a = Io();
  if (--a.left > 0) return false;
  a.fired = true;
  a.fault = IoFault::kNone;
  return true;
}

// The link goes the way a lost one does: both directions shut, so that the
// server sees it closed too and ends the session and its transaction.
ssize_t Cut(int fd) {
  shutdown(fd, SHUT_RDWR);
  errno = ECONNRESET;
  return -1;
}

}  // namespace

void FailIo(IoFault fault, long nth, const std::string &name, int error) {
  Io() = IoArmed{fault, nth, name, error, false};
}
void ClearIoFaults() { Io() = IoArmed{}; }
bool IoFaultFired() { return Io().fired; }

}  // namespace testenv

using testenv::IoFault;

// Visible, so that the program can export them to the libraries it loads.
#define INTERPOSED __attribute__((visibility("default")))

extern "C" {

INTERPOSED ssize_t send(int fd, const void *buf, size_t len, int flags) {
  if (testenv::Io().fault == IoFault::kServerSend && testenv::ToTestServer(fd) && testenv::Fires())
    return testenv::Cut(fd);
  return syscall(SYS_sendto, fd, buf, len, flags, nullptr, 0);
}

INTERPOSED ssize_t recv(int fd, void *buf, size_t len, int flags) {
  if (testenv::Io().fault == IoFault::kServerReceive && testenv::ToTestServer(fd)) {
    // Only a read that finds data counts: whether the server has answered
    // yet when the driver first looks is a matter of timing.
    char c;
    const ssize_t ready = syscall(SYS_recvfrom, fd, &c, 1, MSG_PEEK | MSG_DONTWAIT, nullptr, nullptr);
    if (ready > 0 && testenv::Fires()) return testenv::Cut(fd);
  }
  return syscall(SYS_recvfrom, fd, buf, len, flags, nullptr, nullptr);
}

ssize_t write(int fd, const void *buf, size_t len) {
  testenv::IoArmed &a = testenv::Io();
  if (a.fault == IoFault::kFileWrite && testenv::NamedFile(fd, a.name) && testenv::Fires()) {
    errno = a.error;
    return -1;
  }
  return syscall(SYS_write, fd, buf, len);
}

}  // extern "C"
