// How each table is audited. A row's input comes from the library's own
// definition (frame/row_inputs.h) over the row's stored columns, read in
// ascending order, as every driver allows.
//
// A visit row (tbl_jzxx) is checked against each input its code may have
// been made over, as the library defines them (frame/row_inputs.h:
// SignedVisitInputs). A visit written to the card more than once (computed
// again after its write, and written again) was signed by the last write
// over the settlement time of the write before, which the visit row no
// longer holds: the audit takes it from that write's card record
// (tbl_jzicyt: the text ends with the time the card got, to the second);
// when no input verifies, the failure names the count of writes. The
// settlement time itself is covered by no code.
#include "audit.h"

#include <cmath>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>

#include "frame/recordset.h"
#include "frame/row_inputs.h"
#include "frame/rowcode.h"
#include "frame/text.h"
#include "frame/visit_row.h"

namespace medsettle::admin {
namespace {

using medsettle::ColumnText;
using medsettle::CRecordsetEx;
using medsettle::LeadingInt;
using medsettle::LeadingNumber;

// One row as the audit judges it: its columns' texts as read (a visit row
// as its table's module decodes it), then what they make.
struct Row {
  std::vector<std::string> cells;
  medsettle::VisitRow visit;
  std::string key, code, input;
  std::vector<std::string> alternatives;  // other inputs the code may have been made over
  std::string note;         // told with a failure
  bool inconsistent = false;  // fails whatever the code says
};

// Builds a row's key, code and inputs from its cells (on any thread).
using BuildRow = std::function<void(Row &)>;

// Reads the current row of the select into a Row; by default its cells.
using ReadRow = std::function<void(CRecordsetEx &, Row &)>;

struct TableAudit {
  std::string select;
  BuildRow build;
  ReadRow read = nullptr;
};

// The rows audited: the table, and of tbl_fdjscs the bands ever verified.
std::string Rows(const std::string &table) {
  return table == "tbl_fdjscs" ? table + " where xzbj in ('10', '12')" : table;
}

std::string Key(std::initializer_list<std::pair<const char *, std::string>> parts) {
  std::string key;
  for (const auto &[name, value] : parts) key += (key.empty() ? "" : ",") + std::string(name) + "=" + value;
  return key;
}

// A visit written to the card more than once: how often, and the settlement
// time of the write before the last as its card record gives it ("" when
// there is none: written without a reader, or before the records existed).
struct Rewritten {
  int64_t writes = 0;
  std::string before;
};

// "20261222093000" as the settlement time text the library's callers pass.
std::string SettlementTime(const std::string &digits) {
  if (digits.size() != 14 || digits.find_first_not_of("0123456789") != std::string::npos) return "";
  return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2) + " " + digits.substr(8, 2) +
         ":" + digits.substr(10, 2) + ":" + digits.substr(12, 2);
}

// By "jzbj/jzh".
std::map<std::string, Rewritten> VisitsWrittenMoreThanOnce(medsettle::Database &db) {
  std::map<std::string, Rewritten> written;
  std::vector<std::pair<std::string, std::string>> visits;
  {
    CRecordsetEx rs(db);
    rs.OpenSql(
        "select JZBJ, JZH, count(*) from tbl_jzicxx where BJ = 'Y' and TYBZ = '0' group by JZBJ, JZH "
        "having count(*) > 1");
    for (; !rs.IsEOF(); rs.MoveNext()) {
      const std::string jzbj = ColumnText(rs, 0), jzh = ColumnText(rs, 1);
      written[jzbj + "/" + jzh].writes = LeadingInt(ColumnText(rs, 2));
      visits.emplace_back(jzbj, jzh);
    }
  }
  for (const auto &[jzbj, jzh] : visits) {
    // The card records of the writes that reached the card, oldest first.
    // Kept where the insurer keeps the central record of card writes; else
    // the stored time alone is tried.
    std::vector<std::string> records;
    try {
      CRecordsetEx rs(db);
      rs.OpenSql(
          "select SRWB from tbl_jzicyt where TYBZ = '0' and ZT in ('W', 'Y') and JZBJ = ? and JZH = ? order by ID",
          {medsettle::Param::Text(jzbj), medsettle::Param::Text(jzh)});
      for (; !rs.IsEOF(); rs.MoveNext()) records.push_back(ColumnText(rs, 0));
    } catch (const medsettle::DbError &) {
      records.clear();
    }
    if (records.size() >= 2) {
      const std::string &record = records[records.size() - 2];
      written[jzbj + "/" + jzh].before = SettlementTime(record.size() >= 14 ? record.substr(record.size() - 14) : "");
    }
  }
  return written;
}

TableAudit Describe(medsettle::Database &db, const std::string &table) {
  if (table == "tbl_ndcs")
    // All columns, by position: a site may name the value otherwise.
    return {"select * from tbl_ndcs", [](Row &r) {
              const std::string jzny = r.cells[0], csz = r.cells[1];
              r.code = r.cells[2];
              r.key = Key({{"jzny", jzny}});
              r.input = medsettle::AnnualRowInput(jzny, csz);
            }};
  if (table == "tbl_ypml")
    return {"select ypdm, yplx, lbdm, dj, dac from tbl_ypml", [](Row &r) {
              const std::string ypdm = r.cells[0], yplx = r.cells[1], lbdm = r.cells[2];
              const double dj = LeadingNumber(r.cells[3]);
              r.code = r.cells[4];
              r.key = Key({{"ypdm", ypdm}});
              r.input = medsettle::DrugRowInput(ypdm, yplx, lbdm, dj);
            }};
  if (table == "tbl_zlxmmx")
    return {"select zldm, lbdm, dj, dac from tbl_zlxmmx", [](Row &r) {
              const std::string zldm = r.cells[0], lbdm = r.cells[1];
              const double dj = LeadingNumber(r.cells[2]);
              r.code = r.cells[3];
              r.key = Key({{"zldm", zldm}});
              r.input = medsettle::TreatmentRowInput(zldm, lbdm, dj);
            }};
  if (table == "tbl_yplb" || table == "tbl_zllb")
    return {"select lbdm, ryxz, zfbl, dac from " + table, [](Row &r) {
              const std::string lbdm = r.cells[0], ryxz = r.cells[1];
              const double zfbl = LeadingNumber(r.cells[2]);
              r.code = r.cells[3];
              r.key = Key({{"lbdm", lbdm}, {"ryxz", ryxz}});
              r.input = medsettle::CategoryRowInput(lbdm, ryxz, zfbl);
            }};
  if (table == "tbl_qfbzcs")
    return {"select nd, yydm, ryxz, zycs, qfje, zjbl, dac from tbl_qfbzcs",
            [](Row &r) {
              const std::string nd = r.cells[0], yydm = r.cells[1], ryxz = r.cells[2],
                                zycs = r.cells[3];
              const double qfje = LeadingNumber(r.cells[4]), zjbl = LeadingNumber(r.cells[5]);
              r.code = r.cells[6];
              r.key = Key({{"nd", nd}, {"yydm", yydm}, {"ryxz", ryxz}, {"zycs", zycs}});
              r.input = medsettle::DeductibleRowInput(nd, ryxz, yydm, LeadingInt(zycs), qfje, zjbl);
            }};
  if (table == "tbl_fdjscs")
    return {"select yydm, xzbj, ryxz, nd, jfnx, je, zfbl, dac from " + Rows(table), [](Row &r) {
              const std::string yydm = r.cells[0], xzbj = r.cells[1], ryxz = r.cells[2],
                                nd = r.cells[3], jfnx = r.cells[4], je = r.cells[5];
              const double zfbl = LeadingNumber(r.cells[6]);
              r.code = r.cells[7];
              r.key = Key({{"yydm", yydm}, {"xzbj", xzbj}, {"ryxz", ryxz}, {"nd", nd}, {"jfnx", jfnx}, {"je", je}});
              r.input = medsettle::BandRowInput(nd, LeadingNumber(je), ryxz, jfnx, xzbj, zfbl);
            }};
  if (table == "tbl_jzxmmx")
    return {"select jzbj, jzh, tybz, xmbj, xh, yzrq, xmdm, dj, sl, dac, je from tbl_jzxmmx",
            [](Row &r) {
              const std::string jzbj = r.cells[0], jzh = r.cells[1], tybz = r.cells[2],
                                xmbj = r.cells[3], xh = r.cells[4], yzrq = r.cells[5],
                                xmdm = r.cells[6], je = r.cells[10];
              const double dj = LeadingNumber(r.cells[7]);
              const double storedSl = LeadingNumber(r.cells[8]);
              r.code = r.cells[9];
              r.key = Key({{"jzbj", jzbj}, {"jzh", jzh}, {"tybz", tybz}, {"xh", xh}});
              // A reversal copies the item's code over its quantity negated.
              const double sl = tybz == "1" ? -storedSl : storedSl;
              r.input = medsettle::ItemRowInput(jzbj, jzh, xmbj, LeadingInt(xh), yzrq, xmdm, dj, sl);
              // The code does not cover the amount; every writer makes it
              // dj x sl of the caller's texts (to the cent, or unrounded by
              // the drug-type-2 update), which the columns may have rounded
              // to four and three decimals. Anything further off is a change.
              const double slack = 0.005 + std::fabs(dj) * 0.0005 + std::fabs(storedSl) * 0.00005 + 1e-7;
              if (std::fabs(LeadingNumber(je) - dj * storedSl) > slack) {
                r.inconsistent = true;
                r.note = "je " + je + " is not dj x sl: the amount was changed (the code does not cover it)";
              }
            }};
  if (table == "tbl_jzxx") {
    auto written = std::make_shared<std::map<std::string, Rewritten>>(VisitsWrittenMoreThanOnce(db));
    return {medsettle::kVisitCodesSql,
            [written](Row &r) {
              const std::string &tybz = r.visit.tybz;
              r.code = r.visit.dac;
              const medsettle::VisitCodeRow &visit = r.visit.code;
              const std::string &jzbj = r.visit.jzbj, &jzh = r.visit.jzh;
              r.key = Key({{"jzbj", jzbj}, {"jzh", jzh}, {"tybz", tybz}});
              auto w = written->find(jzbj + "/" + jzh);
              std::vector<std::string> inputs =
                  medsettle::SignedVisitInputs(visit, tybz == "1", w != written->end() ? w->second.before : "");
              r.input = inputs.front();
              r.alternatives.assign(inputs.begin() + 1, inputs.end());
              if (w != written->end())
                r.note = w->second.before.empty()
                             ? medsettle::Format(
                                   "written to the card %lld times: the code covers the settlement time of the "
                                   "write before the last, which neither the row nor a card record keeps (the "
                                   "daily log has it)",
                                   static_cast<long long>(w->second.writes))
                             : medsettle::Format(
                                   "written to the card %lld times: checked over the settlement time of the write "
                                   "before the last too (%s, from its card record)",
                                   static_cast<long long>(w->second.writes), w->second.before.c_str());
            },
            [](CRecordsetEx &rs, Row &r) { r.visit = medsettle::DecodeVisit(rs, medsettle::kVisitCodesColumns); }};
  }
  throw std::invalid_argument("not an audited table: " + table);
}

enum class Verdict { Passed, Failed, Skipped };

Verdict Judge(const std::string &key, const Row &r) {
  if (r.inconsistent) return Verdict::Failed;
  // The placeholder of a row written with codes switched off.
  if (r.code == medsettle::kPlaceholderRowCode) return Verdict::Skipped;
  if (medsettle::CheckRowCode(key, r.input, r.code) == 0) return Verdict::Passed;
  for (const std::string &input : r.alternatives)
    if (medsettle::CheckRowCode(key, input, r.code) == 0) return Verdict::Passed;
  return Verdict::Failed;
}

// Rows read and not yet judged, reused from batch to batch.
struct Batch {
  std::vector<Row> rows;
  size_t used = 0;
  AuditCounts counts;
  std::vector<size_t> failed;  // indexes into rows

