// Which rows make a day:
// - a settlement (tybz '0') is the day's when the card write-back stamped it
//   that day (jzrq2, the time the hospital system settled it and the card
//   got);
// - a refund (tybz '1') copies its settlement's jzrq2, so its own day is
//   that of its card write where the insurer keeps the central record
//   (tbl_jzicyt, written or done, TYBZ '1'); a reversal without one (no
//   central record, or rows from before it) falls on its settlement's day,
//   and says so;
// - a card write left open is one of the central record, else of this
//   counter's journal (writeback/journal.h), as the library's retry finds it;
// - pending exchanges are as they stand now, of visits registered by the
//   end of the day; registered-only visits are those of the day itself.
// Every bound is a parameter; texts compare as yyyy-mm-dd[ hh:mm:ss] do.
#include "day_report.h"
#include "open_writes.h"

#include <cstdlib>
#include <ctime>
#include <iterator>

#include "frame/datetime.h"
#include "frame/exchange_row.h"
#include "frame/recordset.h"
#include "frame/row_inputs.h"
#include "frame/text.h"
#include "frame/visit_row.h"
#include "frame/connection.h"
#include "writeback/intent_table.h"
#include "writeback/journal.h"
#include "writeback/open_rows.h"
#include "writeback/witness.h"

namespace medsettle::admin {
namespace {

using medsettle::ColumnText;
using medsettle::CRecordsetEx;
using medsettle::LeadingInt;
using medsettle::Param;

using medsettle::DecodeVisit;
using medsettle::ExchangeColumn;
using medsettle::VisitColumn;

// The amount columns of tbl_jzxx in this order.
constexpr char kAmounts[] = "zfje, xjje, kfje, tcje, jzje, gwybz, dbjz";

// The columns of each query's result (frame/visit_row.h,
// frame/exchange_row.h); `other` the report's own.
// A settlement's: its kind, then kAmountColumns.
constexpr VisitColumn kSettlementColumns[] = {VisitColumn::jzbj};
// A refund's: its visit, the time of its card write, its amounts; read in
// the result's order, as every driver allows.
constexpr VisitColumn kRefundColumns[] = {VisitColumn::jzbj, VisitColumn::jzh, VisitColumn::scbm,
                                          VisitColumn::jzrq2};
constexpr VisitColumn kAmountColumns[] = {VisitColumn::zfje, VisitColumn::xjje,  VisitColumn::kfje,
                                          VisitColumn::tcje, VisitColumn::jzje,  VisitColumn::gwybz,
                                          VisitColumn::dbjz};
constexpr ExchangeColumn kPendingColumns[] = {ExchangeColumn::id,   ExchangeColumn::jzbj, ExchangeColumn::jzh,
                                              ExchangeColumn::tybz, ExchangeColumn::scbm};
// After kPendingColumns: the visit's (none where it has no row).
constexpr VisitColumn kPendingVisitColumns[] = {VisitColumn::jzrq1, VisitColumn::kfje};
constexpr VisitColumn kUnsettledColumns[] = {VisitColumn::jzbj, VisitColumn::jzh, VisitColumn::scbm,
                                             VisitColumn::jzrq1};

// Whether a journal's card write is the one of a pending line's visit.
bool WriteOf(const medsettle::CardIntent &x, const PendingLine &p) {
  return x.jzbj == p.jzbj && x.jzh == p.jzh && x.tybz() == p.tybz && x.bxh == p.scbm;
}

VisitMoney MoneyOf(const medsettle::VisitRow &v) {
  VisitMoney m;
  m.selfPay = v.zfje;
  m.cash = v.xjje;
  m.card = v.kfje;
  m.pooled = v.tcje;
  m.account = v.jzje;
  m.subsidy = v.gwybz;
  m.relief = v.dbjz;
  m.total = m.cash + m.card + m.pooled + m.account + m.relief + m.subsidy;
  return m;
}

// The open card writes (ZT 'A' begun, 'W' written and not read back) of a
// visit, matched by the key the library finds them by.
constexpr char kOpenWriteOf[] =
    "select count(*) from tbl_jzicyt i where i.ZT in ('A', 'W') and i.JZBJ = x.JZBJ and i.JZH = x.JZH "
    "and i.TYBZ = x.TYBZ and i.SCBM = x.SCBM";

}  // namespace

void VisitMoney::Add(const VisitMoney &o) {
  total += o.total;
  selfPay += o.selfPay;
  card += o.card;
  cash += o.cash;
  pooled += o.pooled;
  account += o.account;
  relief += o.relief;
  subsidy += o.subsidy;
}

DaySum DayReport::All() const {
  DaySum all;
  for (const auto &[key, sum] : sums) {
    all.count += sum.count;
    all.money.Add(sum.money);
  }
  return all;
}

int64_t DayReport::Open() const {
  int64_t open = 0;
  for (const PendingLine &p : pending) open += p.state != PendingLine::State::Superseded;
  return open;
}

bool ParseDay(const std::string &text, std::string *next) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  std::tm day{};
  day.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  day.tm_mon = std::stoi(text.substr(5, 2)) - 1;
  day.tm_mday = std::stoi(text.substr(8, 2));
  day.tm_hour = 12;
  const std::tm asked = day;
  constexpr std::time_t kNotATime = static_cast<std::time_t>(-1);  // timegm's failure
  const std::time_t t = timegm(&day);
  // timegm normalises 2026-02-30 to March: not a date.
  if (t == kNotATime || day.tm_year != asked.tm_year || day.tm_mon != asked.tm_mon || day.tm_mday != asked.tm_mday ||
      day.tm_year < 1)
    return false;
  std::time_t after = t + 24 * 60 * 60;
  std::tm following{};
  gmtime_r(&after, &following);
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &following);
  *next = out;
  return true;
}

