// The counter's files hold the hospital's row-code key and its patients'
// data: what the command creates is its owner's alone, and a hospital.ini
// whose key others can read is pointed out.
#pragma once

#include <string>

namespace cli {

// From here on, directories the command creates are 0700 and files 0600,
// unless the site's umask is stricter still.
void KeepCreatedFilesPrivate();

// One line on stderr, with the command that mends it, when the file at
// `path` holds a deskey and another account may read it.
void WarnIfKeyReadable(const std::string &path);

}  // namespace cli
