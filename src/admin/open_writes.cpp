#include "open_writes.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>

#include "card/card_fields.h"
#include "card/card_layout.h"
#include "comm.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "frame/connection.h"
#include "writeback/intent_table.h"
#include "writeback/journal.h"
#include "writeback/open_rows.h"

namespace medsettle::admin {
namespace {

std::string AreaText(const char *area, size_t size) { return std::string(area, strnlen(area, size)); }

// The card in the reader, cut and read as the library cuts and reads it.
std::optional<CardReading> ReadCard(Database &db, int32_t com, int32_t &rc) {
  const std::vector<CardFieldSpan> layout = ReadCardLayout(db);
  char status[kStatusArea] = {}, kh[kCardNumberArea] = {}, data[kCardDataArea] = {};
  rc = GetNew(com, status, kh, data, kReaderTimeout);
  if (rc < 0) return std::nullopt;
  return CardReading{AreaText(kh, sizeof kh), CardStateOf(CutCardFields(AreaText(data, sizeof data), layout))};
}

}  // namespace

int OpenWrites::Attention() const {
  int n = 0;
  for (const OpenWrite &w : writes) n += w.decision.next != Next::Finished;
  for (const PendingExchange &p : pending) n += !p.answered && !p.superseded;
  return n;
}

std::string CounterDirectory(const std::string &iniPath) {
  if (iniPath.empty()) return CurrentDirectory();
  const std::string dir = iniPath.find('/') == std::string::npos ? std::string(".") : iniPath.substr(0, iniPath.rfind('/'));
  char real[PATH_MAX];
  return realpath(dir.c_str(), real) ? std::string(real) : CurrentDirectory();
}

OpenWrites FindOpenWrites(Database &db, const std::string &counterDir, std::optional<int32_t> com) {
  OpenWrites found;
  if (com) found.card = ReadCard(db, *com, found.readerStatus);
  const Journal journal(Journal::PathFor(counterDir));
  found.journalPath = journal.path();
  std::vector<CardIntent> writes;
  std::string problem;
  if (!journal.ReadOpen(writes, problem)) throw JournalUnreadable(problem);
  found.central = HasCentralRecord(db);
  if (found.central) {
    for (const CardIntent &c : CentralOpenIntents(db)) {
      bool known = false;
      for (const CardIntent &x : writes) known = known || x.SameVisit(c);
      if (!known) writes.push_back(c);
    }
  }
  // The exchange rows an open write answers for: a settlement's by its id,
  // a refund's (inserted with its reversal) by its visit.
  std::vector<int32_t> covered;
  std::vector<std::string> refunds;
  for (const CardIntent &w : writes) {
    if (w.call == CardCall::Mod)
      refunds.push_back(w.jzbj + "/" + w.jzh + "/" + w.bxh);
    else
      covered.push_back(w.xid);
    found.writes.push_back({w, Decide(w, RowsOf(db, w), found.card ? &*found.card : nullptr)});
  }

  // The rows, and beside each whether it is superseded.
  static constexpr ExchangeColumn kPendingColumns[] = {
      ExchangeColumn::id,      ExchangeColumn::jzbj,     ExchangeColumn::jzh,     ExchangeColumn::tybz,
      ExchangeColumn::scbm,    ExchangeColumn::zfpljje,  ExchangeColumn::ztcljje, ExchangeColumn::zgwyljje,
      ExchangeColumn::ztsbzlj, ExchangeColumn::zzycs,    ExchangeColumn::other};
  CRecordsetEx rs(db);
  rs.OpenSql(std::string("select x.ID, x.JZBJ, x.JZH, x.TYBZ, x.SCBM, x.ZFPLJJE, x.ZTCLJJE, x.ZGWYLJJE, x.ZTSBZLJ, "
                         "x.ZZYCS, ") +
             kNewerExchangeRows + " from tbl_jzicxx x where x.BJ = 'N' order by x.ID");
  for (; !rs.IsEOF(); rs.MoveNext()) {
    PendingExchange p{DecodeExchange(rs, kPendingColumns)};
    p.superseded = LeadingInt(ColumnText(rs, 10)) > 0;
    p.answered = p.tybz == "1"
                     ? std::find(refunds.begin(), refunds.end(), p.jzbj + "/" + p.jzh + "/" + p.scbm) != refunds.end()
                     : std::find(covered.begin(), covered.end(), p.id) != covered.end();
    found.pending.push_back(std::move(p));
  }
  return found;
}

std::string CloseAsNotWritten(Database &db, const std::string &counterDir, int32_t com, uint64_t seq) {
  const OpenWrites found = FindOpenWrites(db, counterDir, com);
  if (!found.card)
    return Format("no card in the reader (GetNew returned %d): put the person's card in and run this again",
                  found.readerStatus);
  const OpenWrite *w = nullptr;
  for (const OpenWrite &o : found.writes)
    if (seq != 0 && o.intent.seq == seq) w = &o;
  if (!w)
    return Format("no open card write %llu in this counter's journal (medsettle pending lists them): nothing changed",
                  static_cast<unsigned long long>(seq));
  if (w->decision.next != Next::Refuse || w->decision.verdict != Verdict::Undecided)
    return Format("card write %llu is not undecided (the card %s): the export decides it itself; nothing changed",
                  static_cast<unsigned long long>(seq),
                  w->decision.verdict == Verdict::OtherCard ? "in the reader is another one"
                                                            : "or the rows tell what it is");
  CardIntent x = w->intent;
  x.state = WriteState::NotWritten;
  // Central first: if the journal's line is lost after it, the write is
  // still open here and this is run again; the other way round the central
  // record would keep it open with no line left here to close it from.
  if (found.central) {
    const Query q = CentralStateChange(x, WriteState::NotWritten);
    ExecuteAndCommit(db, {q});
  }
  std::string problem;
  Journal journal = Journal::OfCounter(counterDir);
  if (!journal.Record(x, true, problem))
    return found.central ? problem + " (the central record already says not written: run this again once the "
                                     "journal can be written)"
                         : problem;
  return std::string();
}

}  // namespace medsettle::admin
