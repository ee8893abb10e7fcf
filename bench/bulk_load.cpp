#include "bulk_load.h"

#include <sql.h>
#include <sqlext.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "frame/odbc.h"

namespace bench {
namespace {

// A connection of the loader's own: no query time-out, autocommit.
class Loader {
 public:
  explicit Loader(const std::string &connectString) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(connectString.c_str())),
                                    SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc))
      throw std::runtime_error("loader: " + medsettle::DiagnosticsError(rc, SQL_HANDLE_DBC, dbc_).message());
  }
  ~Loader() {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  // Runs sql with its markers bound to `count`, as often as it has markers.
  void Exec(const std::string &sql, long count = 0, int markers = 0) {
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h);
    SQLINTEGER n = static_cast<SQLINTEGER>(count);
    for (int i = 1; i <= markers; ++i)
      SQLBindParameter(h, static_cast<SQLUSMALLINT>(i), SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0,
                       nullptr);
    SQLRETURN rc = SQLExecDirect(h, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      std::string d = medsettle::DiagnosticsError(rc, SQL_HANDLE_STMT, h).message();
      SQLFreeHandle(SQL_HANDLE_STMT, h);
      throw std::runtime_error("loader: " + d + "\n" + sql);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

struct Dialect {
  bool sqlite;
  // `prefix` followed by the number `expr` in nine digits.
  std::string Code(const char *prefix, const std::string &expr) const {
    if (sqlite) return std::string("printf('") + prefix + "%09d', " + expr + ")";
    return std::string("'") + prefix + "' || lpad((" + expr + ")::text, 9, '0')";
  }
  // insert into `table` (columns) select `values` for i = 1 .. ? (one marker
  // or two).
  std::string Insert(const std::string &table, const std::string &columns, const std::string &values) const {
    if (sqlite)
      return "insert into " + table + " (" + columns + ") with recursive s(i) as (select 1 union all " +
             "select i + 1 from s where i < ?) select " + values + " from s";
    return "insert into " + table + " (" + columns + ") select " + values + " from generate_series(1, ?) as s(i)";
  }
};

}  // namespace

LoadReport BulkLoad(perf::Workload &workload, long visits) {
  const auto start = std::chrono::steady_clock::now();
  const Dialect d{workload.backend() == testenv::Backend::SQLite};
  LoadReport r;
  r.visits = visits;
  r.items = r.persons = r.exchanges = 10 * visits;
  const std::string persons = std::to_string(r.persons), count = std::to_string(visits);
  struct Job {
    std::string table, sql;
    long rows;
  };
  // Visit v belongs to person (7 v mod P) + 1; every tenth visit is a stay.
  const std::string visitOfPerson = d.Code("PB", "(7 * i) % " + persons + " + 1");
  const std::vector<Job> jobs = {
      {"tbl_brxx",
       d.Insert("tbl_brxx",
                "kh, bxh, xm, sfzh, jgbm, xb, csny, mz, cbxz, dwmc, dwdh, dwyb, jtdz, jtdh, ryxz, cbsj, cbny, "
                "zycs, fpje, tcljzfje, grzhje, tsbzljje, gwyljje",
                d.Code("KB", "i") + ", " + d.Code("PB", "i") +
                    ", 'x', '', '000001', '1', '19800101', '01', '00000000', 'w', ' ', ' ', ' ', ' ', '11', "
                    "'202001', 60, 1, 0, 0, 100, 0, 0"),
       r.persons},
      {"tbl_jzxx",
       d.Insert("tbl_jzxx",
                "jzbj, jzh, tybz, jzrq1, jzrq2, jgbm, scbm, ks, ch, tsbzdm, zfje, xjje, kfje, tcje, jzje, gwybz, "
                "dbjz, je3, je4, je5, scrq, bz, fysl, czy, bbrq, clbj, dac",
                "case when i % 10 = 0 then '20' else '10' end, " + d.Code("HB", "i") +
                    ", '0', '2026-01-02 09:00:00', '2026-01-02 09:30:00', '000001', " + visitOfPerson +
                    ", 'NK', '', '', 10, 10, 90, 0, 0, 0, 0, 0, 0, 0, '2026-01-02', '123', 10, 'op', '', 'N', "
                    "'ABCDEF12'"),
       visits},
      {"tbl_jzxmmx",
       d.Insert("tbl_jzxmmx",
                "jzbj, jzh, tybz, xmbj, xh, yzrq, xmdm, xmmc, fpgb, gg, dwmc, dj, ckdj, sl, zfbl, zfje, je, bz, "
                "ysxm, clbj, czy, dac",
                "case when ((i - 1) / 10 + 1) % 10 = 0 then '20' else '10' end, " + d.Code("HB", "(i - 1) / 10 + 1") +
                    ", '0', '10', (i - 1) % 10 + 1, '2026-01-02 09:10:00', 'Y000' || (i % 6 + 1), 'item', 1, "
                    "'', '', 10, 0, 1, 0.1, 1, 10, '123', 'dr', 'N', 'op', 'ABCDEF12'"),
       r.items},
      {"tbl_jzicxx",
       d.Insert("tbl_jzicxx",
                "BJ, JZBJ, JZH, TYBZ, SCBM, DWDM, DWXZDM, RYXZ, RYBJ, QFBZ, SZJFNX, QZYCS, QFPLJJE, QTCLJJE, "
                "QGWYLJJE, QTSBZLJ, ZZYCS, ZFPLJJE, ZTCLJJE, ZGWYLJJE, ZTSBZLJ, HZYCS, HFPLJJE, HTCLJJE, "
                "HGWYLJJE, HTSBZLJ, DAC",
                "'Y', '10', " + d.Code("HB", "(i - 1) % " + count + " + 1") + ", '0', " + d.Code("PB", "i") +
                    ", 'a', 'a', '11', '00000000', 0, 60, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1, 10, 0, 0, 0, 'dac'"),
       r.exchanges},
  };
  const std::string connect = workload.ConnectString();
  if (d.sqlite) {
    // One writer: the tables one after the other, then the statistics.
    Loader db(connect);
    db.Exec("pragma synchronous = off");
    db.Exec("pragma cache_size = -262144");
    for (const Job &j : jobs) db.Exec(j.sql, j.rows, 1);
    db.Exec("analyze");
    // Loaded without syncs, the file is gigabytes of dirty pages in the
    // kernel; the library's first commits would fsync them all. The tables
    // are to hold their history already: on disk.
    const std::string file = workload.desk().dir() + "/insurance.db";
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("loader: cannot sync " + file);
    ::close(fd);
  } else {
    // A connection per table, side by side; then what a DBA does after a
    // bulk load, so that autovacuum does not do it during the measurement:
    // VACUUM (visibility map, hint bits) and ANALYZE.
    std::vector<std::thread> threads;
    std::vector<std::string> errors(jobs.size());
    for (size_t k = 0; k < jobs.size(); ++k)
      threads.emplace_back([&, k] {
        try {
          Loader db(connect);
          db.Exec("set synchronous_commit = off");
          db.Exec(jobs[k].sql, jobs[k].rows, 1);
          db.Exec("vacuum analyze " + jobs[k].table);
        } catch (const std::exception &e) {
          errors[k] = e.what();
        }
      });
    for (std::thread &t : threads) t.join();
    for (const std::string &e : errors)
      if (!e.empty()) throw std::runtime_error(e);
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

}  // namespace bench
