/*
 * Copies the desk's own section of odbc.ini under a new name, changes its port to the proxy's, and
 * points hospital.ini at the copy. The original section stays as it was, and a desk that does not
 * fit throws before either file is written.
 */
#include "wan_link.h"

#include <stdexcept>

namespace wan {

std::string RouteThrough(testenv::Desk &desk, int proxyPort, const std::map<std::string, std::string> &ini,
                         const std::string &options) {
  static int serial = 0;
  if (desk.backend() != testenv::Backend::PostgreSQL) throw std::runtime_error("a WAN link needs PostgreSQL");
  const std::string name = desk.dsn() + "_wan" + std::to_string(++serial);
  std::string odbc = desk.ReadFile("odbc.ini");
  // The desk's own section, with the proxy's port.
  const std::string head = "[" + desk.dsn() + "]\n";
  const size_t at = odbc.find(head);
  if (at == std::string::npos) throw std::runtime_error("the desk's odbc.ini has no section of its own");
  std::string section = odbc.substr(at + head.size());
  // Ends the section before the next "[", keeping its last line break.
  section = section.substr(0, section.find("\n[") == std::string::npos ? section.size() : section.find("\n[") + 1);
  const size_t port = section.find("Port=");
  if (port == std::string::npos) throw std::runtime_error("the desk's data source has no port");
  section.replace(port, section.find('\n', port) - port, "Port=" + std::to_string(proxyPort));
  if (!section.empty() && section.back() != '\n') section += '\n';
  odbc += "\n[" + name + "]\n" + section + options + (options.empty() || options.back() == '\n' ? "" : "\n");
  desk.WriteFile("odbc.ini", odbc);
  std::map<std::string, std::string> keys = ini;
  // Set last, so it replaces any DSN the caller passed.
  keys["DSN"] = name;
  desk.WriteHospitalIni(keys);
  return name;
}

}  // namespace wan
