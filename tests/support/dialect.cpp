/*
 * Checks SQL text against the part three engines share and stops the process when the library
 * strays from it. DialectFaults strips comments and literals, cuts the rest into tokens with their
 * parenthesis depth, and matches single tokens and short runs of them against lists. WatchSent
 * applies this to a text the first time it is seen. The sent texts, the seen set, the current
 * recorder and the unwatched depth are process-wide, so what one test sends is already known to
 * the next.
 */
#include "dialect.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "frame/engine_forms.h"

namespace testenv {
namespace {

// Lower case, each quoted literal replaced by '' (its words are data),
// comments left out.
std::string Code(std::string_view sql) {
  // Each branch leaves i on the last character it consumed, and the loop's own step moves past it.
  std::string out;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
      // A space stands in for the comment, so the words on either side do not run together.
      out.push_back(' ');
      continue;
    }
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      // An unclosed comment takes the rest of the text; otherwise i lands on the closing slash.
      i = end == std::string_view::npos ? sql.size() : end + 1;
      out.push_back(' ');
      continue;
    }
    if (c == '\'') {
      size_t j = i + 1;
      for (; j < sql.size(); ++j) {
        if (sql[j] != '\'') continue;
        // A doubled quote is an escaped one and does not end the literal, so 'it''s' is passed
        // over as a whole.
        if (j + 1 < sql.size() && sql[j + 1] == '\'') {
          ++j;
          continue;
        }
        break;
      }
      out += "''";
      i = j;
      continue;
    }
    // The cast matters for bytes above 127, which tolower must not receive as negative values.
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A parenthesis carries the depth outside it: in f(a), the f and both parentheses have depth 0 and
// the a has depth 1.
struct Token {
  std::string text;
  int depth;  // parentheses around it
};

std::vector<Token> Tokens(const std::string &code) {
  std::vector<Token> tokens;
  int depth = 0;
  for (size_t i = 0; i < code.size();) {
    const char c = code[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (WordChar(c)) {
      size_t j = i;
      while (j < code.size() && WordChar(code[j])) ++j;
      tokens.push_back({code.substr(i, j - i), depth});
      i = j;
    } else {
      std::string op(1, c);
      // || and :: are kept as one token, so that a single : can be told from a cast.
      if (i + 1 < code.size() && ((c == '|' && code[i + 1] == '|') || (c == ':' && code[i + 1] == ':')))
        op.push_back(code[i + 1]);
      // Lowered before the closing token is stored and raised after the opening one, which gives a
      // pair the same depth.
      if (c == ')') --depth;
      tokens.push_back({op, depth});
      if (c == '(') ++depth;
      i += op.size();
    }
  }
  return tokens;
}

// Words one or two of the engines lack.
const std::set<std::string> kWords = {
    "limit",     "offset",  "returning", "ilike",      "true",   "false",  "top",     "pragma",
    "glob",      "regexp",  "rlike",     "autoincrement", "serial", "bigserial", "vacuum", "attach",
    "fetch",     "nulls",   "unsigned",  "sysdate",    "rownum", "merge",  "upsert"};

// Functions of one or two engines only (the common ones: count, sum, min,
// max, avg, coalesce, nullif, cast, upper, lower, abs, round, exists).
const std::set<std::string> kFunctions = {
    "substr",   "substring",  "length",    "len",          "char_length", "ifnull",   "isnull",
    "nvl",      "strftime",   "julianday", "datetime",     "date",        "time",     "now",
    "getdate",  "printf",     "format",    "instr",        "charindex",   "group_concat", "string_agg",
    "random",   "rand",       "newid",     "generate_series", "concat",   "to_char",  "to_date",
    "to_number", "date_trunc", "extract",  "iif",          "trim",        "ltrim",    "rtrim",
    "greatest", "least",      "unixepoch", "typeof",       "total",       "last_insert_rowid",
    "changes",  "scope_identity", "convert", "dateadd",    "datediff",    "datepart", "left",
    "right",    "replicate",  "space",     "str",          "stuff",       "lpad",     "rpad",
    "position", "strpos",     "split_part", "array_agg",   "json",        "json_extract", "zeroblob",
    "hex",      "quote"};

}  // namespace

// Matches words, not grammar: an entry of kWords is a fault wherever it stands outside literals
// and comments, even as a column name.
std::vector<std::string> DialectFaults(std::string_view sql) {
  std::vector<std::string> faults;
  const std::string code = Code(sql);
  const std::vector<Token> t = Tokens(code);
  // Past the end it gives an empty string, so the tests below can look ahead without checking
  // bounds. The static keeps the returned reference valid.
  auto word = [&](size_t i) -> const std::string & {
    static const std::string none;
    return i < t.size() ? t[i].text : none;
  };
  for (size_t i = 0; i < t.size(); ++i) {
    // The first branch that fits decides, so a token adds at most one fault here. A name in
    // kFunctions counts only before an opening parenthesis: a column called date passes, and so
    // does left join.
    const std::string &w = t[i].text;
    if (w == "||" || w == "::" || w == "`" || w == "[" || w == "$" || w == "\"") {
      faults.push_back(w);
    } else if (w == ":" && i + 1 < t.size() && WordChar(word(i + 1)[0])) {
      faults.push_back(":" + word(i + 1));
    } else if (kWords.count(w)) {
      faults.push_back(w);
    } else if (kFunctions.count(w) && word(i + 1) == "(") {
      faults.push_back(w + "()");
    } else if (w == "on" && word(i + 1) == "conflict") {
      faults.push_back("on conflict");
    } else if (w == "replace" && word(i + 1) == "into") {
      faults.push_back("replace into");
    } else if (w == "insert" && word(i + 1) == "or") {
      faults.push_back("insert or " + word(i + 2));
    } else if (w == "if" && (word(i + 1) == "exists" || (word(i + 1) == "not" && word(i + 2) == "exists"))) {
      faults.push_back(word(i + 1) == "not" ? "if not exists" : "if exists");
    } else if (w == "distinct" && word(i + 1) == "on") {
      faults.push_back("distinct on");
    }
  }
  // An update's own FROM (a join of the target) reads differently on each
  // engine: the conditions go into IN or EXISTS subqueries instead.
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].text != "update") continue;
    // A FROM at the update's own depth belongs to the update; one in a subquery lies deeper. In
    // "update t set a = 1 where b in (select b from u)" the from has depth 1 against 0 and passes.
    // The semicolon ends the search, so a following statement's FROM is not charged to this
    // update.
    for (size_t j = i + 1; j < t.size() && t[j].text != ";"; ++j)
      if (t[j].text == "from" && t[j].depth == t[i].depth) {
        faults.push_back("update ... from");
        break;
      }
  }
  return faults;
}