  explicit Batch(size_t size) : rows(size) {}
  void Reset() {
    used = 0;
    counts = {};
    failed.clear();
  }
};

Batch JudgeBatch(const std::string &key, const BuildRow &build, Batch b) {
  for (size_t i = 0; i < b.used; ++i) {
    Row &row = b.rows[i];
    row.alternatives.clear();
    row.note.clear();
    row.inconsistent = false;
    build(row);
    ++b.counts.checked;
    switch (Judge(key, b.rows[i])) {
      case Verdict::Passed: ++b.counts.passed; break;
      case Verdict::Skipped: ++b.counts.skipped; break;
      case Verdict::Failed:
        ++b.counts.failed;
        b.failed.push_back(i);
        break;
    }
  }
  return b;
}

}  // namespace

const std::vector<std::string> &AuditTables() {
  static const std::vector<std::string> tables = {"tbl_ndcs",   "tbl_ypml",   "tbl_yplb",   "tbl_zlxmmx",
                                                  "tbl_zllb",   "tbl_qfbzcs", "tbl_fdjscs", "tbl_jzxmmx",
                                                  "tbl_jzxx"};
  return tables;
}

std::string AuditQuery(medsettle::Database &db, const std::string &table) {
  return Describe(db, table).select;
}

std::string StreamingOptions(medsettle::Database &db) {
  // The SQLite driver: sqlite3_step instead of sqlite3_get_table; psqlODBC:
  // a server cursor fetched 1000 rows at a time.
  if (db.isSQLite()) return ";StepAPI=1";
  if (db.dbmsName().find("PostgreSQL") != std::string::npos) return ";UseDeclareFetch=1;Fetch=1000";
  return "";
}

