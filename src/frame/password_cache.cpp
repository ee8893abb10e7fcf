/*
 * Keeps a password between runs in a profile under the user's configuration directory. Reading and
 * writing build the same path from the environment, and the file is used only when the effective
 * user owns it and group and others have no access. Failures come back as an empty string or
 * false, not as exceptions.
 */
#include "password_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "profile.h"

namespace medsettle {
namespace {

// The limit in bytes: writing cuts a longer password to it, and reading passes it to GetString.
constexpr size_t kPasswordRoom = 19;

// A relative XDG_CONFIG_HOME is ignored in favour of HOME. Empty when neither helps, which callers
// must test before appending a file name.
std::string ConfigDir() {
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/medsettle";
  const char *home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/medsettle";
  return std::string();
}

// Mode 0600 passes; 0640 leaves the group's read bit and fails.
bool PrivateToUser(const struct stat &st) {
  return st.st_uid == geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace

std::string GeneralProfilePath() {
  std::string dir = ConfigDir();
  return dir.empty() ? dir : dir + "/profile.ini";
}

ProfileAccess GeneralProfileAccess() {
  std::string path = GeneralProfilePath();
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ProfileAccess::Absent;
  // Ownership is tested first, so a false PrivateToUser below can only mean the mode.
  if (st.st_uid != geteuid()) return ProfileAccess::NotOwned;
  return PrivateToUser(st) ? ProfileAccess::Private : ProfileAccess::TooOpen;
}

std::string ReadCachedPassword() {
  std::string path = GeneralProfilePath();
  if (path.empty()) return std::string();
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !PrivateToUser(st))
    return std::string();
  auto profile = Profile::Load(path);
  if (!profile) return std::string();
  return profile->GetString("DLL", "DLLPWD", "", kPasswordRoom);
}

bool WriteCachedPassword(const std::string &password) {
  std::string dir = ConfigDir();
  if (dir.empty()) return false;
  // Create the parents as the desktop would, and our own directory private.
  std::string parent = dir.substr(0, dir.rfind('/'));
  // The result is not needed: if the parent is still missing, the next mkdir fails.
  mkdir(parent.c_str(), 0700);
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || st.st_uid != geteuid()) return false;
  if ((st.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0) return false;
  std::string value = password.size() > kPasswordRoom ? password.substr(0, kPasswordRoom) : password;
  // A line break would end the entry's line in the profile.
  if (value.find_first_of("\r\n") != std::string::npos) return false;
  // The reader trims values and drops one pair of quotes: quote what would
  // otherwise change on the way back.
  if (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                         value.back() == '\t' || value.front() == '"' || value.front() == '\''))
    value = "\"" + value + "\"";
  return WriteProfileString(dir + "/profile.ini", "DLL", "DLLPWD", value, 0600);
}

}  // namespace medsettle
