#include "counter_notes.h"

#include <cstdio>
#include <string>
#include <vector>

#include "frame/recordset.h"
#include "frame/text.h"
#include "writeback/journal.h"

namespace cli {
namespace {

constexpr char kRowsHint[] =
    "the insurance authority provides its rows; for a trial, medsettle db init --demo KEY adds the demo rows "
    "(KEY: hospital.ini's deskey)";

// The first column of a one-row query; nothing when it is refused (a table
// that is not there).
bool Count(medsettle::Database &db, const std::string &sql, long &n) {
  try {
    medsettle::CRecordsetEx rs(db);
    rs.OpenSql(sql);
    n = rs.IsEOF() ? 0 : medsettle::LeadingInt(medsettle::ColumnText(rs, 0));
    return true;
  } catch (const medsettle::DbError &) {
    return false;
  }
}

}  // namespace

std::string &LastBox() {
  static std::string text;
  return text;
}

void NoteCounterDatabase(medsettle::Database &db, const std::string &who) {
  for (const char *table : {"tbl_qfbzcs", "tbl_ndcs"}) {
    long rows = 0;
    if (Count(db, std::string("select count(*) from ") + table, rows) && rows == 0)
      std::fprintf(stderr, "%s: note: %s holds no rows, so connect_server refuses (-1): %s\n", who.c_str(), table,
                   kRowsHint);
  }
  // This counter's journal, and the central record where the database
  // keeps one.
  std::vector<medsettle::CardIntent> journal;
  std::string problem;
  medsettle::Journal(medsettle::Journal::PathFor(medsettle::CurrentDirectory())).ReadOpen(journal, problem);
  long open = static_cast<long>(journal.size()), central = 0;
  if (Count(db, "select count(*) from tbl_jzicyt where ZT in ('A', 'W')", central) && central > open) open = central;
  if (open > 0)
    std::fprintf(stderr,
                 "%s: note: %ld card write(s) left unfinished: the next ic_write or mz_ty of the visit completes "
                 "it from the card; medsettle pending shows them\n",
                 who.c_str(), open);
}

void NoteConnectRefusal(const std::string &lastBox) {
  std::fflush(stdout);
  const char *table = nullptr;
  if (lastBox == medsettle::Utf8ToCp936("系统初始化失败!"))
    table = "tbl_qfbzcs";
  else if (lastBox == medsettle::Utf8ToCp936("系统初始化失败!没有年度参数!"))
    table = "tbl_ndcs";
  if (table)
    std::fprintf(stderr, "medsettle shell: note: %s holds no rows: %s\n", table, kRowsHint);
  else
    std::fprintf(stderr, "medsettle shell: note: connect_server -1: the login was cancelled\n");
}

}  // namespace cli
