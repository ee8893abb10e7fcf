/*
 * Detects a lost database connection, opens it again and tells the operator what was lost.
 * ReviveLink comes first in an export: it resets the shared LinkState and returns a mark of the
 * counters, which ReconnectForRerun later compares to decide whether the work may run again. The
 * recovery functions share Reconnect, which makes one round of attempts per LinkState and
 * afterwards repeats its result. Pending work is recorded in the Database, while visits already
 * reported lost gather in the context's lostVisits across exports.
 */
#include "link.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

#include "context.h"
#include "db_fault.h"
#include "recordset.h"
#include "text.h"
#include "visit_row.h"

namespace medsettle {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTries = 3;
constexpr int kPauseMs[kTries - 1] = {250, 1000};

std::string Joined(const std::vector<std::string> &v) {
  std::string out;
  for (const std::string &s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

// A server that refuses (restarting, failing over, full) is asked again
// after a pause; one that does not answer within the login bound, or that
// refuses the login itself, is not: another try only makes the operator wait.
bool Reconnect() {
  LinkState &link = Context().link;
  // A second call in the same export gets the first result without touching the connection, so the
  // operator waits for one round at most.
  if (link.tried) return link.reconnected;
  link.tried = true;
  Database &db = Context().database;
  const int bound = Context().linkSeconds > 0 ? Context().linkSeconds : 20;
  // A quarter of the bound, held between 2 and 15 seconds: a bound of 20 gives 5, 4 gives 2 and 80
  // gives 15.
  const int login = std::clamp(bound / 4, 2, 15);
  const auto start = Clock::now();
  for (int i = 0; i < kTries; ++i) {
    try {
      db.Reconnect(login);
      link.reconnected = true;
      link.reconnectError.clear();
      return true;
    } catch (const DbError &e) {
      link.reconnectError = e.message();
      link.refusal = ClassifyDbError(e).kind;
      // The last try breaks here, so i is at most 1 below and stays inside kPauseMs, which has one
      // entry fewer than there are tries.
      if (link.refusal == DbFaultKind::kTimeOut || link.refusal == DbFaultKind::kLoginRefused || i + 1 == kTries)
        break;
      if (Clock::now() - start > std::chrono::seconds(bound)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs[i]));
    }
  }
  return false;
}

// What happened to the link, in the operator's words.
std::string LossText(LinkLoss loss, int linkSeconds) {
  switch (loss) {
    case LinkLoss::kSilent: return FormatRuntime(MEDSETTLE_CP936("与医保数据库的连接%d秒无应答,已断开"), linkSeconds);
    case LinkLoss::kIdleEnded: return MEDSETTLE_CP936("与医保数据库的连接因空闲过久被数据库结束");
    case LinkLoss::kPoolWait: return MEDSETTLE_CP936("与医保数据库的连接因连接数已满被断开(等待空闲连接超时)");
    case LinkLoss::kStandby:
      return MEDSETTLE_CP936("所连的医保数据库已成为只读的备用库(主备切换),与它的连接已断开");
    default: return MEDSETTLE_CP936("与医保数据库的连接已中断(数据库重启、切换或网络断开)");
  }
}

}  // namespace

LinkMark ReviveLink(const char *exportName) {
  SettleContext &ctx = Context();
  ctx.link = LinkState{};
  ctx.link.exportName = exportName;
  Database &db = ctx.database;
  // Read before any reconnection, because Database::Reconnect empties the pending record.
  ctx.link.callerPending = db.pending().writes > 0;
  if (db.LinkDead() && !Reconnect())
    throw LinkDown(DbError(SQL_ERROR, ctx.link.reconnectError, "08001"));
  return LinkMark{db.writesMade(), db.commitsMade(), ctx.readerChanges, ctx.link.callerPending, ctx.cardBxh};
}

bool ReconnectForRerun(const LinkMark &mark) {
  const SettleContext &ctx = Context();
  const Database &db = ctx.database;
  // NoteStatement counts each statement that is not a SELECT, and closing the connection does not
  // reset the count, so a difference means a rerun could repeat work.
  if (mark.callerPending || db.writesMade() != mark.writes || db.commitsMade() != mark.commits ||
      ctx.readerChanges != mark.readerChanges)
    return false;
  return Reconnect();
}

std::string ReportLinkLoss(const LinkDown &e) noexcept {
  try {
    SettleContext &ctx = Context();
    Database &db = ctx.database;
    const Database::Pending lost = db.pending();
    db.DropPending();
    // Kept for the caller's commit_hos, unless that is what is told now.
    if (std::string_view(ctx.link.exportName) == "commit_hos")
      ctx.lostVisits.clear();
    else
      for (const std::string &v : lost.visits)
        if (std::find(ctx.lostVisits.begin(), ctx.lostVisits.end(), v) == ctx.lostVisits.end())
          ctx.lostVisits.push_back(v);
    // Opened again even where the driver still counts it alive: what was
    // told lost must be gone.
    const bool again = Reconnect();

    std::string text = LossText(ClassifyDbError(e).loss, ctx.linkSeconds);
    if (!lost.visits.empty())
      text += FormatRuntime(MEDSETTLE_CP936(",未提交的就诊已丢失:jzh=%s。请重新登记该就诊(in_jzxx)并重新录入它的全部明细"),
                            Joined(lost.visits).c_str());
    else if (lost.writes > 0 && ctx.link.callerPending)
      text += MEDSETTLE_CP936(",未提交的数据已丢失。请重新录入本病人尚未提交的全部数据");
    else
      text += FormatRuntime(MEDSETTLE_CP936(",%s未完成,请重试"), ctx.link.exportName);
    if (again)
      text += MEDSETTLE_CP936("(已重新连接)");
    else if (ctx.link.refusal == DbFaultKind::kCapacity)
      text += MEDSETTLE_CP936("(重新连接失败:数据库的连接数已满,请稍后重试,仍不行请联系数据库管理员)");
    else if (ctx.link.refusal == DbFaultKind::kLoginRefused)
      text += MEDSETTLE_CP936("(重新连接失败:数据库拒绝了登录,请检查口令后重新调用connect_server)");
    else
      text += MEDSETTLE_CP936("(重新连接失败:请检查网络,恢复后重试,无需重启程序)");
    text += MEDSETTLE_CP936("。") + e.message();
    // When ReviveLink threw, e already carries reconnectError, and the comparison keeps the same
    // text from appearing twice.
    if (!again && !ctx.link.reconnectError.empty() && ctx.link.reconnectError != e.message())
      text += "\n" + ctx.link.reconnectError;
    return text;
  } catch (...) {
    return std::string();
  }
}

PendingVisitNote::PendingVisitNote(std::string jzh, bool registered)
    : jzh_(std::move(jzh)), registered_(registered) {
  Context().database.ReservePendingVisit();
}

void PendingVisitNote::Take() noexcept {
  SettleContext &ctx = Context();
  // Must come before the move below, which leaves jzh_ unspecified; for the same reason a note is
  // taken once only.
  if (registered_) std::erase(ctx.lostVisits, jzh_);
  ctx.database.NotePendingVisit(std::move(jzh_), registered_);
}

LostCommit WhetherCommitLanded() {
  Database &db = Context().database;
  // Copied because a successful Reconnect empties the record; each outcome but kLanded puts it
  // back.
  Database::Pending lost = db.pending();
  std::vector<std::string> registered;
  for (size_t i = 0; i < lost.visits.size(); ++i)
    if (lost.registered[i]) registered.push_back(lost.visits[i]);
  if (registered.empty() || !Reconnect()) {
    db.RestorePending(std::move(lost));
    return LostCommit::kUnknown;
  }
  size_t there = 0;
  try {
    for (const std::string &jzh : registered) {
      const Query q = VisitsOfNumberQuery(jzh);
      CRecordsetEx rs(db);
      rs.OpenSql(q.sql, q.values);
      if (ColumnText(rs, 0) != "0") ++there;
    }
  } catch (const DbError &) {
    db.RestorePending(std::move(lost));
    return LostCommit::kUnknown;
  }
  // One transaction lands whole or not at all: with two visits registered, 2 found is kLanded, 0
  // is kNotLanded, and 1 fits neither, so it stays kUnknown.
  if (there == registered.size()) return LostCommit::kLanded;
  db.RestorePending(std::move(lost));
  return there == 0 ? LostCommit::kNotLanded : LostCommit::kUnknown;
}

bool ReconnectForSameCall(const LinkMark &mark) {
  // WhetherCommitLanded may already have used this export's reconnection and restored the record;
  // Reconnect then returns its stored result and would not clear it.
  Context().database.DropPending();
  if (!Reconnect()) return false;
  Context().cardBxh = mark.cardBxh;
  return true;
}

std::string TakeLostVisits() {
  std::string out = Joined(Context().lostVisits);
  Context().lostVisits.clear();
  return out;
}

void ForgetLostWork() {
  Context().lostVisits.clear();
  Context().database.DropPending();
}

}  // namespace medsettle
