// medsettle demo: a counter desk on the embedded SQLite default with the
// emulated card, set up from nothing and walked through.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cardfile.h"
#include "commands.h"
#include "admin/frame.h"
#include "medsettle.h"
#include "admin/setup.h"
#include "terminal.h"

namespace fs = std::filesystem;

namespace cli {

// The command's work on the library (src/admin).
using namespace medsettle::admin;
namespace {

// Builds a self-contained counter in a directory and walks it through an outpatient visit, a
// refund and an inpatient stay. CmdDemo writes the two ini files, sets the environment, loads the
// schema and signed rows, makes the card and then hands over to RunCounter. There the library
// calls run in counter order, with the values returned by one call passed on to later ones, while
// a separate database connection and direct reads of the card file show what changed. A step with
// an unexpected status ends the walk, and set-up failures are thrown as exceptions; both give exit
// status 1.
const char kUsage[] =
    "usage: medsettle demo [DIR]\n"
    "\n"
    "Sets up a counter in DIR (default ./demo): hospital.ini, odbc.ini and a SQLite\n"
    "insurance database with the schema and signed demo parameter rows, and an\n"
    "emulated card. Then runs an outpatient visit, its refund and an inpatient stay\n"
    "through libmedsettle, showing each call and its result. Running it again\n"
    "starts over.\n"
    "\n"
    "exit status: 0 every step gave the status expected; 1 the set-up failed or a\n"
    "step did not (its message is shown); 2 a usage error\n"
    "\n"
    "examples:\n"
    "  medsettle demo /tmp/counter\n"
    "  cd /tmp/counter && ODBCINI=./odbc.ini MEDSETTLE_CARD=./card.dat medsettle shell\n";

// The demo's DES key for row codes; a site's key lives in its hospital.ini.
constexpr char kDemoKey[] = "2718281828459045";
// One name ties three places together: the section of odbc.ini, the DSN entry of hospital.ini and
// the connect strings built here.
constexpr char kDsn[] = "medsettle_demo";

// Returns the first driver file that can be read, in the order listed. The fallback is a name
// instead of a path, so it works only where the driver is registered with unixODBC.
std::string SqliteDriver() {
  for (const char *p : {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
                        "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so",
                        "/usr/lib/odbc/libsqlite3odbc.so", "/usr/lib64/libsqlite3odbc.so"})
    if (access(p, R_OK) == 0) return p;
  return "SQLite3";  // the name odbcinst registers
}

// Made anew, so that a file of an older run gets the mode of a new one.
void Write(const fs::path &path, const std::string &content) {
  fs::remove(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// How to run this very command again: its name where PATH finds it by that
// name, else its path (./run demo runs build/bin/medsettle).
std::string ThisCommand() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "medsettle";
  const char *path = std::getenv("PATH");
  for (std::string rest = path ? path : ""; !rest.empty();) {
    const size_t colon = rest.find(':');
    const std::string dir = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    if (dir.empty() || dir[0] != '/') continue;
    const fs::path candidate = fs::path(dir) / "medsettle";
    if (access(candidate.c_str(), X_OK) != 0) continue;
    if (fs::equivalent(candidate, self, ec)) return "medsettle";
    break;  // another medsettle comes first
  }
  return ShellWord(self.string());
}

// Receives the library's message texts once CmdDemo has registered it; the other two arguments are
// not used.
void ShowMessage(const char *text, const char *, void *) {
  std::printf("  ! %s\n", ToTerminal(text).c_str());
}

void Line(const char *label, const std::string &value) {
  std::printf("  %-22s %s\n", label, value.c_str());
}


constexpr char kKh[] = "1001";
// MakeDemoCard puts this number on the card and RunCounter passes the same constant to the visit,
// settlement and refund calls, so the card and the calls agree.
constexpr char kBxh[] = "330100001";
constexpr char kHospital[] = "H0001";

// Amounts are held as whole fen, a hundredth of a yuan, and divided only for display: 50000 gives
// "500.00".
std::string Yuan(long long fen) { return medsettle::Format("%.2f", fen / 100.0); }

// Loads the card afresh on every call, so calling it before and after a library step shows what
// that step did to the stored balance. An unreadable card throws, which ends the demo.
long long CardBalance() {
  comm::Card card;
  std::string error;
  if (comm::LoadCard(comm::CardPath(), &card, &error) != comm::kOk)
    throw std::runtime_error("cannot read the card: " + error);
  long long fen = 0;
  comm::ParseFen(card.Cut(comm::kFieldBalance), &fen);
  return fen;
}

void MakeDemoCard(const fs::path &dir) {
  std::string file = (dir / "card.dat").string();
  // Clears what an earlier run left beside the card under this name; removing a file that is not
  // there is no error.
  fs::remove(file + ".server");
  // The flags and the category given here are the same values EnterItems passes when it asks for
  // prices and ratios, so a change to one needs the same change in the other.
  std::vector<std::string> args = {"new",      "--force",  "--file",  file,      "--kh",
                                   kKh,        "--bxh",    kBxh,      "--name",  "张三",
                                   "--flags",  "00000000", "--period", "202612", "--category",
                                   "11",       "--balance", "500.00", "--months", "72"};
  // The pointers refer to the characters inside args, so args must stay alive and unchanged until
  // CmdCard returns.
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  // The card command prints what it made; the demo shows it its own way.
  std::fflush(stdout);
  // Keeps a second descriptor for the real standard output. The flush before it matters: text
  // still in the buffer would otherwise go to /dev/null with the card command's output.
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
  int rc = CmdCard(static_cast<int>(argv.size()), argv.data());
  // Flushes while descriptor 1 still points at /dev/null, so buffered output of the card command
  // is dropped there and does not appear after the restore.
  std::fflush(stdout);
  if (saved >= 0) dup2(saved, 1);
  if (null >= 0) close(null);
  if (saved >= 0) close(saved);
  if (rc != 0) throw std::runtime_error("cannot make the demo card");
}

// Shows a status line; false when it is not what the counter expects.
bool Result(const char *what, int rc, int expected = 1) {
  std::printf("  %-40s => %d\n", what, rc);
  // The default of 1 is the success status of the library calls made here. RunCounter and
  // EnterItems return false as soon as this does.
  return rc == expected;
}

// The drug flag chooses between the two price lookups, and the quantity stays text because in_jzmx
// takes it in that form.
struct Item {
  bool drug;
  const char *code;
  const char *qty;
};

// Prices and enters the items of a visit; false on a refusal.
bool EnterItems(const char *jzbj, const char *jzh, const std::vector<Item> &items) {
  // Numbers the items from 1 within one call. Each visit is entered by a single call, so the
  // numbers do not repeat under one jzh.
  int xh = 0;
  for (const Item &it : items) {
    // Fresh buffers for every item, so no price or ratio carries over from the one before. The
    // lookup fills dj and zfbl, and in_jzmx is handed both unchanged.
    char zfbl[32] = "", dj[32] = "", zyffbz[32] = "";
    int32_t kind = 0;
    int rc = it.drug ? get_ypzfbl("11", "00000000", it.code, zfbl, dj, &kind, zyffbz)
                     : get_zlzfbl("11", "00000000", it.code, zfbl, dj, &kind);
    std::string what = std::string(it.drug ? "get_ypzfbl " : "get_zlzfbl ") + it.code;
    if (!Result(what.c_str(), rc)) return false;
    // For a drug only kind 2 is kept and any other value becomes 1, so kind 3 gives 1; for a
    // treatment the kind is passed on as it came.
    int fpgb = it.drug ? (kind == 2 ? 2 : 1) : kind;
    rc = in_jzmx(jzbj, ++xh, jzh, "2026-12-22 09:10:00", it.code, "", "", "", dj, "0", it.qty, zfbl,
                 "Dr. Li", "counter1", fpgb);
    what = std::string("in_jzmx ") + it.code + " x " + it.qty + " at " + dj + ", ratio " + zfbl;
    if (!Result(what.c_str(), rc)) return false;
  }
  return true;
}

// Lists the item rows of one visit as the database holds them. An item code may belong to either
// catalogue, so both are left-joined and coalesce takes the drug name, then the treatment name,
// then an empty string; an item in neither is still listed.
void ShowItems(medsettle::Database &db, const char *jzh) {
  medsettle::CRecordsetEx rs(db);
  rs.OpenSql(
      "select i.xmdm, coalesce(d.ypmc, t.zlmc, ''), i.dj, i.sl, i.zfbl, i.je, i.zfje from tbl_jzxmmx i "
      "left join tbl_ypml d on d.ypdm = i.xmdm left join tbl_zlxmmx t on t.zldm = i.xmdm "
      "where i.jzh = ? and i.tybz = '0' order by i.xh",
      {medsettle::Param::Text(jzh)});
  std::printf("    %-6s %-16s %9s %6s %7s %9s %9s\n", "code", "item", "price", "qty", "ratio", "amount",
              "self-pay");
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::string name = ToTerminal(medsettle::ColumnText(rs, 1));
    // Pad by display columns: a CJK character takes two.
    int width = 0;
    // Works on UTF-8 bytes: continuation bytes add nothing, lead bytes from 0xE0 up add two
    // columns and other bytes add one. The six bytes of 张三 give 2 + 2 = 4, leaving 12 spaces of
    // padding. Padding with %-16s would count bytes instead.
    for (unsigned char c : name) width += (c & 0xC0) != 0x80 ? ((c >= 0xE0) ? 2 : 1) : 0;
    // The test keeps a name wider than 16 columns from turning a negative difference into a huge
    // unsigned length.
    std::string pad(width < 16 ? 16 - width : 0, ' ');
    std::printf("    %-6s %s%s %9.2f %6.0f %7.2f %9s %9s\n", medsettle::ColumnText(rs, 0).c_str(),
                name.c_str(), pad.c_str(), medsettle::LeadingNumber(medsettle::ColumnText(rs, 2)),
                medsettle::LeadingNumber(medsettle::ColumnText(rs, 3)),
                medsettle::LeadingNumber(medsettle::ColumnText(rs, 4)),
                medsettle::ColumnText(rs, 5).c_str(), medsettle::ColumnText(rs, 6).c_str());
  }
}

bool RunCounter() {
  // This connection belongs to the demo and runs only selects; the visits themselves are entered
  // through the library's calls.
  medsettle::Database look;
  look.Open(medsettle::BuildConnectString(kDsn, "counter1", ""), medsettle::kTimeoutSeconds);

  std::printf("\nThe counter opens\n");
  if (!Result("connect_server", connect_server())) return false;
  {
    // The braces end the recordset before the next library call. OpenSql is called twice on the
    // same object, so the first value has to be printed before the second query replaces it.
    medsettle::CRecordsetEx rs(look);
    rs.OpenSql("select jzny from tbl_ndcs");
    Line("working year", medsettle::ColumnText(rs, 0).substr(0, 4));
    rs.OpenSql("select tczgxe from tbl_qfbzcs");
    Line("pooled-fund ceiling", medsettle::ColumnText(rs, 0) + " yuan");
  }

  std::printf("\nOutpatient visit MZ20261222001: the patient hands over the card\n");
  // The slots are filled by position and the labels below follow the same order. Two are used
  // again later: card[3] goes into in_jzxx and card[9], the balance, into the settlement calls.
  char card[10][65] = {};
  if (!Result("ic_read", ic_read(card[0], card[1], card[2], card[3], card[4], card[5], card[6], card[7],
                                  card[8], card[9])))
    return false;
  const char *labels[] = {"insurance number", "name", "identity card", "organisation", "sex",
                          "birth date", "employer", "person category", "insurance flags", "balance"};
  for (int i = 0; i < 10; ++i) Line(labels[i], ToTerminal(card[i]));

  // This number links the whole visit: its items, settlement, card payment and refund are all
  // entered under it.
  const char *mz = "MZ20261222001";
  // The department is converted from the source file's UTF-8 to CP936 for the call. The temporary
  // string lives until the call returns, which keeps the c_str() pointer valid.
  if (!Result("in_jzxx", in_jzxx("10", mz, "2026-12-22 09:00:00", card[3], kBxh,
                                  medsettle::Utf8ToCp936("内科").c_str(), "", "", "counter1")))
    return false;
  if (!EnterItems("10", mz, {{true, "Y0001", "2"}, {true, "Y0002", "1"}, {false, "Z0001", "1"}}))
    return false;

  char out[8][64] = {};
  if (!Result("mz_compute", mz_compute(kHospital, mz, kBxh, card[9], out[0], out[1], out[2], out[3],
                                       out[4], out[5], out[6], out[7])))
    return false;
  ShowItems(look, mz);
  Line("self-pay", std::string(out[0]) + " yuan");
  Line("from the card", std::string(out[1]) + " yuan");
  Line("in cash", std::string(out[2]) + " yuan (self-pay included)");

  // The balance has to be taken before ic_write, because the old figure cannot be read from the
  // card afterwards.
  long long before = CardBalance();
  // The amount that mz_compute assigned to the card, out[1], is what gets written. The closing
  // "10" is the same code that in_jzxx and EnterItems were given for this visit; the inpatient
  // stay uses "20" throughout.
  if (!Result("ic_write", ic_write("", "", mz, kBxh, out[1], out[1], "2026-12-22 09:30:00", "10")))
    return false;
  Line("card balance", Yuan(before) + " -> " + Yuan(CardBalance()));

  std::printf("\nThe patient returns the drugs\n");
  // Reads the card again after the payment, overwriting the slots, so card[9] no longer holds the
  // balance from before the visit.
  if (!Result("ic_read", ic_read(card[0], card[1], card[2], card[3], card[4], card[5], card[6], card[7],
                                  card[8], card[9])))
    return false;
  before = CardBalance();
  // The refund is given out[1], the same amount that was taken from the card, so out must not be
  // reused between the payment and this call.
  if (!Result("mz_ty", mz_ty(kHospital, "", kBxh, mz, "0", out[1]))) return false;
  Line("card balance", Yuan(before) + " -> " + Yuan(CardBalance()));
  {
    medsettle::CRecordsetEx rs(look);
    rs.OpenSql("select sum(kfje), count(*) from tbl_jzxx where jzh = ?", {medsettle::Param::Text(mz)});
    Line("visit rows", medsettle::ColumnText(rs, 1) + " (the visit and its reversal), card total " +
                           medsettle::Format("%.2f", medsettle::LeadingNumber(medsettle::ColumnText(rs, 0))));
    rs.OpenSql("select count(*) from tbl_jzicxx where jzh = ? and bj = 'Y'", {medsettle::Param::Text(mz)});
    Line("card exchanges closed", medsettle::ColumnText(rs, 0));
  }

  std::printf("\nInpatient stay ZY20261222001\n");
  // zy_compute below is given card[9], so the card is read once more to pick up the balance left
  // by the refund.
  if (!Result("ic_read", ic_read(card[0], card[1], card[2], card[3], card[4], card[5], card[6], card[7],
                                  card[8], card[9])))
    return false;
  const char *zy = "ZY20261222001";
  if (!Result("in_jzxx", in_jzxx("20", zy, "2026-12-15 10:00:00", card[3], kBxh,
                                  medsettle::Utf8ToCp936("外科").c_str(), "12", "", "counter1")))
    return false;
  if (!EnterItems("20", zy, {{true, "Y0002", "40"}, {false, "Z0002", "2"}, {false, "Z0003", "300"},
                             {false, "Z0001", "10"}}))
    return false;
  // Twelve result slots, again matched to their labels by position; adding or moving one means
  // changing both lists and the loop bound.
  char zo[12][64] = {};
  if (!Result("zy_compute", zy_compute(kHospital, zy, kBxh, "2026-12-22 10:00:00", card[9], zo[0], zo[1],
                                       zo[2], zo[3], zo[4], zo[5], zo[6], zo[7], zo[8], zo[9], zo[10],
                                       zo[11])))
    return false;
  ShowItems(look, zy);
  const char *zl[] = {"self-pay items", "from the card", "in cash", "pooled fund", "account charge",
                      "major-illness relief", "civil-servant subsidy", "deductible",
                      "pooled-fund ceiling", "adjustment flag", "deductible paid", "band self-pay"};
  // A slot whose first character is the terminator was left empty and is shown as "-".
  for (int i = 0; i < 12; ++i) Line(zl[i], *zo[i] ? zo[i] : "-");
  before = CardBalance();
  if (!Result("ic_write", ic_write("", "", zy, kBxh, zo[1], zo[1], "2026-12-22 10:05:00", "20")))
    return false;
  Line("card balance", Yuan(before) + " -> " + Yuan(CardBalance()));
  {
    // Loads the card after the payment, so the totals and the admissions count come from the card
    // itself and not from values returned by the calls.
    comm::Card c;
    std::string error;
    comm::LoadCard(comm::CardPath(), &c, &error);
    long long fen = 0;
    comm::ParseFen(c.Cut(comm::kFieldInvoiceTotal), &fen);
    Line("card: invoice total", Yuan(fen));
    comm::ParseFen(c.Cut(comm::kFieldPooledTotal), &fen);
    Line("card: pooled total", Yuan(fen));
    Line("card: admissions", c.Cut(comm::kFieldAdmissions));
  }

  // The commit has to come while the connection is still open, so it precedes disconnect_server,
  // whose status decides the result of the whole walk.
  if (!Result("commit_hos 1", commit_hos(1))) return false;
  return Result("disconnect_server", disconnect_server());
}
}  // namespace

int CmdDemo(int argc, char **argv) {
  if (argc > 0 && (!std::strcmp(argv[0], "--help") || !std::strcmp(argv[0], "-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    fs::path dir = fs::absolute(argc > 0 ? argv[0] : "demo");
    fs::create_directories(dir);
    fs::remove(dir / "insurance.db");
    Write(dir / "odbc.ini", std::string("[") + kDsn + "]\nDriver=" + SqliteDriver() +
                                "\nDatabase=" + (dir / "insurance.db").string() + "\nTimeout=15000\n");
    Write(dir / "hospital.ini", std::string("[database1]\nDSN=") + kDsn +
                                    "\nUID=counter1\ndeskey=" + kDemoKey +
                                    "\ndac=1\nload=0\ncom=1\nserverip=127.0.0.1\n");
    // Keep the demo's cached password out of the operator's own profile.
    setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("MEDSETTLE_CARD", (dir / "card.dat").c_str(), 0);
    if (chdir(dir.c_str()) != 0) throw std::runtime_error("cannot enter " + dir.string());

    std::printf("medsettle demo in %s\n\n", dir.c_str());
    std::printf("Setting up the insurance database (SQLite through ODBC)\n");
    {
      medsettle::Database db;
      db.Open(medsettle::BuildConnectString(kDsn, "counter1", ""), medsettle::kTimeoutSeconds);
      ApplySchema(db, "sqlite");
      LoadDemoData(db, kDemoKey);
    }
    Line("schema", "db/sqlite.sql");
    Line("parameter rows", std::string("signed under the demo key ") + kDemoKey);

    MakeDemoCard(dir);
    Line("card in the reader", std::string(kKh) + ", insurance number " + kBxh + ", balance " +
                                   Yuan(CardBalance()));

    medsettle_set_message_handler(ShowMessage, nullptr);
    if (!RunCounter()) return 1;
    std::printf("\nDone. Continue by hand: cd %s && ODBCINI=./odbc.ini MEDSETTLE_CARD=./card.dat "
                "%s shell\n",
                ShellWord(dir.string()).c_str(), ThisCommand().c_str());
  } catch (const std::exception &e) {
    std::fprintf(stderr, "medsettle demo: %s\n", ToTerminal(e.what()).c_str());
    return 1;
  }
  return 0;
}

}  // namespace cli