namespace {

// The state sits in function statics, built at first use, so a statement sent during static
// initialization finds it ready.
std::vector<std::string> &Sent() {
  static std::vector<std::string> sent;
  return sent;
}

// Looked up without a copy of the text: the benchmarks run through this
// watch, and a text seen before must cost it next to nothing.
std::set<std::string, std::less<>> &Seen() {
  static std::set<std::string, std::less<>> seen;
  return seen;
}

// Returns the pointer by reference, so the recorder's constructor and destructor can set it.
SentRecorder *&Recorder() {
  static SentRecorder *recorder = nullptr;
  return recorder;
}

// A depth and not a flag, so that ending an inner TestsOwnStatements leaves an outer one in force.
int &Unwatched() {
  static int depth = 0;
  return depth;
}

}  // namespace

// One recorder at a time: a second would take over from the first, and the end of either clears
// the pointer.
SentRecorder::SentRecorder() { Recorder() = this; }
SentRecorder::~SentRecorder() { Recorder() = nullptr; }

TestsOwnStatements::TestsOwnStatements() { ++Unwatched(); }
TestsOwnStatements::~TestsOwnStatements() { --Unwatched(); }

// A copy, which statements sent later do not change.
std::vector<std::string> SentStatements() { return Sent(); }

// The order of the steps matters. Unwatched texts leave no mark at all. The recorder comes before
// the seen check, since it keeps repeats, and the dialect check comes last, so it runs once per
// distinct text.
void WatchSent(std::string_view sql) {
  if (Unwatched() > 0) return;
  if (SentRecorder *r = Recorder()) r->texts_.emplace_back(sql);
  if (Seen().find(sql) != Seen().end()) return;
  Seen().emplace(sql);
  Sent().emplace_back(sql);
  // Engine forms skip the check but stay in the list SentStatements returns.
  if (medsettle::IsEngineForm(sql)) return;
  const std::vector<std::string> faults = DialectFaults(sql);
  if (faults.empty()) return;
  std::string list;
  for (const std::string &f : faults) list += (list.empty() ? "" : ", ") + f;
  // The length is passed along because a string_view need not end in a null character.
  std::fprintf(stderr, "\nThe library sent a statement outside what Transact-SQL, PostgreSQL and SQLite share (%s):\n%.*s\n",
               list.c_str(), static_cast<int>(sql.size()), sql.data());
  // abort need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

}  // namespace testenv
