#include "connection_string.h"

#include <algorithm>
#include <cctype>


namespace medsettle {
namespace {

bool NeedsBraces(const std::string &v) {
  return v.find_first_of(";{}=") != std::string::npos ||
         (!v.empty() && (v.front() == ' ' || v.back() == ' '));
}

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

}  // namespace

std::string BuildConnectString(const std::string &dsn, const std::string &uid,
                               const std::string &pwd) {
  return "DSN=" + Attribute(dsn) + ";UID=" + Attribute(uid) + ";PWD=" + Attribute(pwd);
}

std::string WithDriverOptions(const std::string &connectString, const LinkLimits &limits) {
  const int link = limits.linkSeconds > 0 ? limits.linkSeconds : 20;
  // Keepalives find a link that went silent while we wait for an answer:
  // idle a quarter of the bound, then three probes over the rest. The user
  // time-out ends a link whose data goes unacknowledged as long.
  const int idle = std::max(1, link / 4);
  const int interval = std::max(1, (link - idle) / 3);
  std::string pqopt = "keepalives=1 keepalives_idle=" + std::to_string(idle) +
                      " keepalives_interval=" + std::to_string(interval) + " keepalives_count=3" +
                      " tcp_user_timeout=" + std::to_string(link * 1000);
  if (limits.statementSeconds > 0)
    pqopt += " options='-c statement_timeout=" + std::to_string(limits.statementSeconds * 1000) + "'";
  return connectString + ";UseServerSidePrepare=0;Protocol=7.4-2;pqopt=" + Attribute(pqopt);
}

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
    size_t end = completed.find(';', start);
    value = completed.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  if (value != used && PercentDecode(value) == used) return used;
  return value;
}

}  // namespace medsettle
