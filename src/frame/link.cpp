#include "link.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

#include "connect_messages.h"
#include "context.h"
#include "messages.h"
#include "text.h"

namespace medsettle {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTries = 3;
constexpr int kPauseMs[kTries - 1] = {250, 1000};

// The export in progress, and whether this call already tried to reconnect
// (a failed try is not repeated within one call: its bound is the operator's
// wait).
const char *g_export = "";
bool g_tried = false;
bool g_reconnected = false;
std::string g_reconnectError;
// Why the last try was refused (connections full, a login no longer valid).
ConnectFault g_refusal = ConnectFault::Other;

std::string Joined(const std::vector<std::string> &v) {
  std::string out;
  for (const std::string &s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

// A server that refuses (restarting, failing over, full) is asked again
// after a pause; one that does not answer within the login bound, or that
// refuses the login itself, is not: another try only makes the operator wait.
bool Reconnect() {
  if (g_tried) return g_reconnected;
  g_tried = true;
  Database &db = Context().database;
  const int link = Context().linkSeconds > 0 ? Context().linkSeconds : 20;
  const int login = std::clamp(link / 4, 2, 15);
  const auto start = Clock::now();
  for (int i = 0; i < kTries; ++i) {
    try {
      db.Reconnect(login);
      g_reconnected = true;
      g_reconnectError.clear();
      return true;
    } catch (const DbError &e) {
      g_reconnectError = e.message();
      const std::string m = ToLowerAscii(e.message());
      g_refusal = DiagnoseConnectFailure(e, std::string()).fault;
      const bool silent = m.find("timeout") != std::string::npos || m.find("timed out") != std::string::npos;
      if (silent || g_refusal == ConnectFault::LoginRefused || i + 1 == kTries) break;
      if (Clock::now() - start > std::chrono::seconds(link)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs[i]));
    }
  }
  return false;
}

}  // namespace

LinkMark ReviveLink(const char *exportName) {
  g_export = exportName;
  g_tried = g_reconnected = false;
  g_refusal = ConnectFault::Other;
  g_reconnectError.clear();
  SettleContext &ctx = Context();
  Database &db = ctx.database;
  if (db.LinkDead() && !Reconnect())
    throw LinkDown(DbError(SQL_ERROR, g_reconnectError, "08001"));
  return LinkMark{db.writesMade(), db.commitsMade(), ctx.readerChanges, db.pending().writes > 0};
}

bool ReconnectForRerun(const LinkMark &mark) {
  const SettleContext &ctx = Context();
  const Database &db = ctx.database;
  if (mark.callerPending || db.writesMade() != mark.writes || db.commitsMade() != mark.commits ||
      ctx.readerChanges != mark.readerChanges)
    return false;
  return Reconnect();
}

void ReportLinkLoss(const LinkDown &e) noexcept {
  try {
    SettleContext &ctx = Context();
    Database &db = ctx.database;
    const Database::Pending lost = db.pending();
    db.DropPending();
    // Kept for the caller's commit_hos, unless that is what is told now.
    if (std::string_view(g_export) == "commit_hos")
      ctx.lostVisits.clear();
    else
      for (const std::string &v : lost.visits)
        if (std::find(ctx.lostVisits.begin(), ctx.lostVisits.end(), v) == ctx.lostVisits.end())
          ctx.lostVisits.push_back(v);
    // Opened again even where the driver still counts it alive: what was
    // told lost must be gone.
    const bool again = Reconnect();

    std::string text =
        e.timedOut()    ? FormatRuntime(MEDSETTLE_CP936("与医保数据库的连接%d秒无应答,已断开"), ctx.linkSeconds)
        : e.endedIdle() ? MEDSETTLE_CP936("与医保数据库的连接因空闲过久被数据库结束")
        : IsCapacityRefusal(e)
            ? MEDSETTLE_CP936("与医保数据库的连接因连接数已满被断开(等待空闲连接超时)")
            : MEDSETTLE_CP936("与医保数据库的连接已中断(数据库重启、切换或网络断开)");
    if (!lost.visits.empty())
      text += FormatRuntime(MEDSETTLE_CP936(",未提交的就诊已丢失:jzh=%s。请重新登记该就诊(in_jzxx)并重新录入它的全部明细"),
                            Joined(lost.visits).c_str());
    else if (lost.writes > 0)
      text += MEDSETTLE_CP936(",未提交的数据已丢失。请重新录入本病人尚未提交的全部数据");
    else
      text += FormatRuntime(MEDSETTLE_CP936(",%s未完成,请重试"), g_export);
    if (again)
      text += MEDSETTLE_CP936("(已重新连接)");
    else if (g_refusal == ConnectFault::Capacity)
      text += MEDSETTLE_CP936("(重新连接失败:数据库的连接数已满,请稍后重试,仍不行请联系数据库管理员)");
    else if (g_refusal == ConnectFault::LoginRefused)
      text += MEDSETTLE_CP936("(重新连接失败:数据库拒绝了登录,请检查口令后重新调用connect_server)");
    else
      text += MEDSETTLE_CP936("(重新连接失败:请检查网络,恢复后重试,无需重启程序)");
    text += MEDSETTLE_CP936("。") + e.message();
    if (!again && !g_reconnectError.empty() && g_reconnectError != e.message())
      text += "\n" + g_reconnectError;
    ShowStoredMessage(text);
  } catch (...) {
  }
}

void NotePendingVisit(const std::string &jzh, bool registered) {
  SettleContext &ctx = Context();
  ctx.database.NotePendingVisit(jzh);
  if (registered) std::erase(ctx.lostVisits, jzh);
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