int64_t AuditRowCount(medsettle::Database &db, const std::string &table) {
  CRecordsetEx rs(db);
  rs.OpenSql("select count(*) from " + Rows(table));
  return rs.IsEOF() ? 0 : LeadingInt(ColumnText(rs, 0));
}

AuditCounts AuditTable(medsettle::Database &db, const std::string &key, const std::string &table,
                       AuditObserver &observer) {
  const TableAudit audit = Describe(db, table);
  AuditCounts counts;
  // The rows are rebuilt and their codes checked on other threads, a batch
  // at a time, while this one only reads on: the audit then takes about as
  // long as the read. At most kInFlight batches wait: memory stays flat.
  constexpr size_t kBatchRows = 2048, kInFlight = 3;
  std::deque<std::future<Batch>> inFlight;
  std::vector<Batch> spare;
  auto finish = [&](Batch b) {
    counts.Add(b.counts);
    for (size_t i : b.failed) {
      const Row &r = b.rows[i];
      observer.Failed({table, r.key, r.code, r.input, r.note});
    }
    b.Reset();
    spare.push_back(std::move(b));
  };
  auto fresh = [&] {
    if (spare.empty()) return Batch(kBatchRows);
    Batch b = std::move(spare.back());
    spare.pop_back();
    return b;
  };
  Batch current = fresh();
  int64_t read = 0;
  CRecordsetEx rs(db);
  rs.OpenSql(audit.select);
  const int columns = rs.columnCount();
  for (; !rs.IsEOF(); rs.MoveNext()) {
    Row &row = current.rows[current.used++];
    if (audit.read) {
      audit.read(rs, row);
    } else {
      row.cells.resize(columns);
      for (int i = 0; i < columns; ++i) row.cells[i] = ColumnText(rs, i);
    }
    if (current.used == kBatchRows) {
      inFlight.push_back(
          std::async(std::launch::async, JudgeBatch, std::cref(key), std::cref(audit.build), std::move(current)));
      current = fresh();
      while (inFlight.size() > kInFlight) {
        finish(inFlight.front().get());
        inFlight.pop_front();
      }
    }
    if (++read % 4096 == 0) observer.Progress(table, read);
  }
  rs.Close();
  for (; !inFlight.empty(); inFlight.pop_front()) finish(inFlight.front().get());
  finish(JudgeBatch(key, audit.build, std::move(current)));
  return counts;
}

}  // namespace medsettle::admin
