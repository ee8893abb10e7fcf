// A data source that names several servers: its own libpq options reach the
// driver beside the library's, a read-write server is asked for, and a list
// of ports the driver would cut is refused before any login. On the server
// that ./run test starts (a closed loopback port stands for a server that is
// down).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "counter.h"
#include "frame/context.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "medsettle.h"
#include "pair.h"

namespace {

using failover::LibraryScalar;
std::string TestPort() {
  const char *p = std::getenv("MEDSETTLE_TEST_PG_PORT");
  if (!p || !*p) throw std::runtime_error("these tests need MEDSETTLE_TEST_PG_PORT (./run test sets it)");
  return p;
}

// A loopback port nothing listens on: a connection to it is refused.
std::string ClosedPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0)
    throw std::runtime_error("no free loopback port");
  close(s);
  return std::to_string(ntohs(a.sin_port));
}

class HostsTest : public testing::Test {
 protected:
  void SetUp() override { medsettle_set_message_handler(testenv::CaptureMessage, &messages); }
  void TearDown() override {
    disconnect_server();
    medsettle_set_message_handler(nullptr, nullptr);
  }
  testenv::Counter counter{testenv::Backend::PostgreSQL};
  std::vector<std::string> messages;
};

// The first server named is down: the driver goes on to the next, with the
// data source's own option and the library's (the statement bound) both in
// force.
TEST_F(HostsTest, TheDataSourcesServerListReachesTheDriver) {
  failover::AddDataSource(counter.desk(), "pqopt=host=127.0.0.1,127.0.0.1 port=" + ClosedPort() + "," + TestPort() +
                                              " application_name=counter7\n");
  counter.desk().CacheRightPassword();
  ASSERT_EQ(connect_server(), 1) << medsettle_last_message();
  EXPECT_EQ(LibraryScalar("select inet_server_port()"), TestPort());
  EXPECT_EQ(LibraryScalar("select current_setting('application_name')"), "counter7");
  EXPECT_EQ(LibraryScalar("select current_setting('statement_timeout')"), "15s");
  EXPECT_EQ(LibraryScalar("select current_setting('transaction_read_only')"), "off");
}

// Servername with one Port already reaches every server (libpq takes the
// one port for each); a read-write one is asked for all the same.
TEST_F(HostsTest, AServernameListWithOnePort) {
  failover::AddDataSource(counter.desk(), "Servername=127.0.0.1,127.0.0.1\nPort=" + TestPort() + "\n");
  counter.desk().CacheRightPassword();
  ASSERT_EQ(connect_server(), 1) << medsettle_last_message();
  EXPECT_EQ(LibraryScalar("select inet_server_port()"), TestPort());
}

// psqlODBC keeps nine characters of Port: the second server would get a
// wrong port, found only at the fail-over. Refused at connect_server,
// saying where the list goes instead.
TEST_F(HostsTest, APortListTheDriverWouldCutIsRefused) {
  const std::string ports = TestPort() + "," + TestPort();
  const std::string dsn =
      failover::AddDataSource(counter.desk(), "Servername=127.0.0.1,127.0.0.1\nPort=" + ports + "\n");
  counter.desk().CacheRightPassword();
  EXPECT_EQ(connect_server(), -400);
  EXPECT_EQ(medsettle_last_message(),
            medsettle::Utf8ToCp936("odbc.ini中数据源" + dsn + "的Port为" + ports +
                                   ",ODBC驱动程序只保留它的前9个字符,后面的服务器会连到错误的端口:"
                                   "请删去该数据源的Servername和Port,改写为pqopt=host=主机1,主机2 port=端口1,端口2"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(medsettle::Context().database.IsOpen());
}

}  // namespace
