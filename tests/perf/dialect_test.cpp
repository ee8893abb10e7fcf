// Every statement text the library can send lies in what Transact-SQL (the
// insurer's engine), PostgreSQL and SQLite share. Three ways in: the check
// itself on a table of forms; every statement literal of the sources (the
// library and the command), the file of engine forms excepted; and the texts
// really handed to the driver on the library's connection while a counter's
// visit, stay and refund run on both backends (the same watch runs under
// every test program, which it ends at the first text outside).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desk.h"
#include "dialect.h"
#include "frame/engine_forms.h"
#include "source_tree.h"
#include "workload.h"

namespace {

using testenv::DialectFaults;

std::string Joined(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &e : v) s += (s.empty() ? "" : ", ") + e;
  return s;
}

struct FormCase {
  const char *name;
  const char *sql;
  const char *fault;  // "" when the text is in the common part
};

const FormCase kForms[] = {
    {"Limit", "select kh from tbl_brxx where bxh = ? limit 1", "limit"},
    {"Offset", "select kh from tbl_brxx order by kh offset 5", "offset"},
    {"Concatenation", "select jzh || 'X' from tbl_jzxx", "||"},
    {"Returning", "insert into tbl_jzicxx (BJ) values ('N') returning ID", "returning"},
    {"OnConflict", "insert into tbl_xt values (?) on conflict do nothing", "on conflict"},
    {"InsertOrReplace", "insert or replace into tbl_xt values (?)", "insert or replace"},
    {"ReplaceInto", "replace into tbl_xt values (?)", "replace into"},
    {"Cast", "select fysl::int from tbl_jzxx", "::"},
    {"Ilike", "select 1 from tbl_ypml where ypdm ilike ?", "ilike"},
    {"BooleanTrue", "select 1 from tbl_xt where true", "true"},
    {"BooleanFalse", "update tbl_jzxx set bz = ? where false", "false"},
    {"Substr", "select substr(jzny, 1, 4) from tbl_ndcs", "substr()"},
    {"Length", "select length(kh) from tbl_brxx", "length()"},
    {"Ifnull", "select ifnull(fysl, 0) from tbl_jzxx", "ifnull()"},
    {"Isnull", "select isnull(fysl, 0) from tbl_jzxx", "isnull()"},
    {"Strftime", "select strftime('%Y', jzrq1) from tbl_jzxx", "strftime()"},
    {"Now", "update tbl_jzxx set jzrq2 = now()", "now()"},
    {"Getdate", "update tbl_jzxx set jzrq2 = getdate()", "getdate()"},
    {"Top", "select top 1 kh from tbl_brxx", "top"},
    {"CreateIfNotExists", "create table if not exists tbl_xt (yydm varchar(20))", "if not exists"},
    {"DropIfExists", "drop table if exists tbl_xt", "if exists"},
    {"Pragma", "PRAGMA cache_size = -256", "pragma"},
    {"NumberedMarker", "select kh from tbl_brxx where bxh = $1", "$"},
    {"NamedMarker", "select kh from tbl_brxx where bxh = :bxh", ":bxh"},
    {"BracketName", "select [kh] from tbl_brxx", "["},
    {"UpdateJoin", "update tbl_jzxmmx set zfbl = 0 from tbl_ypml where xmdm = ypdm", "update ... from"},
    // What the library's statements do use.
    {"QuotedWordsAreData", "select 1 from tbl_xt where yydm = 'limit || true'", ""},
    {"InSubquery", "select grzh, rq, lb, dac from tbl_hmd where grzh in (select kh from tbl_brxx where bxh = ?)", ""},
    {"UpdateWithSubquery",
     "update tbl_jzxx set fysl = (select count(*) from tbl_jzxmmx where jzbj = ? and jzh = ?) where jzh = ?", ""},
    {"InsertSelect", "insert into tbl_jzxmmx select jzbj, jzh, '1', -1 * sl from tbl_jzxmmx where jzh = ?", ""},
    {"RoundAndCoalesce", "update tbl_jzxmmx set zfje = round(dj * sl * zfbl, 2), bz = coalesce(bz, '')", ""},
    {"LeftJoin", "select i.xmdm from tbl_jzxmmx i left join tbl_ypml d on d.ypdm = i.xmdm", ""},
    {"Batch", "select yydm from tbl_xt; select * from tbl_ick order by xh asc", ""},
    {"CommentWords", "select yydm from tbl_xt -- no limit here\n", ""},
};

class DialectFormTest : public testing::TestWithParam<FormCase> {};

TEST_P(DialectFormTest, RefusesWhatAnEngineLacks) {
  const FormCase &c = GetParam();
  const std::vector<std::string> faults = DialectFaults(c.sql);
  if (*c.fault == '\0')
    EXPECT_TRUE(faults.empty()) << c.sql << ": " << Joined(faults);
  else
    EXPECT_NE(std::find(faults.begin(), faults.end(), c.fault), faults.end()) << c.sql << ": " << Joined(faults);
}

INSTANTIATE_TEST_SUITE_P(Forms, DialectFormTest, testing::ValuesIn(kForms),
                         [](const testing::TestParamInfo<FormCase> &i) { return std::string(i.param.name); });

// The statements of the insurer's DDL, one by one.
TEST(DialectTest, SqlServerSchemaStaysInTheCommonPart) {
  const std::string ddl = testenv::Slurp(std::string(MEDSETTLE_SOURCE_DIR) + "/db/sqlserver.sql");
  ASSERT_NE(ddl.find("create table tbl_jzicxx"), std::string::npos);
  std::stringstream in(ddl);
  std::string statement;
  while (std::getline(in, statement, ';'))
    EXPECT_TRUE(DialectFaults(statement).empty()) << statement << ": " << Joined(DialectFaults(statement));
}

