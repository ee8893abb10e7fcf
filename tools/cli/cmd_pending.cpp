// medsettle pending: after a crash or a failed card write, shows what the
// operator must know: the card writes left open and the card-exchange rows
// left pending, and whether the card in the reader already carries them, by
// the same witness the library's retry uses (settle/card_witness.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "card/card_fields.h"
#include "card/card_layout.h"
#include "comm.h"
#include "commands.h"
#include "counter_db.h"
#include "frame/connection_string.h"
#include "frame/profile.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "options.h"
#include "settle/card_witness.h"
#include "terminal.h"

namespace cli {
namespace {

using medsettle::CRecordsetEx;
using medsettle::Param;

// Lists the card writes and exchange rows that were begun but not finished, and judges each
// against the card in the reader. CmdPending checks the options, opens the database and hands over
// to Run, which reads the card once and then goes through the open intents of tbl_jzicyt, the
// pending rows of tbl_jzicxx and the row of the card's owner, in that order. The order matters:
// the intents fill the list named covered, which keeps a row or refund they answer for from being
// judged and counted twice. Amounts are turned into whole fen first, so that equality is exact.
// Anything that needs the operator ends in exit status 1.
const std::string kUsage = std::string(
    "usage: medsettle pending [OPTION]...\n"
    "\n"
    "Lists the card writes left open (intents in tbl_jzicyt: recorded before the\n"
    "card was touched, not finished) and the card-exchange rows left pending\n"
    "(BJ 'N') in the insurance database, with their visit, person and the card\n"
    "state before and after, and compares them with the card in the reader.\n"
    "A retry of ic_write / mz_ty decides the same way and never writes a card\n"
    "twice; run this to see what it will do, or when it refuses.\n"
    "\n"
    "options (--opt VALUE or --opt=VALUE):\n") + kCounterOptionsHelp + kPwdHelp + std::string(
    "  --com N         reader port (default: com of hospital.ini, else 1)\n"
    "  --no-card       do not read the card; only list the rows\n"
    "  -h, --help      show this help and exit\n"
    "\n"
    "verdicts of an open card write:\n"
    "  RECORDED        the card was written and the database says so; only the\n"
    "                   read-back is left: ic_read, then the export again.\n"
    "  WRITTEN          the card has the write, the database does not: ic_read,\n"
    "                   then the export again completes the rows, no card write.\n"
    "  NOT WRITTEN      the card does not have it: ic_read, then the export again\n"
    "                   writes it once.\n"
    "  OTHER CARD       the card in the reader is not the one written.\n"
    "  UNDECIDED        the card shows neither state: used since. The export\n"
    "                   refuses; check by hand with the administrator.\n"
    "\n"
    "verdicts of a pending row without an open card write:\n"
    "  WRITTEN          the card shows this row's totals: the card was written,\n"
    "                   the row was not closed. Do not write it again.\n"
    "  NOT WRITTEN      the card does not show them: the write may be retried.\n"
    "  OTHER CARD       the card in the reader is not this person's.\n"
    "  UNDECIDED        the card matches neither the totals before nor after.\n"
    "  REFUND ON CARD ONLY\n"
    "                   no row is pending, but the card shows the refund of a\n"
    "                   visit that the database does not have. Do not refund again.\n"
    "\n"
    "exit status: 0 nothing to do, 1 something needs the operator, 2 bad usage,\n"
    "3 database or reader error.\n"
    "\n"
    "examples:\n"
    "  medsettle pending                      # in the counter's directory\n"
    "  medsettle pending --dsn insurance --uid his --no-card\n"
    "  MEDSETTLE_CARD=/tmp/c.dat medsettle pending\n");

// The accumulated totals as the card holds them, in fen.
struct Totals {
  long long invoice = 0, pooled = 0, civil = 0, special = 0;
  int admissions = 0;
  // Admissions take no part in equality: states that differ only in 2 against 3 admissions compare
  // equal. Run tests the count separately for rows that are not outpatient; another caller that
  // depends on it must do the same.
  bool operator==(const Totals &o) const {
    return invoice == o.invoice && pooled == o.pooled && civil == o.civil && special == o.special;
  }
};

// Rounds instead of truncating, because most decimal amounts have no exact binary form: 0.29 * 100
// comes out just under 29, which a plain cast would make 28 fen, while llround gives 29.
long long Fen(const std::string &yuan) { return std::llround(medsettle::LeadingNumber(yuan) * 100); }

// The sign is printed on its own and both parts come from the absolute value, since -5 / 100 is 0
// in integer division and would lose the minus: -5 gives -0.05 and -1234 gives -12.34.
std::string Yuan(long long fen) {
  return medsettle::Format("%s%lld.%02lld", fen < 0 ? "-" : "", std::llabs(fen) / 100, std::llabs(fen) % 100);
}

std::string Show(const Totals &t) {
  return medsettle::Format("invoice %s  pooled %s  civil %s  special %s  admissions %d",
                           Yuan(t.invoice).c_str(), Yuan(t.pooled).c_str(), Yuan(t.civil).c_str(),
                           Yuan(t.special).c_str(), t.admissions);
}

// The card in the reader, cut and read as the library cuts and reads it.
struct CardView {
  // Stays false when --no-card is given or GetNew fails. The other members then hold no card data,
  // so Run tests this flag before it compares anything with the card.
  bool read = false;
  int rc = 0;
  std::string kh;
  medsettle::CardState state;
  Totals totals;
  // In fen, and kept apart from Totals because the rows of tbl_jzicxx are read without a balance;
  // their verdicts rest on totals and time alone.
  long long balance = 0;
  std::string lastPurchase;  // yyyymmddhhmmss
};

// strnlen stops at the size of the area, so a field that fills its buffer to the last byte without
// a terminating zero is not read past its end.
std::string AreaText(const char *area, size_t size) { return std::string(area, strnlen(area, size)); }

CardView ReadCard(medsettle::Database &db, int com) {
  CardView card;
  // The layout is read from the database, so db must be open before the card can be cut into
  // fields.
  const std::vector<medsettle::CardFieldSpan> layout = medsettle::ReadCardLayout(db);
  char status[medsettle::kStatusArea] = {}, kh[medsettle::kCardNumberArea] = {},
       data[medsettle::kCardDataArea] = {};
  card.rc = GetNew(com, status, kh, data, medsettle::kReaderTimeout);
  // A negative result is not thrown: it leaves read false and keeps rc for the message, and Run
  // goes on to list the rows without comparison.
  if (card.rc < 0) return card;
  card.read = true;
  card.kh = AreaText(kh, sizeof kh);
  const std::vector<std::string> fields = medsettle::CutCardFields(AreaText(data, sizeof data), layout);
  const medsettle::CardState &s = card.state = medsettle::CardStateOf(fields);
  // The braces fill Totals by position, in the order invoice, pooled, civil, special, admissions.
  // Reordering the struct's amounts would swap them here without a compile error.
  card.totals = {s.invoice, s.pooled, s.civil, s.special, static_cast<int>(s.admissions)};
  card.balance = s.balance;
  // The index is checked because the cut may yield fewer fields. Without this one lastPurchase
  // stays empty, which Run takes as no evidence of a payment.
  if (medsettle::kFieldLastTime < fields.size()) card.lastPurchase = fields[medsettle::kFieldLastTime];
  return card;
}

// "2026-12-22 09:00:00" as 20261222090000, to compare with the card's time.
std::string Digits(const std::string &when) {
  std::string d;
  for (char c : when)
    if (c >= '0' && c <= '9') d += c;
  // Pads a short text and cuts a long one to 14 digits, because string comparison follows time
  // only at equal width. A bare 2026-12-22 becomes 20261222000000, the start of that day;
  // fractions of a second are dropped.
  d.resize(14, '0');
  return d;
}

// The person's row in tbl_brxx, with amounts converted to fen so that they compare directly with
// CardView. The found flag tells a missing row from one whose totals are all zero.
struct Person {
  bool found = false;
  std::string kh;
  Totals totals;
  long long balance = 0;
};

// Run searches by bxh to get from an exchange row to its person, and by kh to get from the card to
// its owner. A parameter can stand only for a value, so the column name is pasted into the
// statement and must stay a literal in the code; the value is bound. Without a match found stays
// false; of several rows the first is used.
Person FindPerson(medsettle::Database &db, const char *column, const std::string &value) {
  Person p;
  CRecordsetEx rs(db);
  rs.OpenSql(std::string("select kh, fpje, tcljzfje, gwyljje, tsbzljje, zycs, grzhje from tbl_brxx where ") +
                 column + " = ?",
             {Param::Text(value)});
  if (rs.IsEOF()) return p;
  p.found = true;
  p.kh = medsettle::ColumnText(rs, 0);
  p.totals = {Fen(medsettle::ColumnText(rs, 1)), Fen(medsettle::ColumnText(rs, 2)),
              Fen(medsettle::ColumnText(rs, 3)), Fen(medsettle::ColumnText(rs, 4)),
              medsettle::LeadingInt(medsettle::ColumnText(rs, 5))};
  p.balance = Fen(medsettle::ColumnText(rs, 6));
  return p;
}

// One exchange row with BJ 'N'. The Q columns become before and the Z columns after: the totals
// the exchange started from and those it was to leave on the card. Its id is what an open write
// refers to in xid.
struct Pending {
  std::string id, jzbj, jzh, tybz, scbm;
  Totals before, after;
};

// Copies the rows out completely before returning, so Run can look up the person and visit of each
// one without this recordset still being open.
std::vector<Pending> PendingRows(medsettle::Database &db) {
  std::vector<Pending> rows;
  CRecordsetEx rs(db);
  rs.OpenSql(
      "select ID, JZBJ, JZH, TYBZ, SCBM, QFPLJJE, QTCLJJE, QGWYLJJE, QTSBZLJ, QZYCS, ZFPLJJE, ZTCLJJE, "
      "ZGWYLJJE, ZTSBZLJ, ZZYCS from tbl_jzicxx where BJ = 'N' order by ID");
  for (; !rs.IsEOF(); rs.MoveNext()) {
    auto t = [&](int i) { return medsettle::ColumnText(rs, i); };
    Pending p{t(0), t(1), t(2), t(3), t(4), {}, {}};
    // These columns hold yuan and go through Fen, unlike those of tbl_jzicyt. The numbers follow
    // the select list: 5 to 8 are the amounts before and 9 the admissions, 10 to 14 the same
    // values after. A column inserted in the select shifts them all.
    p.before = {Fen(t(5)), Fen(t(6)), Fen(t(7)), Fen(t(8)), medsettle::LeadingInt(t(9))};
    p.after = {Fen(t(10)), Fen(t(11)), Fen(t(12)), Fen(t(13)), medsettle::LeadingInt(t(14))};
    rows.push_back(p);
  }
  return rows;
}

// The visit row of an exchange: registration and settlement time, card share.
struct VisitFacts {
  bool found = false;
  std::string jzrq1, jzrq2;
  long long kfje = 0;
};

// Asks for tybz '0' even when the exchange is a refund, so the facts are those of the settlement
// and not of its reversal. If there is no such row, found stays false and Run cannot use the
// registration time as evidence.
VisitFacts Visit(medsettle::Database &db, const Pending &x) {
  VisitFacts v;
  CRecordsetEx rs(db);
  rs.OpenSql("select jzrq1, jzrq2, kfje from tbl_jzxx where jzh = ? and jzbj = ? and tybz = '0'",
             {Param::Text(x.jzh), Param::Text(x.jzbj)});
  if (rs.IsEOF()) return v;
  v.found = true;
  v.jzrq1 = medsettle::ColumnText(rs, 0);
  v.jzrq2 = medsettle::ColumnText(rs, 1);
  v.kfje = Fen(medsettle::ColumnText(rs, 2));
  return v;
}

// Which of the settled outpatient visits, none of them reversed, would the
// card's difference from the person's row be the refund of.
std::string RefundOnCardOnly(medsettle::Database &db, const std::string &bxh, const Person &p,
                             const CardView &card) {
  CRecordsetEx rs(db);
  rs.OpenSql(
      "select jzh, kfje, tcje, je5 from tbl_jzxx v where scbm = ? and jzbj = '10' and tybz = '0' and "
      "fysl > 0 and not exists (select 1 from tbl_jzxx r where r.jzh = v.jzh and r.jzbj = '10' and "
      "r.tybz = '1') order by jzh",
      {Param::Text(bxh)});
  for (; !rs.IsEOF(); rs.MoveNext()) {
    // Traced with kfje 20.00, tcje 30.00 and je5 5.00: a person's row with balance 100.00, pooled
    // 500.00 and civil 40.00 matches a card with 120.00, 470.00 and 45.00. Invoice and special may
    // have gone from 1000.00 and 100.00 to 970.00 and 70.00, as the difference is 900.00 both
    // times. A visit with zero kfje is passed over, since its refund would leave the balance
    // unchanged.
    const long long kfje = Fen(medsettle::ColumnText(rs, 1)), tcje = Fen(medsettle::ColumnText(rs, 2)),
                    je5 = Fen(medsettle::ColumnText(rs, 3));
    // The amount taken off invoice and special totals is the caller's, so
    // only their difference is known.
    if (kfje != 0 && card.balance == p.balance + kfje && card.totals.pooled == p.totals.pooled - tcje &&
        card.totals.civil == p.totals.civil + je5 &&
        card.totals.invoice - card.totals.special == p.totals.invoice - p.totals.special)
      return medsettle::ColumnText(rs, 0);
  }
  // Empty means that no single refund explains the difference; Run then names no visit. Where
  // several would fit, the loop has already returned the lowest jzh.
  return std::string();
}

// A card write left open: its intent as the library recorded it.
struct OpenWrite {
  // A zt of 'W' means the database already records the card as written; with 'A' only the card can
  // tell. The xid is the ID of the exchange row this write belongs to, and kh is the number of the
  // card it was begun on.
  std::string id, zt, zd, jzbj, jzh, tybz, scbm, kh, xid, sj;
  medsettle::CardState before, after;
};

std::vector<OpenWrite> OpenWrites(medsettle::Database &db) {
  std::vector<OpenWrite> writes;
  CRecordsetEx rs(db);
  rs.OpenSql(
      "select ID, ZT, ZD, JZBJ, JZH, TYBZ, SCBM, KH, XID, SJ, QYE, QTSBZLJ, QGWYLJJE, QZYCS, QTCLJJE, QFPLJJE, "
      "ZYE, ZTSBZLJ, ZGWYLJJE, ZZYCS, ZTCLJJE, ZFPLJJE from tbl_jzicyt where ZT in ('A', 'W') order by ID");
  for (; !rs.IsEOF(); rs.MoveNext()) {
    auto t = [&](int i) { return medsettle::ColumnText(rs, i); };
    // The amounts in tbl_jzicyt are already whole fen, so there is no factor of 100. Using Fen
    // here would turn 1234 into 123400 and the comparison with the card would fail.
    auto n = [&](int i) { return std::llround(medsettle::LeadingNumber(t(i))); };
    OpenWrite w{t(0), t(1), t(2), t(3), t(4), t(5), t(6), t(7), t(8), t(9), {}, {}};
    // Filled by position, so the select list has to keep the member order of CardState: balance,
    // special, civil, admissions, pooled, invoice. That is not the order of Totals; change columns
    // and braces together.
    w.before = {n(10), n(11), n(12), n(13), n(14), n(15)};
    w.after = {n(16), n(17), n(18), n(19), n(20), n(21)};
    writes.push_back(w);
  }
  return writes;
}

std::string ShowState(const medsettle::CardState &s) {
  return medsettle::Format("balance %s  invoice %s  pooled %s  civil %s  special %s  admissions %lld",
                           Yuan(s.balance).c_str(), Yuan(s.invoice).c_str(), Yuan(s.pooled).c_str(),
                           Yuan(s.civil).c_str(), Yuan(s.special).c_str(), s.admissions);
}

// Returns 1 if something needs the operator, else 0; database errors leave as exceptions, which
// CmdPending turns into 3. With useCard false the card keeps its defaults, so the listing is
// complete and only the comparisons drop out.
int Run(medsettle::Database &db, int com, bool useCard) {
  int attention = 0;
  CardView card;
  if (useCard) {
    card = ReadCard(db, com);
    if (!card.read)
      std::printf("card in the reader: none (GetNew returned %d); rows are listed without comparison\n\n",
                  card.rc);
  }
  // The open card writes first: each decided as the export's retry decides.
  const std::vector<OpenWrite> writes = OpenWrites(db);
  std::printf("%zu card write%s left open\n", writes.size(), writes.size() == 1 ? "" : "s");
  std::vector<std::string> covered;  // exchange rows and refunds an open write answers for
  for (const OpenWrite &w : writes) {
    ++attention;
    const bool refund = w.tybz == "1";
    const char *name = refund ? "mz_ty" : "ic_write";
    // Entered before any verdict, so that the exchange row is pointed back to this write even when
    // no card was read. The word in front of the visit number below keeps refund keys apart from
    // the row IDs in the same list.
    covered.push_back(w.xid);
    if (refund) covered.push_back("refund " + w.jzh);
    std::printf("\nwrite %s: %s of visit %s, person %s, card %s, begun %s%s\n", w.id.c_str(),
                refund ? "refund (Mod)" : "settlement (Purchase)", w.jzh.c_str(), w.scbm.c_str(), w.kh.c_str(),
                w.sj.c_str(), w.zt == "W" ? ", recorded as written" : "");
    std::printf("  card before:  %s\n", ShowState(w.before).c_str());
    std::printf("  card after:   %s\n", ShowState(w.after).c_str());
    // Decided from the database alone, so this verdict also appears with --no-card or an empty
    // reader.
    if (w.zt == "W") {
      std::printf("  => RECORDED: the card was written and the database says so; only the read-back is left: "
                  "read the card (ic_read) and call %s again.\n",
                  name);
      continue;
    }
    if (!card.read) continue;
    const medsettle::CardState &now = card.state;
    std::printf("  card in the reader: %s  (card %s)\n", ShowState(now).c_str(), card.kh.c_str());
    // Witness weighs the recorded card number and both recorded states against the card as it is
    // now; the cases only put its answer into words. There is no default, so a new Verdict value
    // would print nothing until it gets a case here.
    switch (medsettle::Witness(w.kh, w.before, w.after, card.kh, now)) {
      case medsettle::Verdict::Written:
        std::printf("  => WRITTEN: the card has this write, the database does not yet; read the card (ic_read) "
                    "and call %s again: it completes the rows and does not write the card again.\n",
                    name);
        break;
      case medsettle::Verdict::NotWritten:
        std::printf("  => NOT WRITTEN: the card does not have it; read the card (ic_read) and call %s again: "
                    "it writes the card once.\n",
                    name);
        break;
      case medsettle::Verdict::OtherCard:
        std::printf("  => OTHER CARD: the card in the reader is not card %s; put it in and run this again.\n",
                    w.kh.c_str());
        break;
      case medsettle::Verdict::Undecided:
        std::printf("  => UNDECIDED: the card shows neither state: it was used since. %s refuses; check the "
                    "card and the visit by hand with the database administrator.\n",
                    name);
        break;
    }
  }
  std::printf("\n");

  const std::vector<Pending> rows = PendingRows(db);
  std::printf("%zu card-exchange row%s left pending (BJ 'N')\n", rows.size(), rows.size() == 1 ? "" : "s");
  for (const Pending &x : rows) {
    // The open write has already been counted and judged, so its row adds nothing to attention and
    // gets no second verdict that might contradict the first.
    if (std::find(covered.begin(), covered.end(), x.id) != covered.end()) {
      std::printf("\nrow %s: of visit %s: see the open card write above\n", x.id.c_str(), x.jzh.c_str());
      continue;
    }
    ++attention;
    const bool refund = x.tybz == "1";
    const Person person = FindPerson(db, "bxh", x.scbm);
    const VisitFacts visit = Visit(db, x);
    std::printf("\nrow %s: %s %s of visit %s, person %s (card %s)\n", x.id.c_str(),
                x.jzbj == "10" ? "outpatient" : "inpatient", refund ? "refund" : "settlement", x.jzh.c_str(),
                x.scbm.c_str(), person.found ? person.kh.c_str() : "?");
    std::printf("  totals before (Q):   %s\n", Show(x.before).c_str());
    std::printf("  to be written (Z):   %s\n", Show(x.after).c_str());
    if (visit.found)
      std::printf("  visit: registered %s, card share %s\n", visit.jzrq1.c_str(), Yuan(visit.kfje).c_str());
    if (!card.read) continue;
    std::printf("  card in the reader:  %s  balance %s  last purchase %s  (card %s)\n", Show(card.totals).c_str(),
                Yuan(card.balance).c_str(), card.lastPurchase.c_str(), card.kh.c_str());
    const char *verdict;
    // Without a person's row there is no card number to compare with, so that case lands here too.
    // The test comes first because the totals of somebody else's card could match by chance.
    if (!person.found || card.kh != person.kh) {
      verdict = "OTHER CARD: the card in the reader is not this person's; put in the person's card";
    } else if (refund) {
      // A refund's row is stored only after the card took the credit.
      verdict = card.totals == x.after
                    ? "WRITTEN: the card already shows these totals: the card was credited, the row was not "
                      "closed. Do not refund this visit again."
                    : "WRITTEN: the refund was stored only after the card was credited, but the card no "
                      "longer shows its totals (used since?). Do not refund this visit again.";
    } else {
      // An outpatient settlement changes no total (Z = Q); then the card's
      // time of the last purchase, written by the payment, tells.
      const bool paidSince = !card.lastPurchase.empty() && visit.found && card.lastPurchase >= Digits(visit.jzrq1);
      // Outpatient example with Q = Z and registration at 2026-12-22 09:00:00: if the card shows
      // those totals and a last purchase of 20261222091500, paidSince holds and the row is
      // WRITTEN; with 20261221160000 it is NOT WRITTEN. For other kinds the admissions must agree
      // as well, because the equality of Totals ignores them.
      const bool showsZ = card.totals == x.after && (x.jzbj == "10" || card.totals.admissions == x.after.admissions);
      const bool showsQ = card.totals == x.before;
      // Tells whether the totals alone can separate before from after. An inpatient row that only
      // raises admissions from 2 to 3 counts as distinct, although its Totals compare equal.
      const bool distinct = !(x.after == x.before) || (x.jzbj != "10" && x.after.admissions != x.before.admissions);
      // Must be tested before showsQ: when only admissions change from 2 to 3, a card showing 3
      // satisfies both, and the other order could advise a second write.
      if (showsZ && (distinct || paidSince))
        verdict = "WRITTEN: the card already shows these totals: the card was written, the row was not "
                  "closed. Do not call ic_write again for this visit.";
      else if (showsQ && !paidSince)
        verdict = "NOT WRITTEN: the card does not show them: read the card and call ic_write again.";
      else
        verdict = "UNDECIDED: the card shows neither the totals before nor those to be written; check by hand.";
    }
    std::printf("  => %s\n", verdict);
  }
  // Starts from the card instead of the rows, because a refund credited to the card may have left
  // nothing pending in the database. The owner is found by the card number, so this may be a
  // different person from those listed above.
  if (card.read) {
    const Person person = FindPerson(db, "kh", card.kh);
    // The balance is tested on its own since Totals does not contain it. A difference in
    // admissions alone goes unreported here.
    if (person.found && (!(person.totals == card.totals) || person.balance != card.balance)) {
      CRecordsetEx rs(db);
      rs.OpenSql("select bxh from tbl_brxx where kh = ?", {Param::Text(card.kh)});
      const std::string bxh = rs.IsEOF() ? std::string() : medsettle::ColumnText(rs, 0);
      rs.Close();
      const std::string jzh = RefundOnCardOnly(db, bxh, person, card);
      std::printf("\ncard %s differs from the person's row: card %s  balance %s; row %s  balance %s\n",
                  card.kh.c_str(), Show(card.totals).c_str(), Yuan(card.balance).c_str(),
                  Show(person.totals).c_str(), Yuan(person.balance).c_str());
      // A refund that an open write already answers for is not reported again. An empty jzh makes
      // a key that names no visit, which the next condition rules out.
      const bool answered = std::find(covered.begin(), covered.end(), "refund " + jzh) != covered.end();
      if (!jzh.empty() && !answered) {
        std::printf("  => REFUND ON CARD ONLY: the card shows the refund of visit %s, which the database "
                    "does not have. Do not call mz_ty again for this visit.\n",
                    jzh.c_str());
        // Counted even when the lists above are empty, so this finding alone is enough for exit
        // status 1.
        ++attention;
      } else if (rows.empty() && writes.empty()) {
        // Given only when no row or write is listed, since either could account for the
        // difference. It is advice and leaves attention alone, so the exit status can still be 0.
        std::printf("  => the card was changed since the database last read it; read it (ic_read) "
                    "before the next settlement.\n");
      }
    }
  }
  // The count is reduced to 0 or 1, because 2 and 3 as exit statuses already mean bad usage and a
  // database error.
  return attention > 0 ? 1 : 0;
}

}  // namespace

// Arguments are checked and help is printed before settings are read or a database is opened, so
// --help works outside the counter's directory. Bad usage and a missing data source return 2,
// exceptions 3; otherwise Run's result is the exit status.
int CmdPending(int argc, char **argv) {
  Options o;
  if (!o.Parse(argc, argv,
               {{"--dsn", true},
                {"--uid", true},
                {"--ini", true},
                {"--pwd", true},
                {"--com", true},
                {"--no-card", false}}) ||
      !o.Positional().empty()) {
    // Two cases share this message: if o.error() is empty, the options themselves parsed and the
    // first positional argument is what gets named, as this command takes none.
    std::fprintf(stderr, "medsettle pending: %s; see 'medsettle pending --help'\n",
                 o.error().empty() ? ("unexpected argument '" + o.Positional()[0] + "'").c_str()
                                   : o.error().c_str());
    return 2;
  }
  if (o.help()) {
    std::fputs(kUsage.c_str(), stdout);
    return 0;
  }
  const CounterSettings settings = ReadCounterSettings(o);
  // A port given with --com takes precedence over the one in the settings.
  const int32_t com = o.Has("--com") ? medsettle::ProfileInt(o.Get("--com", "")) : settings.com;
  if (settings.dsn.empty()) {
    std::fprintf(stderr,
                 "medsettle pending: no data source: give --dsn or run in the counter's directory "
                 "(hospital.ini); see 'medsettle pending --help'\n");
    return 2;
  }
  try {
    medsettle::Database db;
    OpenDatabase(db, settings.dsn, settings.uid, o);
    return Run(db, com, !o.Has("--no-card"));
  } catch (const medsettle::DbError &e) {
    // The database's message goes through ToTerminal before it is printed, while the handler below
    // prints what() unchanged. Both end in status 3.
    std::fprintf(stderr, "medsettle pending: %s\n", ToTerminal(e.message()).c_str());
    return 3;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "medsettle pending: %s\n", e.what());
    return 3;
  }
}

}  // namespace cli