std::string Today() { return LocalTimeText().substr(0, 10); }  // its yyyy-mm-dd

std::string Yuan(long long fen) {
  return medsettle::Format("%s%lld.%02lld", fen < 0 ? "-" : "", std::llabs(fen) / 100, std::llabs(fen) % 100);
}

const char *KindName(const std::string &jzbj) {
  if (jzbj == "10") return "outpatient";
  if (jzbj == "20") return "inpatient";
  return "other";
}

const char *StateName(PendingLine::State state) {
  switch (state) {
    case PendingLine::State::NotWritten: return "not written";
    case PendingLine::State::WriteOpen: return "card write open";
    case PendingLine::State::Superseded: return "superseded";
  }
  return "";
}

DayReport BuildDayReport(medsettle::Database &db, const std::string &day) {
  const bool central = medsettle::HasCentralRecord(db);
  // Without the central record the open writes are this counter's own.
  std::vector<medsettle::CardIntent> journal;
  if (!central) {
    std::string problem;
    medsettle::Journal(medsettle::Journal::PathFor(medsettle::CurrentDirectory())).ReadOpen(journal, problem);
    // Open as the retry would find it: one whose rows are complete is not.
    std::vector<medsettle::CardIntent> open;
    for (const medsettle::CardIntent &x : journal)
      if (medsettle::Decide(x, medsettle::RowsOf(db, x), nullptr).next != medsettle::Next::Finished)
        open.push_back(x);
    journal.swap(open);
  }
  DayReport r;
  r.day = day;
  std::string next;
  ParseDay(day, &next);
  for (const char *kind : {"10", "20"})
    for (const char *tybz : {"0", "1"}) r.sums[{kind, tybz}];

  {
    CRecordsetEx rs(db);
    rs.OpenSql(std::string("select jzbj, ") + kAmounts +
                   " from tbl_jzxx where tybz = '0' and jzrq2 >= ? and jzrq2 < ? and jzrq2 <> ?",
               {Param::Text(day), Param::Text(next), Param::Text(medsettle::kUnsettledTime)});
    for (; !rs.IsEOF(); rs.MoveNext()) {
      const std::string jzbj = DecodeVisit(rs, kSettlementColumns).jzbj;
      DaySum &sum = r.sums[{jzbj, "0"}];
      ++sum.count;
      sum.money.Add(MoneyOf(DecodeVisit(rs, kAmountColumns, 1)));
    }
  }
  {
    const std::string refundOf =
        "from tbl_jzicyt i where i.TYBZ = '1' and i.ZT in ('W', 'Y') and i.JZBJ = v.jzbj and i.JZH = v.jzh "
        "and i.SCBM = v.scbm";
    CRecordsetEx rs(db);
    if (central)
      rs.OpenSql(std::string("select v.jzbj, v.jzh, v.scbm, v.jzrq2, (select max(i.SJ) ") + refundOf + "), " +
                     kAmounts + " from tbl_jzxx v where v.tybz = '1' and (exists (select 1 " + refundOf +
                     " and i.SJ >= ? and i.SJ < ?) or (not exists (select 1 " + refundOf +
                     ") and v.jzrq2 >= ? and v.jzrq2 < ?)) order by v.jzbj, v.jzh",
                 {Param::Text(day), Param::Text(next), Param::Text(day), Param::Text(next)});
    else
      rs.OpenSql(std::string("select v.jzbj, v.jzh, v.scbm, v.jzrq2, '', ") + kAmounts +
                     " from tbl_jzxx v where v.tybz = '1' and v.jzrq2 >= ? and v.jzrq2 < ? order by v.jzbj, v.jzh",
                 {Param::Text(day), Param::Text(next)});
    for (; !rs.IsEOF(); rs.MoveNext()) {
      const medsettle::VisitRow v = DecodeVisit(rs, kRefundColumns);
      RefundLine line;
      line.jzbj = v.jzbj;
      line.jzh = v.jzh;
      line.scbm = v.scbm;
      line.settled = v.jzrq2;
      line.refunded = ColumnText(rs, 4);
      line.byCardWrite = !line.refunded.empty();
      if (!line.byCardWrite) line.refunded = line.settled;
      line.money = MoneyOf(DecodeVisit(rs, kAmountColumns, 5));
      DaySum &sum = r.sums[{line.jzbj, "1"}];
      ++sum.count;
      sum.money.Add(line.money);
      r.refunds.push_back(line);
    }
  }
  {
    CRecordsetEx rs(db);
    rs.OpenSql(
        std::string("select x.ID, x.JZBJ, x.JZH, x.TYBZ, x.SCBM, v.jzrq1, v.kfje, ") + kNewerExchangeRows + ", (" +
            (central ? kOpenWriteOf : "select 0") +
            ") from tbl_jzicxx x left join tbl_jzxx v on v.jzbj = x.JZBJ and v.jzh = x.JZH and v.tybz = x.TYBZ "
            "where x.BJ = 'N' and (v.jzrq1 is null or v.jzrq1 < ?) order by x.ID",
        {Param::Text(next)});
    for (; !rs.IsEOF(); rs.MoveNext()) {
      const medsettle::ExchangeRow x = medsettle::DecodeExchange(rs, kPendingColumns);
      const medsettle::VisitRow v = DecodeVisit(rs, kPendingVisitColumns, static_cast<int>(std::size(kPendingColumns)));
      PendingLine p;
      p.id = std::to_string(x.id);
      p.jzbj = x.jzbj;
      p.jzh = x.jzh;
      p.tybz = x.tybz;
      p.scbm = x.scbm;
      p.registered = v.jzrq1;
      p.card = v.kfjeText.empty() ? "" : Yuan(v.kfje);
      const bool superseded = LeadingInt(ColumnText(rs, 7)) > 0;
      bool open = LeadingInt(ColumnText(rs, 8)) > 0;
      for (const medsettle::CardIntent &x : journal)
        open = open || WriteOf(x, p);
      if (superseded)
        p.state = PendingLine::State::Superseded;
      else if (open)
        p.state = PendingLine::State::WriteOpen;
      r.pending.push_back(p);
    }
  }
  {
    // A card write begun before its exchange row was stored (a refund
    // stopped before its rows were staged): nothing above shows it.
    for (const medsettle::CardIntent &x : journal) {
      if (x.call != medsettle::CardCall::Mod || !(x.when < next)) continue;
      bool shown = false;
      for (const PendingLine &p : r.pending)
        shown = shown || WriteOf(x, p);
      if (shown) continue;
      PendingLine p;
      p.intent = std::to_string(x.seq);
      p.jzbj = x.jzbj;
      p.jzh = x.jzh;
      p.tybz = x.tybz();
      p.scbm = x.bxh;
      p.begun = x.when;
      p.state = PendingLine::State::WriteOpen;
      r.pending.push_back(p);
    }
    if (central) {
      CRecordsetEx rs(db);
      rs.OpenSql(
          "select i.ID, i.JZBJ, i.JZH, i.TYBZ, i.SCBM, i.SJ from tbl_jzicyt i where i.ZT in ('A', 'W') "
          "and i.SJ < ? and not exists (select 1 from tbl_jzicxx x where x.BJ = 'N' and x.JZBJ = i.JZBJ and "
          "x.JZH = i.JZH and x.TYBZ = i.TYBZ and x.SCBM = i.SCBM) order by i.ID",
          {Param::Text(next)});
      for (; !rs.IsEOF(); rs.MoveNext()) {
        PendingLine p;
        p.intent = ColumnText(rs, 0);
        p.jzbj = ColumnText(rs, 1);
        p.jzh = ColumnText(rs, 2);
        p.tybz = ColumnText(rs, 3);
        p.scbm = ColumnText(rs, 4);
        p.begun = ColumnText(rs, 5);
        p.state = PendingLine::State::WriteOpen;
        r.pending.push_back(p);
      }
    }
  }
  {
    CRecordsetEx rs(db);
    rs.OpenSql(
        "select v.jzbj, v.jzh, v.scbm, v.jzrq1 from tbl_jzxx v where v.tybz = '0' and v.jzrq1 >= ? and "
        "v.jzrq1 < ? and v.jzrq2 = ? and not exists (select 1 from tbl_jzicxx x where x.BJ = 'N' and "
        "x.JZBJ = v.jzbj and x.JZH = v.jzh and x.TYBZ = '0' and x.SCBM = v.scbm) order by v.jzrq1, v.jzh",
        {Param::Text(day), Param::Text(next), Param::Text(medsettle::kUnsettledTime)});
    for (; !rs.IsEOF(); rs.MoveNext()) {
      const medsettle::VisitRow v = DecodeVisit(rs, kUnsettledColumns);
      r.unsettled.push_back({v.jzbj, v.jzh, v.scbm, v.jzrq1});
    }
  }
  return r;
}

}  // namespace medsettle::admin
