/*
 * Stores what a card write is about to do in tbl_jzicyt, finds the entry again after an
 * interruption and judges it against the card in the reader. An intent goes in with the card's
 * states before and after, is found by its four-part key while ZT is 'A' or 'W', and leaves that
 * set through an update on the same key. Columns and parameters are matched by position, so each
 * column list and the code that reads or binds it must change together.
 */
#include "card_intent.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "card/card_decode.h"
#include "card/card_layout.h"
#include "card/card_read.h"
#include "card/reader_binding.h"
#include "frame/context.h"
#include "frame/messages.h"
#include "frame/recordset.h"
#include "frame/text.h"

namespace medsettle {
namespace {

// The text is already in fen, so nothing is scaled. Rounding gives whole numbers, which the exact
// comparison of states in Witness relies on.
long long Fen(const std::string &text) { return std::llround(LeadingNumber(text)); }

// OpenIntentOf reads by these positions: 0 to 10 are the intent's own columns, 11 to 16 the state
// before, 17 to 22 the state after and 23 to 26 the person's totals.
constexpr char kIntentColumns[] =
    "ID, ZT, ZD, JZBJ, JZH, TYBZ, SCBM, KH, XID, SRWB, JE, QYE, QTSBZLJ, QGWYLJJE, QZYCS, QTCLJJE, QFPLJJE, "
    "ZYE, ZTSBZLJ, ZGWYLJJE, ZZYCS, ZTCLJJE, ZFPLJJE, FPJE, TCLJZFJE, GWYLJJE, TSBZLJJE";

// The six columns from first on must stand in the order of CardState's members, because the result
// is filled by position.
CardState StateAt(CRecordsetEx &rs, int first) {
  auto v = [&](int i) { return Fen(ColumnText(rs, first + i)); };
  return {v(0), v(1), v(2), v(3), v(4), v(5)};
}

// Binds the members in the order StateAt reads them. A double holds whole fen exactly up to 2 to
// the 53rd.
Params StateParams(const CardState &s) {
  return {Param::Double(static_cast<double>(s.balance)), Param::Double(static_cast<double>(s.special)),
          Param::Double(static_cast<double>(s.civil)), Param::Double(static_cast<double>(s.admissions)),
          Param::Double(static_cast<double>(s.pooled)), Param::Double(static_cast<double>(s.invoice))};
}

std::string Now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

long long FenOf(double yuan) { return std::strtoll(Format("%.0f", yuan * 100).c_str(), nullptr, 10); }

// The layout comes first, so a database error is thrown before the reader is called. On a negative
// rc the card number stays empty and the state all zero, so callers must test rc before using
// either.
CardInReader ReadCardInReader(const std::function<std::vector<CardFieldSpan>()> &readLayout) {
  CardInReader card;
  const std::vector<CardFieldSpan> layout = readLayout ? readLayout() : ReadCardLayout(Context().database);
  const GetNewResult got = ReaderGetNew();
  card.rc = got.rc;
  if (got.rc < 0) return card;
  card.kh = got.cardNumber;
  card.state = CardStateOf(CutCardFields(got.cardData, layout));
  return card;
}

Query OpenIntentQuery(const std::string &bxh, const std::string &jzh, const std::string &jzbj,
                      const std::string &tybz) {
  return {std::string("select ") + kIntentColumns +
              " from tbl_jzicyt where SCBM = ? and JZH = ? and JZBJ = ? and TYBZ = ? and ZT in ('A', 'W') "
              "order by ID desc",
          {Param::Text(bxh), Param::Text(jzh), Param::Text(jzbj), Param::Text(tybz)}};
}

std::optional<CardIntent> FindOpenIntent(Database &db, const std::string &bxh, const std::string &jzh,
                                         const std::string &jzbj, const std::string &tybz) {
  CRecordsetEx rs(db);
  const Query q = OpenIntentQuery(bxh, jzh, jzbj, tybz);
  rs.OpenSql(q.sql, q.values);
  return OpenIntentOf(rs);
}

// Reads the current row without moving the recordset; no row gives an empty result. Each call of
// t() takes the next column, so the order of these assignments is the column order.
std::optional<CardIntent> OpenIntentOf(CRecordsetEx &rs) {
  if (rs.IsEOF()) return std::nullopt;
  CardIntent x;
  int c = 0;
  auto t = [&] { return ColumnText(rs, c++); };
  x.id = LeadingInt(t());
  x.zt = t();
  x.zd = t();
  x.jzbj = t();
  x.jzh = t();
  x.tybz = t();
  x.scbm = t();
  x.kh = t();
  x.xid = LeadingInt(t());
  x.text = t();
  x.amount = t();
  // Here c is 11. StateAt does not advance it, so the two states are read at 11 and 17, and adding
  // 12 brings c to 23, the column FPJE.
  x.before = StateAt(rs, c);
  x.after = StateAt(rs, c + 6);
  c += 12;
  x.fpje = t();
  x.tcljzfje = t();
  x.gwyljje = t();
  x.tsbzljje = t();
  return x;
}

// Binds 27 values: 11 single ones, two states of six and four totals. The order differs from
// kIntentColumns: ZD comes after the time, and ID is not supplied.
void InsertIntent(Database &db, const CardIntent &x) {
  Params p = {Param::Text(x.zt),   Param::Text(x.jzbj),   Param::Text(x.jzh),  Param::Text(x.tybz),
              Param::Text(x.scbm), Param::Text(x.kh),     Param::Int(x.xid),   Param::Text(x.text),
              Param::Text(x.amount), Param::Text(Now()), Param::Text(x.zd)};
  for (const Param &v : StateParams(x.before)) p.push_back(v);
  for (const Param &v : StateParams(x.after)) p.push_back(v);
  for (const std::string *v : {&x.fpje, &x.tcljzfje, &x.gwyljje, &x.tsbzljje})
    p.push_back(Param::Double(LeadingNumber(*v)));
  ExecuteStatement(db,
                   "insert into tbl_jzicyt (ZT, JZBJ, JZH, TYBZ, SCBM, KH, XID, SRWB, JE, SJ, ZD, QYE, QTSBZLJ, "
                   "QGWYLJJE, QZYCS, QTCLJJE, QFPLJJE, ZYE, ZTSBZLJ, ZGWYLJJE, ZZYCS, ZTCLJJE, ZFPLJJE, FPJE, "
                   "TCLJZFJE, GWYLJJE, TSBZLJJE) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                   "?, ?, ?, ?, ?, ?, ?)",
                   p);
}

// The condition on ZT leaves resolved rows alone, so repeating a change to a final state does no
// harm. Should several open rows share the key, all of them change. The optional XID must be bound
// between ZT and the key, as its placeholder stands there.
Query IntentStateChange(const CardIntent &x, const char *zt, int32_t xid) {
  Params p = {Param::Text(zt)};
  if (xid > 0) p.push_back(Param::Int(xid));
  // Not by desk: a retry at another counter resolves the intent as well.
  for (const std::string *v : {&x.scbm, &x.jzh, &x.jzbj, &x.tybz}) p.push_back(Param::Text(*v));
  return {std::string("update tbl_jzicyt set ZT = ?") + (xid > 0 ? ", XID = ?" : "") +
              " where SCBM = ? and JZH = ? and JZBJ = ? and TYBZ = ? and ZT in ('A', 'W')",
          p};
}

void SetIntentState(Database &db, const CardIntent &x, const char *zt, int32_t xid) {
  const Query q = IntentStateChange(x, zt, xid);
  ExecuteStatement(db, q.sql, q.values);
}

// Expects a successful read: after a failed one the empty card number would be taken for another
// card.
Verdict Witness(const CardIntent &x, const CardInReader &card) {
  return Witness(x.kh, x.before, x.after, card.kh, card.state);
}

// The same host and working directory give the same 16 hex digits. Starting from another directory
// gives another desk, whose reports leave out the earlier one's intents. If the directory cannot
// be read, the host alone is hashed.
std::string DeskId() {
  // One byte is held back so that a truncated host name still ends in a zero.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string where = host;
  char dir[PATH_MAX];
  if (getcwd(dir, sizeof dir)) where += std::string(":") + dir;
  // FNV-1a: the place stays out of the database (a path need not be CP936).
  unsigned long long h = 1469598103934665603ULL;
  // Unsigned bytes keep values above 127 from being sign-extended, and the product wraps at 64
  // bits as the hash expects. A change here would cut desks off from the ZD values already stored.
  for (unsigned char c : where) h = (h ^ c) * 1099511628211ULL;
  return Format("%016llX", h);
}

// Shows the oldest intent first and changes none of them. A database error midway ends the list
// after the messages already shown.
void ReportOpenIntents() {
  try {
    CRecordsetEx rs(Context().database);
    rs.OpenSql("select JZH, SCBM, TYBZ from tbl_jzicyt where ZD = ? and ZT in ('A', 'W') order by ID",
               {Param::Text(DeskId())});
    for (; !rs.IsEOF(); rs.MoveNext()) {
      const bool refund = ColumnText(rs, 2) == "1";
      ShowStoredMessage(FormatRuntime(
          refund ? MEDSETTLE_CP936("上次退药写卡未完成!jzh=%s,bxh=%s:请读该人员的卡后再次调用mz_ty(不会重复退款),"
                                   "或运行medsettle pending查看")
                 : MEDSETTLE_CP936("上次写卡未完成!jzh=%s,bxh=%s:请读该人员的卡后再次调用ic_write(不会重复扣款),"
                                   "或运行medsettle pending查看"),
          ColumnText(rs, 0).c_str(), ColumnText(rs, 1).c_str()));
    }
  } catch (const DbError &) {
    // A database without the table refuses every card write itself.
  }
}

}  // namespace medsettle
