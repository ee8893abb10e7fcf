// What the library does not show at the counter (the operator sees only the
// described messages), told to the integrator by the command: start-up
// parameter rows that are missing and card writes left unfinished.
#pragma once

#include <string>

#include "admin/frame.h"

namespace cli {

// One line on stderr for each: tbl_qfbzcs or tbl_ndcs without a row
// (connect_server refuses with -1), card writes left unfinished in the
// intent table (where it is there). `who` heads each line ("medsettle db").
void NoteCounterDatabase(medsettle::Database &db, const std::string &who);

// The text of the last message box the shell printed.
std::string &LastBox();

// After connect_server's -1 in the shell: which start-up rows are missing
// when the box said so (`lastBox`, CP936), else that the login was
// cancelled.
void NoteConnectRefusal(const std::string &lastBox);

}  // namespace cli
