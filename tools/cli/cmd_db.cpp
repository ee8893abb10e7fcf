// medsettle db: create the insurance schema on a data source.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <string>
#include <vector>

#include "commands.h"
#include "counter_notes.h"
#include "admin/frame.h"
#include "options.h"
#include "admin/setup.h"

namespace cli {

// The command's work on the library (src/admin).
using namespace medsettle::admin;
namespace {

// Built as a std::string so that the password help can be joined into the middle of the option
// list.
const std::string kUsage = std::string(
    "usage: medsettle db init --dsn DSN [--uid USER] [--pwd PASSWORD] [--demo KEY] [--force]\n"
    "       medsettle db upgrade --dsn DSN [--uid USER] [--pwd PASSWORD]\n"
    "\n"
    "init creates the tables and indexes of the insurance database on an ODBC data\n"
    "source; the DDL (SQLite, PostgreSQL or SQL Server) is chosen from the driver.\n"
    "A schema that is already there is left as it is (exit status 0). It adds\n"
    "nothing the library needs beyond the insurer's tables, except the drug and\n"
    "treatment names the demo shows.\n"
    "\n"
    "upgrade adds the optional central record of card writes (tbl_jzicyt), for\n"
    "the insurer's DBA: with it a retry at any desk resolves another desk's\n"
    "unfinished card write, and never writes the card twice (docs/reliability.md).\n"
    "The exports give the same results with or without it. Already there:\n"
    "exit 0.\n"
    "\n"
    "options (--opt VALUE or --opt=VALUE):\n"
    "  --dsn DSN       the data source, as odbc.ini names it\n"
    "  --uid USER      the database login\n") + kPwdHelp + std::string(
    "  --demo KEY      also load the demo parameter rows, signed under KEY (the\n"
    "                  16-digit deskey of hospital.ini); on a schema already\n"
    "                  there, adds them when it holds no parameter rows yet\n"
    "  --force         drop the insurance tables, with every row in them, and\n"
    "                  create them anew\n"
    "\n"
    "exit status: 0 created, or already present; 1 the data source refused or\n"
    "a statement failed; 2 a usage error\n"
    "\n"
    "examples:\n"
    "  medsettle db init --dsn insurance --uid his\n"
    "  ODBCINI=./odbc.ini medsettle db init --dsn demo --demo 3141592653589793\n");

// The tables the DDL creates, in its order: the word after each
// "create table" (a hand scan: <regex> trips GCC 12's uninitialised-use
// warning under the sanitizers).
std::vector<std::string> SchemaTables(const std::string &ddl) {
  // Splits the DDL into lower-case words of letters, digits and underscores, then picks the word
  // after each "create table": "CREATE TABLE tbl_xt (" gives tbl_xt. The name must follow
  // directly; "create table if not exists" would yield "if". Comments in the DDL are scanned like
  // any other text.
  std::vector<std::string> words;
  std::string word;
  // The added space ends a word that stands at the very end of the text, which would otherwise
  // never be pushed.
  for (char c : ddl + ' ') {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  std::vector<std::string> tables;
  for (size_t i = 0; i + 2 < words.size(); ++i)
    if (words[i] == "create" && words[i + 1] == "table") tables.push_back(words[i + 2]);
  return tables;
}

bool TableExists(medsettle::Database &db, const std::string &table) {
  // A name from our own DDL, never from a caller: no marker stands for a
  // table name.
  try {
    // The condition 1 = 0 fetches no rows, so the answer lies in whether the statement is accepted
    // at all. This needs no catalogue query, which would differ between the backends. A DbError is
    // read as "not there".
    medsettle::CRecordsetEx rs(db);
    rs.OpenSql("select 1 from " + table + " where 1 = 0");
    return true;
  } catch (const medsettle::DbError &) {
    return false;
  }
}

bool HasRows(medsettle::Database &db, const std::string &table) {
  // Unlike TableExists, lets a database error through to CmdDb, so a failed count is never taken
  // for an empty table.
  medsettle::CRecordsetEx rs(db);
  rs.OpenSql("select count(*) from " + table);
  return !rs.IsEOF() && medsettle::ColumnText(rs, 0) != "0";
}

std::string Joined(const std::vector<std::string> &v) {
  std::string out;
  for (const std::string &s : v) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// Returns the usage status so that callers can report and leave in one statement.
int Usage(const std::string &problem) {
  std::fprintf(stderr, "medsettle db: %s; see 'medsettle db --help'\n", problem.c_str());
  return 2;
}

}  // namespace

// Settles all usage questions before opening the database, so status 2 means nothing was touched.
// After that, init has three outcomes: with no table present it creates the schema, with some
// missing it stops with status 1, and with all present it leaves them alone and at most adds demo
// rows.
int CmdDb(int argc, char **argv) {
  Options o;
  if (!o.Parse(argc, argv,
               {{"--dsn", true}, {"--uid", true}, {"--pwd", true}, {"--demo", true}, {"--force", false}}))
    return Usage(o.error());
  if (o.help()) {
    std::fputs(kUsage.c_str(), stdout);
    return 0;
  }
  if (o.Positional().empty()) return Usage("a subcommand is required: init or upgrade");
  const bool upgrade = o.Positional()[0] == "upgrade";
  if (o.Positional()[0] != "init" && !upgrade) {
    std::string near = Suggest(o.Positional()[0], {"init", "upgrade"});
    return Usage("unknown subcommand '" + o.Positional()[0] + "'" +
                 (near.empty() ? "" : " (did you mean '" + near + "'?)"));
  }
  if (o.Positional().size() > 1) return Usage("unexpected argument '" + o.Positional()[1] + "'");
  const std::string dsn = o.Get("--dsn"), uid = o.Get("--uid"), demoKey = o.Get("--demo");
  // Distinguishes an option given with an empty value, as from an unset shell variable, from one
  // not given.
  if (dsn.empty()) return Usage(o.Has("--dsn") ? "--dsn is empty" : "--dsn is required");
  // Checked before anything is created: a key that cannot sign would leave
  // a schema without its demo rows.
  if (o.Has("--demo") &&
      (demoKey.size() != 16 || !std::all_of(demoKey.begin(), demoKey.end(), [](char c) { return c >= '0' && c <= '9'; })))
    return Usage("--demo takes the 16 digits of hospital.ini's deskey");
  if (upgrade && (o.Has("--demo") || o.Has("--force"))) return Usage("upgrade takes no --demo or --force");
  try {
    medsettle::Database db;
    OpenDatabase(db, dsn, uid, o);
    // Selects both the DDL for init and the script file that upgrade reads.
    const std::string backend = BackendOf(db);
    if (upgrade) {
      // Makes upgrade repeatable: a second run finds the table and ends with status 0.
      if (TableExists(db, "tbl_jzicyt")) {
        std::printf("the central record of card writes is already present on %s\n", dsn.c_str());
        return 0;
      }
      // Runs only the part of the backend's script that kIntentTable selects, so the insurer's
      // existing tables are not created again.
      medsettle::RunSqlScript(db, medsettle::SqlScriptPart(ReadFileOrThrow(DataDir() + "/" + backend + ".sql"),
                                                           medsettle::kIntentTable));
      std::printf("added the central record of card writes (tbl_jzicyt) on %s; counters find it at their "
                  "next connect_server\n",
                  dsn.c_str());
      return 0;
    }
    const std::string ddl = InitSchema(backend);
    // Taken from the DDL itself, so a table added there is also checked for and dropped by --force
    // without a second list to maintain.
    const std::vector<std::string> tables = SchemaTables(ddl);
    std::vector<std::string> present, missing;
    for (const std::string &t : tables) (TableExists(db, t) ? present : missing).push_back(t);

    // Drops only tables that the DDL names and that were found, so other tables in the database
    // stay. Clearing present then leads into the creation branch, which returns before missing is
    // read.
    if (!present.empty() && o.Has("--force")) {
      for (const std::string &t : present) medsettle::ExecuteStatement(db, "drop table " + t);
      present.clear();
    }
    if (present.empty()) {
      ApplySchema(db, backend);
      if (!demoKey.empty()) {
        // The demo rows go in as one transaction, begun after the tables are created. If loading
        // fails, the tables may remain; a later init with --demo then takes the path for a schema
        // already present.
        db.BeginManualCommit();
        LoadDemoData(db, demoKey);
        db.Commit();
      }
      std::printf("created the insurance schema (%s) on %s%s\n", backend.c_str(), dsn.c_str(),
                  demoKey.empty() ? "" : ", with the demo parameter rows");
      std::fflush(stdout);
      NoteCounterDatabase(db, "medsettle db");
      return 0;
    }
    // Reached only when some tables exist and others do not. Nothing is repaired here, because
    // creating anew means dropping rows, which is left to an explicit --force.
    if (!missing.empty()) {
      std::fprintf(stderr,
                   "medsettle db: the schema on %s is incomplete: %s missing (--force drops "
                   "the insurance tables and creates them anew)\n",
                   dsn.c_str(), Joined(missing).c_str());
      return 1;
    }
    std::printf("schema already present on %s (%s); --force recreates it\n", dsn.c_str(), backend.c_str());
    std::fflush(stdout);  // before whatever follows on standard error
    if (demoKey.empty()) {
      NoteCounterDatabase(db, "medsettle db");
      return 0;
    }
    // Demo rows beside real parameter rows would make a database that is
    // neither: only an empty parameter set takes them.
    for (const char *t : {"tbl_xt", "tbl_ndcs", "tbl_qfbzcs", "tbl_ick"})
      if (HasRows(db, t)) {
        // Status 1, although the schema is fine, because the rows asked for were not added. All
        // four tables are checked before the transaction begins, so nothing has been written yet.
        std::fprintf(stderr, "medsettle db: %s already holds parameter rows; the demo rows were not added\n",
                     t);
        return 1;
      }
    // All of them or none: a key that cannot sign leaves nothing behind.
    db.BeginManualCommit();
    LoadDemoData(db, demoKey);
    db.Commit();
    std::printf("added the demo parameter rows\n");
  } catch (const std::exception &e) {
    // Exceptions from opening the database, reading the script or running a statement end here as
    // status 1.
    std::fprintf(stderr, "medsettle db: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace cli
