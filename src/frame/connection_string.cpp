/*
 * Builds the connect string handed to the driver and takes the password back out of the string the
 * driver returns. BuildConnectString quotes the three login values; WithDriverOptions then appends
 * the link limits as libpq options, using the hosts that ReadDataSourceHosts found in odbc.ini.
 * After a successful login, PasswordToCache undoes the quoting to find what to store. The
 * functions share no state; only the odbc.ini lookup reaches outside its arguments.
 */
#include "connection_string.h"

#include <odbcinst.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "text.h"


namespace medsettle {
namespace {

// Outer spaces count because a parser may trim them from a bare value. The empty test must precede
// front() and back(), which are undefined on an empty string.
bool NeedsBraces(const std::string &v) {
  return v.find_first_of(";{}=") != std::string::npos ||
         (!v.empty() && (v.front() == ' ' || v.back() == ' '));
}

// A closing brace inside the value is doubled so that it does not end it: a}b;c becomes {a}}b;c}.
// PasswordToCache reverses this.
std::string Attribute(const std::string &v) {
  if (!NeedsBraces(v)) return v;
  std::string out = "{";
  for (char c : v) {
    out.push_back(c);
    if (c == '}') out.push_back('}');
  }
  return out + "}";
}

std::string PercentDecode(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both hex digits must be present, so stoi cannot throw; a stray or cut-off percent sign is
    // copied as it stands. The casts matter because isxdigit is undefined for negative char
    // values.
    if (s[i] == '%' && i + 2 < s.size() + 0 && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The values of `key` in a libpq conninfo text (key = value pairs apart by
// white space; a value may be single-quoted, with \' and \\ inside).
std::vector<std::string> ConninfoValues(const std::string &conninfo, const std::string &key) {
  std::vector<std::string> values;
  size_t i = 0;
  auto skipSpace = [&] {
    while (i < conninfo.size() && isspace(static_cast<unsigned char>(conninfo[i]))) ++i;
  };
  while (true) {
    skipSpace();
    if (i >= conninfo.size()) break;
    const size_t keyStart = i;
    while (i < conninfo.size() && conninfo[i] != '=' && !isspace(static_cast<unsigned char>(conninfo[i]))) ++i;
    const std::string name = conninfo.substr(keyStart, i - keyStart);
    skipSpace();
    // Values gathered before the malformed part are still returned.
    if (i >= conninfo.size() || conninfo[i] != '=') break;  // not conninfo: libpq will say so
    ++i;
    skipSpace();
    std::string value;
    if (i < conninfo.size() && conninfo[i] == '\'') {
      for (++i; i < conninfo.size() && conninfo[i] != '\''; ++i) {
        // The backslash is dropped and the next character taken literally, so an escaped quote
        // does not end the value.
        if (conninfo[i] == '\\' && i + 1 < conninfo.size()) ++i;
        value.push_back(conninfo[i]);
      }
      // Steps over the closing quote. With no closing quote, i ends one past the size, which the
      // bounds tests allow for.
      ++i;
    } else {
      while (i < conninfo.size() && !isspace(static_cast<unsigned char>(conninfo[i]))) value.push_back(conninfo[i++]);
    }
    if (name == key) values.push_back(value);
  }
  return values;
}

// Counts commas plus one, so "a,b,c" gives 3 and an empty entry counts too; only an empty list
// gives 0.
int ListLength(const std::string &list) {
  if (list.empty()) return 0;
  return static_cast<int>(std::count(list.begin(), list.end(), ',')) + 1;
}

std::string ProfileValue(const std::string &dsn, const char *key) {
  char buf[1024] = {0};
  const int n = SQLGetPrivateProfileString(dsn.c_str(), key, "", buf, sizeof buf, "odbc.ini");
  // The length is held to the buffer's 1023 usable characters, whatever length the call reports.
  return n > 0 ? std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1)) : std::string();
}

}  // namespace

DataSourceHosts ReadDataSourceHosts(const std::string &dsn) {
  return DataSourceHosts{ProfileValue(dsn, "pqopt"), ProfileValue(dsn, "Servername"), ProfileValue(dsn, "Port")};
}

// The longest list is taken, not the sum, because host and hostaddr can describe the same servers.
// A Servername of one host with a pqopt of host=a,b gives 2.
int HostCount(const DataSourceHosts &source) {
  int hosts = ListLength(source.servername);
  for (const char *key : {"host", "hostaddr"})
    for (const std::string &v : ConninfoValues(source.pqopt, key)) hosts = std::max(hosts, ListLength(v));
  return hosts;
}

std::string PortListCutMessage(const std::string &dsn, const std::string &port) {
  return FormatRuntime(MEDSETTLE_CP936("odbc.ini中数据源%s的Port为%s,ODBC驱动程序只保留它的前%d个字符,"
                                       "后面的服务器会连到错误的端口:请删去该数据源的Servername和Port,"
                                       "改写为pqopt=host=主机1,主机2 port=端口1,端口2"),
                       dsn.c_str(), port.c_str(), static_cast<int>(kDriverPortRoom));
}

std::string BuildConnectString(const std::string &dsn, const std::string &uid,
                               const std::string &pwd) {
  return "DSN=" + Attribute(dsn) + ";UID=" + Attribute(uid) + ";PWD=" + Attribute(pwd);
}

std::string WithDriverOptions(const std::string &connectString, const LinkLimits &limits,
                              const DataSourceHosts &source) {
  const int link = limits.linkSeconds > 0 ? limits.linkSeconds : 20;
  // Keepalives find a link that went silent while we wait for an answer:
  // idle a quarter of the bound, then three probes over the rest. The user
  // time-out ends a link whose data goes unacknowledged as long.
  const int idle = std::max(1, link / 4);
  // With a link of 20, idle is 5 and the interval (20 - 5) / 3 = 5, so 5 + 3 * 5 = 20 seconds. The
  // floor of 1 keeps very small limits from giving 0, which would mean the system default.
  const int interval = std::max(1, (link - idle) / 3);
  std::string pqopt = "keepalives=1 keepalives_idle=" + std::to_string(idle) +
                      " keepalives_interval=" + std::to_string(interval) + " keepalives_count=3" +
                      " tcp_user_timeout=" + std::to_string(link * 1000);
  if (limits.statementSeconds > 0)
    pqopt += " options='-c statement_timeout=" + std::to_string(limits.statementSeconds * 1000) + "'";
  if (!source.pqopt.empty()) pqopt += " " + source.pqopt;
  // Added after the data source's own options, so it also overrides a target_session_attrs given
  // there.
  if (HostCount(source) > 1) pqopt += " target_session_attrs=read-write";
  // The options contain '=' and so are always braced; without that, a ';' in the data source's own
  // options would end the value early.
  return connectString + ";UseServerSidePrepare=0;Protocol=7.4-2;pqopt=" + Attribute(pqopt);
}

// Reads a braced or a bare value, then compares it with the password used. A value that differs
// even after decoding is returned, as the one the driver completed the login with.
std::string PasswordToCache(const std::string &completed, const std::string &used) {
  size_t at = completed.find("PWD=");
  if (at == std::string::npos) return used;
  std::string value;
  size_t start = at + 4;
  if (start < completed.size() && completed[start] == '{') {
    // Braced value: "}}" stands for "}".
    for (size_t i = start + 1; i < completed.size(); ++i) {
      if (completed[i] == '}') {
        if (i + 1 < completed.size() && completed[i + 1] == '}') {
          value.push_back('}');
          ++i;
          continue;
        }
        break;
      }
      value.push_back(completed[i]);
    }
  } else {
    // Without a following ';' the value runs to the end of the string.
    size_t end = completed.find(';', start);
    value = completed.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  // If the password used is a-b and the driver returns a%2db, decoding gives a-b again, so the
  // plain form is kept.
  if (value != used && PercentDecode(value) == used) return used;
  return value;
}

}  // namespace medsettle
