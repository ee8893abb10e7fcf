// The cached database password of the operating-system user.
//
// It lives in the user's general profile, $XDG_CONFIG_HOME/medsettle/profile.ini
// (else $HOME/.config/medsettle/profile.ini), section DLL, key DLLPWD. Only
// the user may read it: the directory is 0700 and the file 0600, and a file
// that another user owns, or that group or others can read, counts as
// unreadable, that is as an empty password (the same stance as ~/.pgpass).
#pragma once

#include <string>

namespace medsettle {

// Where the profile lives; empty when neither variable is set.
std::string GeneralProfilePath();
// The cached password, or empty when absent or not private to this user.
std::string ReadCachedPassword();
// Why a profile that is there gives no password: it is readable by group or
// others (the fix is chmod 600), or another user owns it.
enum class ProfileAccess { Absent, Private, TooOpen, NotOwned };
ProfileAccess GeneralProfileAccess();
// Replaces the cached password; false when it could not be written.
bool WriteCachedPassword(const std::string &password);

}  // namespace medsettle
