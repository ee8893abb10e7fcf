#include "counter_notes.h"

#include <cstdio>
#include <string>
#include <vector>

#include "admin/counter_state.h"
#include "admin/open_writes.h"

namespace cli {
namespace {

constexpr char kRowsHint[] =
    "the insurance authority provides its rows; for a trial, medsettle db init --demo KEY adds the demo rows "
    "(KEY: hospital.ini's deskey)";

}  // namespace

std::string &LastBox() {
  static std::string text;
  return text;
}

void NoteCounterDatabase(medsettle::Database &db, const std::string &who) {
  const medsettle::admin::CounterState state =
      medsettle::admin::ReadCounterState(db, medsettle::admin::CounterDirectory(""));
  for (const std::string &table : state.emptyStartupTables)
    std::fprintf(stderr, "%s: note: %s holds no rows, so connect_server refuses (-1): %s\n", who.c_str(),
                 table.c_str(), kRowsHint);
  if (state.openWrites > 0)
    std::fprintf(stderr,
                 "%s: note: %ld card write(s) left unfinished: the next ic_write or mz_ty of the visit completes "
                 "it from the card; medsettle pending shows them\n",
                 who.c_str(), state.openWrites);
}

void NoteConnectRefusal(const std::string &lastBox) {
  std::fflush(stdout);
  const char *table = medsettle::admin::StartupTableRefused(lastBox);
  if (table)
    std::fprintf(stderr, "medsettle shell: note: %s holds no rows: %s\n", table, kRowsHint);
  else
    std::fprintf(stderr, "medsettle shell: note: connect_server -1: the login was cancelled\n");
}

}  // namespace cli
