/*
 * Builds a fixed counter day in a fresh database and runs the command line tool against it. The
 * constructor first stores parameter rows with their codes, then makes a card, connects and drives
 * each visit through the library's exports: register, add items, compute, write. Those steps share
 * one set of output buffers and one message list, and a step that does not return 1 throws. The
 * order matters, since later steps use amounts computed earlier. The connection is closed at the
 * end, so a test may start the tool at once or connect again itself.
 */
#include "day_scenario.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "frame/context.h"
#include "frame/row_inputs.h"
#include "frame/sql_script.h"
#include "medsettle.h"

namespace daytest {
namespace {

using medsettle::Param;
using testenv::Signed;

constexpr char kHospital[] = "H0001";

// The exports report success as 1. Throwing is used because gtest's fatal assertions cannot stand
// in a constructor; the last captured message is added to say why the step failed.
void Require(int rc, const char *what, const std::vector<std::string> &messages) {
  if (rc != 1)
    throw std::runtime_error(std::string(what) + " returned " + std::to_string(rc) +
                             (messages.empty() ? "" : ": " + messages.back()));
}

}  // namespace

DayScenario::DayScenario(testenv::Backend backend) : counter_(std::make_unique<testenv::Counter>(backend)) {
  testenv::Desk &d = desk();
  // A site with the demo's item names and the central record of card
  // writes (the day report reads a refund's day from it).
  d.AddExtension(medsettle::kCatalogueNames);
  d.AddExtension(medsettle::kIntentTable);
  // The handler keeps a pointer to messages_, so the destructor has to take it away before the
  // member is gone.
  medsettle_set_message_handler(testenv::CaptureMessage, &messages_);
  // This state lives outside the object and could carry over from an earlier test.
  medsettle::Context().cardBxh.clear();
  // The counter's start-up deductible row, signed; the stay's own.
  d.Exec("update tbl_qfbzcs set dac = ?",
         {Param::Text(Signed(medsettle::DeductibleRowInput("2026", "11", "H001", 1, 500, 0)))});
  // The update above has no where clause and sets the code for H001 on every row, so this insert
  // must come after it. The code is made from the same 1000 and 0.5 that the row stores; change
  // one without the other and the audit fails the row.
  d.Exec("insert into tbl_qfbzcs values ('2026', ?, '11', 1, 1000, 0.5, 0, ?, 60000)",
         {Param::Text(kHospital), Param::Text(Signed(medsettle::DeductibleRowInput("2026", "11", kHospital, 1, 1000, 0.5)))});
  d.Exec("insert into tbl_ypml values ('D001', 1, 'YA', 30, ?, '00', 'drug')",
         {Param::Text(Signed(medsettle::DrugRowInput("D001", "1", "YA", 30)))});
  d.Exec("insert into tbl_yplb values ('YA', '11', 0.1, ?)",
         {Param::Text(Signed(medsettle::CategoryRowInput("YA", "11", 0.1)))});
  d.Exec("insert into tbl_zlxmmx values ('Z001', 'ZA', 12.5, ?, 3, 'treatment')",
         {Param::Text(Signed(medsettle::TreatmentRowInput("Z001", "ZA", 12.5)))});
  d.Exec("insert into tbl_zllb values ('ZA', '11', 0.2, ?)",
         {Param::Text(Signed(medsettle::CategoryRowInput("ZA", "11", 0.2)))});
  // Written while codes were switched off.
  d.Exec("insert into tbl_zllb values ('ZB', '11', 0.5, '88888888')");
  struct Band {
    const char *xzbj;
    double je, zfbl;
  };
  // For xzbj 10 the ratio is 0.2 from 0 and 0.1 from 10000. The stay's 2000.00 above its
  // deductible stays within the first band.
  for (const Band &b : {Band{"10", 0, 0.2}, Band{"10", 10000, 0.1}, Band{"12", 30000, 0.3}})
    d.Exec("insert into tbl_fdjscs values (?, ?, '11', '2026', 0, ?, ?, ?)",
           {Param::Text(kHospital), Param::Text(b.xzbj), Param::Double(b.je), Param::Double(b.zfbl),
            Param::Text(Signed(medsettle::BandRowInput("2026", b.je, "11", "0", b.xzbj, b.zfbl)))});
  d.Exec("insert into tbl_gwycs values ('2026', '11', 'x', 0.5)");

  // The balance covers the day's card amounts: 5.00 + 54.00 + 20.00 + 400.00 = 479.00, even before
  // the 20.00 refund.
  counter_->NewCard(kKh, kBxh, {{"balance", "500.00"}, {"invoice", "0"}, {"pooled", "0"}});
  Require(counter_->Connect(), "connect_server", messages_);
  // Every export below writes into these buffers from o[0] on, so a result must be used or copied
  // before the next call.
  char o[17][65] = {};
  auto read = [&] { Require(ic_read(o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9]), "ic_read", messages_); };
  auto visit = [&](const char *jzbj, const char *jzh, const char *at) {
    Require(in_jzxx(jzbj, jzh, at, "ORG1", kBxh, "IM", "", "", "op1"), "in_jzxx", messages_);
  };
  // The item time is fixed, so items of MZ0005 carry it too, although that visit is dated the day
  // before.
  auto item = [&](const char *jzbj, const char *jzh, int xh, const char *xmdm, const char *dj, const char *sl,
                  const char *zfbl, int fpgb) {
    Require(in_jzmx(jzbj, xh, jzh, "2026-12-22 09:10:00", xmdm, "item", "", "", dj, "0", sl, zfbl, "dr", "op1", fpgb),
            "in_jzmx", messages_);
  };
  auto outpatient = [&](const char *jzh, const char *grzhje) {
    Require(mz_compute(kHospital, jzh, kBxh, grzhje, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7]), "mz_compute",
            messages_);
    return std::string(o[1]);  // kfje
  };
  auto write = [&](const char *jzh, const std::string &kfje, const char *at, const char *jzbj) {
    Require(ic_write("H1", "H2", jzh, kBxh, kfje.c_str(), "8", at, jzbj), "ic_write", messages_);
  };
  read();
  // The day before: 5.00 by card.
  visit("10", "MZ0005", "2026-12-21 08:00:00");
  item("10", "MZ0005", 1, "D001", "5", "1", "0", 1);
  write("MZ0005", outpatient("MZ0005", "100"), "2026-12-21 08:30:00", "10");
  // 60.00 of which 6.00 self-pay: card 54.00, cash 6.00.
  visit("10", "MZ0001", "2026-12-22 09:00:00");
  item("10", "MZ0001", 1, "D001", "30", "2", "0.1", 1);
  // The 100 passed in exceeds the covered 54.00, so the card pays all of it; MZ0002 passes 20 and
  // is held to that.
  write("MZ0001", outpatient("MZ0001", "100"), "2026-12-22 09:30:00", "10");
  // 50.00 (10.00 self-pay) + 30.00 (3.00): 67.00 covered, 20.00 from the
  // card, cash 47.00 + 13.00; then refunded.
  visit("10", "MZ0002", "2026-12-22 10:00:00");
  item("10", "MZ0002", 1, "Z001", "12.5", "4", "0.2", 3);
  item("10", "MZ0002", 2, "D001", "30", "1", "0.1", 1);
  write("MZ0002", outpatient("MZ0002", "20"), "2026-12-22 10:15:00", "10");
  read();
  // The refund adds rows with tybz=1 and negated amounts, such as -60 in cash and -30 for the
  // second item.
  Require(mz_ty(kHospital, "", kBxh, "MZ0002", "0", "20.00"), "mz_ty", messages_);
  // A stay of 3000.00: deductible 1000.00, the band above it at 0.2 (400.00),
  // pooled fund 1600.00; of the patient's 1400.00, 400.00 from the card.
  read();
  visit("20", "ZY0001", "2026-12-22 11:00:00");
  item("20", "ZY0001", 1, "Z001", "3000", "1", "0", 3);
  Require(zy_compute(kHospital, "ZY0001", kBxh, kDay, "400", o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8],
                     o[9], o[10], o[11]),
          "zy_compute", messages_);
  // o[1] is still the card amount from zy_compute; a read in between would overwrite it.
  write("ZY0001", o[1], "2026-12-22 16:00:00", "20");
  // Computed, never written: 10.00 pending for the card.
  read();
  visit("10", "MZ0003", "2026-12-22 14:00:00");
  item("10", "MZ0003", 1, "D001", "10", "1", "0", 1);
  // The result is dropped and no write follows, so the row keeps its placeholder code.
  outpatient("MZ0003", "100");
  // Registered only.
  visit("10", "MZ0004", "2026-12-22 15:00:00");
  Require(commit_hos(1), "commit_hos", messages_);
  disconnect_server();
}

// A test may have connected again, so the connection is closed here as well.
DayScenario::~DayScenario() {
  disconnect_server();
  medsettle_set_message_handler(nullptr, nullptr);
  medsettle::Context().cardBxh.clear();
}

// The arguments pass through a shell, so quoting applies. Input comes from /dev/null, so a prompt
// meets end of input and cannot wait for an answer.
int DayScenario::Tool(const std::string &args, std::string *out) {
  int status = -1;
  *out = testenv::RunTool(args + " </dev/null", &status);
  return status;
}

}  // namespace daytest
