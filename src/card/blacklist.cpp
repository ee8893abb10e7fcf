#include "blacklist.h"

#include "frame/context.h"
#include "frame/errors.h"
#include "frame/recordset.h"
#include "frame/text.h"

namespace medsettle {
namespace {

// The category's characters compare as signed bytes: a byte of 0x80 or
// above (a CP936 character) is below "0" and blocks nothing. Past the end of
// the text there is the terminator, which is below "0" too.
signed char CategoryChar(const std::string &lb, size_t i) {
  return i < lb.size() ? static_cast<signed char>(lb[i]) : 0;
}

}  // namespace

Outcome CheckBlacklist(const std::string &jzbj, const std::string &bxh, const std::string &kh) {
  return StatusOnDatabaseError([&] { return BlacklistVerdict(jzbj, bxh, kh); });
}

namespace {

// The verdict on the first row (grzh, lb) of the look-up.
Outcome Decide(const std::string &grzh, const std::string &lb, const std::string &jzbj, const std::string &bxh) {
  const signed char first = CategoryChar(lb, 0), second = CategoryChar(lb, 1);
  if (second > '0')
    return Outcome::Stored(Status::kBlacklisted,
                           FormatRuntime(MEDSETTLE_CP936("黑名单卡!kh=%s,bxh=%s"), grzh.c_str(), bxh.c_str()));
  if (second == '0' && first > '0' && jzbj == "20")
    return Outcome::Stored(Status::kBlacklisted,
                           FormatRuntime(MEDSETTLE_CP936("欠费黑名单卡!kh=%s,bxh=%s"), grzh.c_str(), bxh.c_str()));
  return Status::kOk;
}

}  // namespace

Query BlacklistQuery(const std::string &kh) {
  return {"select grzh, rq, lb, dac from tbl_hmd where grzh = ?", {Param::Text(kh)}};
}

Outcome BlacklistVerdictOfCard(CRecordsetEx &rs, const std::string &jzbj, const std::string &bxh) {
  if (rs.IsEOF()) return Status::kOk;
  // Only the first row counts.
  return Decide(ColumnText(rs, 0), ColumnText(rs, 2), jzbj, bxh);
}

Outcome BlacklistVerdict(const std::string &jzbj, const std::string &bxh, const std::string &kh) {
  const Query q = BlacklistQuery(kh);
  CRecordsetEx rs(Context().database);
  if (!rs.OpenSql(q.sql, q.values)) throw DbError(SQL_ERROR, "the database connection is not open");
  return BlacklistVerdictOfCard(rs, jzbj, bxh);
}

Query BlacklistOfPersonQuery(const std::string &bxh) {
  return {"select grzh, rq, lb, dac from tbl_hmd where grzh in (select kh from tbl_brxx where bxh = ?)",
          {Param::Text(bxh)}};
}

bool BlacklistOfPersonHolds(CRecordsetEx &rs, const std::string &stored) {
  if (stored.empty() || TrimRight(stored) != stored) return false;
  rs.MoveNext();
  return rs.IsEOF();
}

std::optional<Outcome> BlacklistVerdictOf(CRecordsetEx &rs, const std::string &jzbj, const std::string &bxh) {
  if (rs.IsEOF()) return Outcome(Status::kOk);
  const std::string grzh = ColumnText(rs, 0), lb = ColumnText(rs, 2);
  // Which of several rows comes first is the plain look-up's to say.
  rs.MoveNext();
  if (!rs.IsEOF()) return std::nullopt;
  return Decide(grzh, lb, jzbj, bxh);
}

}  // namespace medsettle
