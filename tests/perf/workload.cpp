/*
 * Sets up a counter desk with signed price and parameter rows and an emulated card, then plays
 * whole visits, stays and refunds through the library's exports. The constructor writes the rows
 * and keeps a copy of the card file; Connect comes after that, and ResetCard puts the copy back
 * between visits. Within a visit the texts that ic_read returns feed every later step: patient and
 * unit into in_jzxx, categories into pricing, balance into the settlement. Each export's status
 * goes through Done, which throws on anything but 1 and otherwise calls the probe. Refund depends
 * on the amount the last Outpatient stored.
 */
#include "workload.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "frame/context.h"
#include "frame/text.h"
#include "medsettle.h"
#include "settle/inpatient_params.h"

using medsettle::Param;

namespace perf {
namespace {

// The parameter rows carry this nd alone, and the visit times further down all fall in the same
// year, so move them together.
constexpr char kYear[] = "2026";
constexpr char kCategory[] = "11";

struct Drug {
  const char *ypdm;
  int yplx;
  const char *lbdm;
  // Signed as dj * 10000 without decimals, so a price with more than four decimals would not be
  // fully represented in the signed text.
  double dj;
};
struct Treatment {
  const char *zldm, *lbdm;
  double dj;
  int fpgbh;
};
struct Category {
  const char *lbdm;
  // Signed in thousandths: 0.05 becomes 50.
  double zfbl;
};

// Six drugs (one of type 2, below the adjustment's threshold) and four
// treatments; the ten items of every visit.
constexpr Drug kDrugs[] = {{"Y0001", 1, "JL", 12.5},  {"Y0002", 1, "YL", 28.6},
                           {"Y0003", 2, "YL", 15.8},  {"Y0004", 3, "ZF", 6},
                           {"Y0005", 1, "JL", 3.25},  {"Y0006", 1, "YL", 42}};
constexpr Category kDrugCategories[] = {{"JL", 0}, {"YL", 0.1}, {"ZF", 1}};
constexpr Treatment kTreatments[] = {{"Z0001", "JC", 15, 4},
                                     {"Z0002", "JC", 60, 5},
                                     {"Z0003", "ZL", 8.5, 6},
                                     {"Z0004", "ZL", 120, 6}};
constexpr Category kTreatmentCategories[] = {{"JC", 0.1}, {"ZL", 0.05}};

struct Item {
  bool drug;
  const char *code;
  const char *outpatientQty, *inpatientQty;
};
// A code must exist in kDrugs or kTreatments, whichever the flag selects. More than kItems entries
// do not compile, and fewer would leave trailing entries with null pointers, so change the count
// along with the list.
constexpr Item kVisitItems[kItems] = {
    {true, "Y0001", "2", "20"},  {true, "Y0002", "1", "10"},  {true, "Y0003", "1", "10"},
    {true, "Y0004", "1", "5"},   {true, "Y0005", "3", "30"},  {true, "Y0006", "1", "8"},
    {false, "Z0001", "1", "4"},  {false, "Z0002", "1", "2"},  {false, "Z0003", "1", "40"},
    {false, "Z0004", "1", "12"},
};

void LoadCatalogue(testenv::Desk &desk) {
  // The signed text joins the same values that are bound to the columns; for Y0001 it is "Y0001" +
  // "1" + "JL" + "125000". Changing a column without its part of the text would leave dac
  // describing another row.
  for (const Drug &d : kDrugs)
    desk.Exec("insert into tbl_ypml (ypdm, yplx, lbdm, dj, dac, zyffbz) values (?, ?, ?, ?, ?, '00')",
              {Param::Text(d.ypdm), Param::Int(d.yplx), Param::Text(d.lbdm), Param::Double(d.dj),
               Param::Text(testenv::Signed(std::string(d.ypdm) + std::to_string(d.yplx) + d.lbdm +
                                medsettle::Format("%.0f", d.dj * 10000)))});
  // Here fpgbh stays outside the signed text: Z0003 signs "Z0003ZL85000".
  for (const Treatment &t : kTreatments)
    desk.Exec("insert into tbl_zlxmmx (zldm, lbdm, dj, dac, fpgbh) values (?, ?, ?, ?, ?)",
              {Param::Text(t.zldm), Param::Text(t.lbdm), Param::Double(t.dj),
               Param::Text(testenv::Signed(std::string(t.zldm) + t.lbdm + medsettle::Format("%.0f", t.dj * 10000))),
               Param::Int(t.fpgbh)});
  // Serves both category tables. The insert names no columns, so the four values rely on the
  // table's column order. JC at 0.1 signs "JC11100": code, kCategory, then thousandths.
  auto category = [&](const char *table, const Category &c) {
    desk.Exec(std::string("insert into ") + table + " values (?, ?, ?, ?)",
              {Param::Text(c.lbdm), Param::Text(kCategory), Param::Double(c.zfbl),
               Param::Text(testenv::Signed(std::string(c.lbdm) + kCategory + medsettle::Format("%.0f", c.zfbl * 1000)))});
  };
  for (const Category &c : kDrugCategories) category("tbl_yplb", c);
  for (const Category &c : kTreatmentCategories) category("tbl_zllb", c);
}

void LoadInpatientParameters(testenv::Desk &desk) {
  struct Deductible {
    int zycs;
    double qfje;
  };
  for (const Deductible &d : {Deductible{1, 800}, Deductible{2, 600}, Deductible{3, 400}})
    desk.Exec("insert into tbl_qfbzcs (nd, yydm, ryxz, zycs, qfje, zjbl, jdbl, dac, tczgxe) "
              "values (?, ?, ?, ?, ?, 0, 0, ?, 60000)",
              {Param::Text(kYear), Param::Text(testenv::kHospital), Param::Text(kCategory), Param::Int(d.zycs),
               Param::Double(d.qfje),
               Param::Text(testenv::Signed(medsettle::DeductibleRowInput(kYear, kCategory, testenv::kHospital, d.zycs,
                                                              d.qfje, 0)))});
  struct Band {
    const char *xzbj;
    int jfnx;
    double je, zfbl;
  };
  // For xzbj "10" there are two ladders, jfnx 0 and 60, each starting at je 0; "12" has one,
  // starting at 60000 where the others reach zfbl 0. The row is bound with jfnx as a number but
  // signed with it as text.
  for (const Band &b : {Band{"10", 0, 0, 0.20}, Band{"10", 0, 10000, 0.15}, Band{"10", 0, 30000, 0.10},
                        Band{"10", 0, 60000, 0}, Band{"10", 60, 0, 0.15}, Band{"10", 60, 10000, 0.10},
                        Band{"10", 60, 30000, 0.05}, Band{"10", 60, 60000, 0}, Band{"12", 0, 60000, 0.30},
                        Band{"12", 0, 100000, 0.20}, Band{"12", 0, 150000, 0.10}})
    desk.Exec("insert into tbl_fdjscs (yydm, xzbj, ryxz, nd, jfnx, je, zfbl, dac) values (?, ?, ?, ?, ?, ?, ?, ?)",
              {Param::Text(testenv::kHospital), Param::Text(b.xzbj), Param::Text(kCategory), Param::Text(kYear),
               Param::Int(b.jfnx), Param::Double(b.je), Param::Double(b.zfbl),
               Param::Text(testenv::Signed(medsettle::BandRowInput(kYear, b.je, kCategory, std::to_string(b.jfnx), b.xzbj,
                                                        b.zfbl)))});
  desk.Exec("insert into tbl_gwycs values (?, ?, 'bench', 0.4)", {Param::Text(kYear), Param::Text(kCategory)});
}

}  // namespace

// The counter is created in the initializer list because desk() dereferences it in the body.
Workload::Workload(testenv::Backend backend) : counter_(std::make_unique<testenv::Counter>(backend)) {
  LoadCatalogue(desk());
  LoadInpatientParameters(desk());
  // A balance no visit exhausts; one earlier admission; five years of
  // contributions.
  counter_->NewCard(kKh, kBxh,
                    {{"balance", "9000.00"}, {"admissions", "1"}, {"months", "60"}, {"enrolled", "202001"},
                     {"invoice", "0"}, {"pooled", "0"}});
  // Taken right after NewCard, before any visit can write to the card; a later copy would make
  // ResetCard restore a used one.
  card_ = testenv::Slurp(counter_->cardPath());
  // A site's own SQLite page-cache size, to compare against the default.
  if (const char *kib = std::getenv("MEDSETTLE_BENCH_SQLITE_CACHE")) desk().WriteHospitalIni({{"sqlitecache", kib}});
  // Reader calls are not traced: the trace file would be part of every
  // figure.
  unsetenv("MEDSETTLE_COMM_TRACE");
}

// The body runs before the members are destroyed, so the library lets go of the database while the
// desk still exists.
Workload::~Workload() { Disconnect(); }

std::string Workload::ConnectString() const {
  const testenv::Desk &d = counter_->desk();
  return "DSN=" + d.dsn() + ";UID=" + d.uid() + ";PWD=" + testenv::kPgPassword;
}

void Workload::Connect() {
  int rc = connect_server();
  if (rc != 1) throw std::runtime_error("connect_server returned " + std::to_string(rc));
}

void Workload::Disconnect() { disconnect_server(); }

void Workload::ResetCard() {
  std::ofstream out(counter_->cardPath(), std::ios::binary | std::ios::trunc);
  out << card_;
  // A failed open also leaves the stream in a failed state, so this one test covers it too.
  if (!out) throw std::runtime_error("cannot rewrite the card");
}

std::string Workload::Jzh(char kind, char who, long n) {
  char buf[32];
  // Jzh('M', 'D', 1) gives "MZD000000001", 12 characters; nine digits is a minimum width, so a
  // larger n would lengthen it.
  std::snprintf(buf, sizeof buf, "%cZ%c%09ld", kind, who, n);
  return buf;
}

// The export has already run when this is entered, since its result is an argument. A failure
// throws before the probe, so probes see successful calls only.
void Workload::Done(const char *name, int rc) {
  if (rc != 1) {
    throw std::runtime_error(std::string(name) + " returned " + std::to_string(rc) + ": " +
                             medsettle::Context().lastMessage);
  }
  if (probe_) probe_(name);
}

Workload::CardItems Workload::ReadCard() {
  CardItems card;
  Done("ic_read", ic_read(card.v[0], card.v[1], card.v[2], card.v[3], card.v[4], card.v[5], card.v[6],
                          card.v[7], card.v[8], card.v[9]));
  return card;
}

void Workload::EnterItems(const char *jzbj, const std::string &jzh, const CardItems &card, const char *orderTime,
                          bool stay) {
  const char *ryxz = card.v[7], *cbxz = card.v[8];
  int xh = 0;
  for (const Item &it : kVisitItems) {
    // Declared inside the loop so that no item starts with the previous item's texts.
    char zfbl[32] = "", dj[32] = "", zyffbz[32] = "";
    int32_t number = 0;
    if (it.drug) {
      Done("get_ypzfbl", get_ypzfbl(ryxz, cbxz, it.code, zfbl, dj, &number, zyffbz));
    } else {
      Done("get_zlzfbl", get_zlzfbl(ryxz, cbxz, it.code, zfbl, dj, &number));
    }
    // A drug with number 2 is entered as 2 and any other drug as 1, so type 3 gives 1; a treatment
    // keeps the number it was priced with.
    const int fpgb = it.drug ? (number == 2 ? 2 : 1) : number;
    // Price and zfbl go in as the texts the pricing call just returned, so pricing must come
    // first. Items are numbered from 1 in each visit.
    Done("in_jzmx", in_jzmx(jzbj, ++xh, jzh.c_str(), orderTime, it.code, it.code, "", "", dj, "0",
                            stay ? it.inpatientQty : it.outpatientQty, zfbl, "dr", "op1", fpgb));
  }
}

void Workload::Outpatient(const std::string &jzh) {
  if (probe_) probe_("");
  const CardItems card = ReadCard();
  const char *bxh = card.v[0], *jgbm = card.v[3];
  Done("in_jzxx", in_jzxx("10", jzh.c_str(), "2026-12-22 09:00:00", jgbm, bxh, "NK", "", "", "op1"));
  EnterItems("10", jzh, card, "2026-12-22 09:10:00", false);
  char o[8][64] = {};
  Done("mz_compute", mz_compute(testenv::kHospital, jzh.c_str(), bxh, card.v[9], o[0], o[1], o[2], o[3],
                                o[4], o[5], o[6], o[7]));
  Done("ic_write", ic_write("H1", "H2", jzh.c_str(), bxh, o[1], o[1], "2026-12-22 09:30:00", "10"));
  // Reached only if ic_write returned 1; a visit that fails earlier leaves the previous amount in
  // place.
  cardPaid_ = o[1];
}

// Pass the number of the latest Outpatient visit: only one amount is kept, and Inpatient does not
// change it.
void Workload::Refund(const std::string &jzh) {
  if (probe_) probe_("");
  const CardItems card = ReadCard();
  Done("mz_ty", mz_ty(testenv::kHospital, "", card.v[0], jzh.c_str(), "0", cardPaid_.c_str()));
}

// Runs the outpatient sequence under "20", with the inpatient quantities and a settlement that
// also takes an end time and fills twelve outputs.
void Workload::Inpatient(const std::string &jzh) {
  if (probe_) probe_("");
  const CardItems card = ReadCard();
  const char *bxh = card.v[0], *jgbm = card.v[3];
  Done("in_jzxx", in_jzxx("20", jzh.c_str(), "2026-12-15 10:00:00", jgbm, bxh, "WK", "12", "", "op1"));
  EnterItems("20", jzh, card, "2026-12-16 09:10:00", true);
  char o[12][64] = {};
  Done("zy_compute", zy_compute(testenv::kHospital, jzh.c_str(), bxh, "2026-12-22 10:00:00", card.v[9], o[0],
                                o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9], o[10], o[11]));
  Done("ic_write", ic_write("H1", "H2", jzh.c_str(), bxh, o[1], o[1], "2026-12-22 10:05:00", "20"));
}

}  // namespace perf