// Each string literal of a C++ source, adjacent literals joined (as the
// compiler joins them), with the line it starts on.
struct Literal {
  std::string text;
  int line;
};

std::vector<Literal> Literals(const std::string &src) {
  std::vector<Literal> out;
  int line = 1;
  bool joining = false;  // only white space and comments since the last literal
  for (size_t i = 0; i < src.size(); ++i) {
    const char c = src[i];
    if (c == '\n') {
      ++line;
      continue;
    }
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      while (i < src.size() && src[i] != '\n') ++i;
      --i;
      continue;
    }
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      const size_t end = src.find("*/", i + 2);
      for (size_t k = i; k < end && k < src.size(); ++k) line += src[k] == '\n';
      i = end == std::string::npos ? src.size() : end + 1;
      continue;
    }
    if (c == '\'') {  // a character literal
      i += src[i + 1] == '\\' ? 3 : 2;
      joining = false;
      continue;
    }
    if (c == '"') {
      size_t j = i;
      const std::string text = testenv::QuotedText(src, i, j);
      if (joining && !out.empty())
        out.back().text += text;
      else
        out.push_back({text, line});
      for (size_t k = i; k < j; ++k) line += src[k] == '\n';
      joining = true;
      i = j - 1;
      continue;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) joining = false;
  }
  return out;
}

// A literal that is (part of) a statement: it begins with a statement's
// first word or holds a clause on one of the tables.
bool LooksLikeSql(const std::string &literal) {
  std::string s;
  for (char c : literal) s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  const size_t b = s.find_first_not_of(" (");
  if (b == std::string::npos) return false;
  s = s.substr(b);
  for (const char *head : {"select ", "insert ", "update ", "delete ", "create ", "drop ", "alter ", "pragma ",
                           "with ", "set transaction", "truncate "})
    if (s.rfind(head, 0) == 0) return true;
  // A usage text of the command names clauses in its prose.
  if (s.find('\n') != std::string::npos) return false;
  for (const char *part : {" from tbl_", "into tbl_", "update tbl_", " where ", " order by ", " group by "})
    if (s.find(part) != std::string::npos) return true;
  return false;
}

// The statements the library and the command can send, as the sources
// write them; an engine's own form lives in one file, chosen there by the
// engine.
TEST(DialectTest, EveryStatementOfTheSourcesStaysInTheCommonPart) {
  const std::string top = MEDSETTLE_SOURCE_DIR;
  std::vector<std::string> files = testenv::SourceFiles(top + "/src");
  for (const std::string &f : testenv::SourceFiles(top + "/tools/cli")) files.push_back(f);
  ASSERT_FALSE(files.empty());
  std::set<std::string> tablesSeen;
  for (const std::string &file : files) {
    if (file == top + "/src/frame/engine_forms.cpp") continue;
    for (const Literal &l : Literals(testenv::Slurp(file))) {
      if (!LooksLikeSql(l.text)) continue;
      for (const char *t : {"tbl_hmd", "tbl_ick", "tbl_ndcs", "tbl_jzicxx", "tbl_gwycs"})
        if (l.text.find(t) != std::string::npos) tablesSeen.insert(t);
      const std::vector<std::string> faults = DialectFaults(l.text);
      EXPECT_TRUE(faults.empty()) << file << ":" << l.line << ": " << l.text << "\n  uses " << Joined(faults);
    }
  }
  // The scan reads the statements where they are (not an empty pass).
  EXPECT_EQ(tablesSeen.size(), 5u);
}

// The engine forms are the only texts that may leave the common part, and
// each is one engine's: elsewhere there is nothing to run.
TEST(DialectTest, EngineFormsAreOnlyTheirEnginesOwn) {
  testenv::Desk desk(testenv::Backend::SQLite, false);
  (void)desk;
  const std::string pragma = "PRAGMA cache_size = -256";
  EXPECT_TRUE(medsettle::IsEngineForm(pragma));
  EXPECT_FALSE(DialectFaults(pragma).empty());
  EXPECT_FALSE(medsettle::IsEngineForm("select yydm from tbl_xt"));
}

class SentDialectTest : public testing::TestWithParam<testenv::Backend> {};

// What a visit, a stay and a refund really hand to the driver: each text
// passed the watch as it went (a text outside ends this program); here, that
// the watch saw the statements of every table the library touches.
TEST_P(SentDialectTest, AVisitAStayAndARefundSendOnlyTheCommonPart) {
  perf::Workload w(GetParam());
  w.Connect();
  w.Outpatient(perf::Workload::Jzh('M', 'L', 1));
  w.Refund(perf::Workload::Jzh('M', 'L', 1));
  w.Inpatient(perf::Workload::Jzh('Z', 'L', 1));
  w.Disconnect();
  std::set<std::string> tables;
  for (const std::string &sql : testenv::SentStatements()) {
    if (!medsettle::IsEngineForm(sql)) {
      EXPECT_TRUE(DialectFaults(sql).empty()) << sql;
    }
    for (const char *t : {"tbl_xt", "tbl_ndcs", "tbl_qfbzcs", "tbl_fdjscs", "tbl_ick", "tbl_hmd", "tbl_ypml",
                          "tbl_yplb", "tbl_zlxmmx", "tbl_zllb", "tbl_brxx", "tbl_jzxx", "tbl_jzxmmx", "tbl_jzicxx"})
      if (sql.find(t) != std::string::npos) tables.insert(t);
  }
  EXPECT_EQ(tables.size(), 14u) << Joined(std::vector<std::string>(tables.begin(), tables.end()));
}

INSTANTIATE_TEST_SUITE_P(Backends, SentDialectTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
