// The operator's messages: every text the library can show is either one of
// the described texts, byte for byte, or listed with its situation and its
// reason in docs/integration.md ("Messages the library adds"); the list
// names no text the source lacks, and every described text is in the source.
// Only the exports' boundary and the message module show a message, and no
// status is a bare number.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desk.h"
#include "source_tree.h"

namespace {

// The texts the library's description gives its messages.
const char *const kDescribed[] = {
    "找不到配置文件%s", "系统初始化失败!", "系统初始化失败!没有年度参数!", "找不到医院代码!",
    "找不到IC卡的配置信息", "找不到年度结转参数!", "年度结转参数校验错误!in=%s,dac=%s", "请先做年度结转!",
    "后台此帐户挂失或不存在", "黑名单卡!kh=%s,bxh=%s", "欠费黑名单卡!kh=%s,bxh=%s",
    "结算时间错误!%s并非yyyy-mm-dd hh:mm:ss格式", "请先调用门诊计算函数!", "请先调用住院计算函数!",
    "找不到该人员的就诊信息!jzh=%s,jzbj=%s", "找不到该人员的信息!bxh=%s", "找不到就诊号!jzh=%s,jzbj=%s!",
    "找不到代码:%s的自负比例!", "药品%s的DES校验错误!in=%s,dac=%s", "药品%s的类别DES校验错误!in=%s,dac=%s",
    "诊疗%s的DES校验错误!in=%s,dac=%s", "诊疗%s的DES类别校验错误!in=%s,dac=%s", "请先读卡!",
    "找不到该人员的就诊信息!jzh=%s", "找不到该人员的就诊明细信息!jzh=%s", "找不到该人员的已经结算!jzh=%s",
    "找不到起付标准参数!sql=%s", "起付标准参数校验错误!in=%s,dac=%s", "找不到分段计算参数!sql=%s",
    "分段计算参数校验错误!in=%s,dac=%s", "找不到公务员参数!sql=%s", "大病救助参数校验错误!in=%s,dac=%s",
    "找不到大病救助参数!sql=%s", "该就诊号已做退药处理!jzh=%s", "找不到该门诊号的信息!jzh=%s",
};

// A piece of a message, not only punctuation put between pieces.
bool HasWords(std::string t) {
  for (const char *mark : {"。", "，", "、", "；", "："})
    for (size_t at; (at = t.find(mark)) != std::string::npos;) t.erase(at, std::string(mark).size());
  for (unsigned char c : t)
    if (c >= 0x80 || std::isalpha(c)) return true;
  return false;
}

// Each MEDSETTLE_CP936 text of a source, adjacent literals joined.
void MessageTexts(const std::string &src, std::vector<std::string> &out) {
  const std::string macro = "MEDSETTLE_CP936(";
  for (size_t at = src.find(macro); at != std::string::npos; at = src.find(macro, at + 1)) {
    size_t i = at + macro.size();
    std::string text;
    bool any = false;
    for (;;) {
      while (i < src.size() && std::isspace(static_cast<unsigned char>(src[i]))) ++i;
      if (i >= src.size() || src[i] != '"') break;
      text += testenv::QuotedText(src, i, i);
      any = true;
    }
    if (any && HasWords(text)) out.push_back(text);
  }
}

TEST(MessagesTest, TheLibraryAddsOnlyTheListedMessages) {
  const std::string top = MEDSETTLE_SOURCE_DIR;
  std::vector<std::string> texts;
  for (const std::string &f : testenv::SourceFiles(top + "/src")) {
    // The short texts of medsettle_status_text are no message box.
    if (f == top + "/src/exports/status_text.cpp") continue;
    MessageTexts(testenv::Slurp(f), texts);
  }
  const std::set<std::string> described(std::begin(kDescribed), std::end(kDescribed));
  std::set<std::string> own, describedInCode;
  for (const std::string &t : texts) (described.count(t) ? describedInCode : own).insert(t);

  const std::string doc = testenv::Slurp(top + "/docs/integration.md");
  const size_t from = doc.find("\n## Messages the library adds\n");
  ASSERT_NE(from, std::string::npos);
  const size_t to = doc.find("\n## ", from + 1);
  std::set<std::string> listed;
  std::istringstream lines(doc.substr(from, to - from));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("| \"", 0) != 0) continue;
    // The quoted texts of the first column.
    const std::string first = line.substr(0, line.find(" | ", 2));
    for (size_t q = first.find('"'); q != std::string::npos; q = first.find('"', q)) {
      size_t end = 0;
      listed.insert(testenv::QuotedText(first, q, end));
      q = end;
    }
  }
  for (const std::string &t : own) EXPECT_TRUE(listed.count(t)) << "shown but not listed: " << t;
  for (const std::string &t : listed) {
    EXPECT_TRUE(own.count(t)) << "listed but not in the source: " << t;
    EXPECT_FALSE(described.count(t)) << "a described text is no message of the library's own: " << t;
  }
  for (const std::string &t : described) EXPECT_TRUE(describedInCode.count(t)) << "described, not in the source: " << t;
}

// The code of a source: comments and the contents of literals blanked, so
// that what is said about a status or a message is not taken for one.
std::string CodeOnly(const std::string &src) {
  std::string out = src;
  enum { kCode, kLine, kBlock, kString, kChar } at = kCode;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = src[i], next = i + 1 < src.size() ? src[i + 1] : '\0';
    switch (at) {
      case kCode:
        if (c == '/' && next == '/') at = kLine;
        else if (c == '/' && next == '*') at = kBlock;
        else if (c == '"') at = kString;
        else if (c == '\'') at = kChar;
        continue;
      case kLine:
        if (c == '\n') { at = kCode; continue; }
        break;
      case kBlock:
        if (c == '*' && next == '/') { out[i] = out[i + 1] = ' '; ++i; at = kCode; continue; }
        break;
      case kString:
      case kChar:
        if (c == '\\') { out[i] = ' '; if (i + 1 < out.size()) out[++i] = ' '; continue; }
        if (c == (at == kString ? '"' : '\'')) { at = kCode; continue; }
        break;
    }
    if (out[i] != '\n') out[i] = ' ';
  }
  return out;
}

// A hand scan rather than <regex>: <regex> trips GCC 12's uninitialised-use
// warning in the sanitizer build, which builds with -Werror.
bool Word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
size_t Blanks(const std::string &s, size_t i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}
// After position i: blanks, '-', blanks, then the index of the first digit
// (npos when that is not there).
size_t Negative(const std::string &s, size_t i) {
  i = Blanks(s, i);
  if (i >= s.size() || s[i] != '-') return std::string::npos;
  i = Blanks(s, i + 1);
  return i < s.size() && Digit(s[i]) ? i : std::string::npos;
}

// A call that shows a message box (or the caller's handler in its place).
bool FindsShowCall(const std::string &code) {
  for (const char *name : {"ShowMessage", "ShowStoredMessage", "Deliver", "messageHandler"}) {
    const std::string n = name;
    for (size_t at = code.find(n); at != std::string::npos; at = code.find(n, at + 1)) {
      if (at > 0 && Word(code[at - 1])) continue;
      const size_t after = Blanks(code, at + n.size());
      if (after < code.size() && code[after] == '(') return true;
    }
  }
  return false;
}

// A status written as a number: returned, compared or chosen by a negative
// literal, or any of the library's own error statuses.
bool FindsRawStatus(const std::string &code) {
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == 'r' && code.compare(i, 6, "return") == 0 && (i == 0 || !Word(code[i - 1])) &&
        Negative(code, i + 6) != std::string::npos)
      return true;
    if ((c == '=' || c == '!') && i + 1 < code.size() && code[i + 1] == '=' &&
        Negative(code, i + 2) != std::string::npos)
      return true;
    if (c == '?') {
      size_t d = Negative(code, i + 1);
      if (d != std::string::npos) {
        while (d < code.size() && Digit(code[d])) ++d;
        d = Blanks(code, d);
        if (d < code.size() && code[d] == ':') return true;
      }
    }
    if (c == '-') {
      const size_t d = Blanks(code, i + 1);
      for (const char *n : {"200", "300", "400", "500"}) {
        if (code.compare(d, 3, n) == 0 && (d + 3 >= code.size() || !Word(code[d + 3]))) return true;
      }
    }
  }
  return false;
}

TEST(MessagesTest, TheScanFindsWhatItLooksFor) {
  const struct {
    const char *code;
    bool show, raw;
  } cases[] = {
      {"return -400;", false, true},
      {"if (rc != -1) x();", false, true},
      {"return ok ? 1 : -300;", false, true},
      {"return found ? -1 : 0;", false, true},
      {"ShowStoredMessage(text);", true, false},
      {"ctx.messageHandler (t, c, u);", true, false},
      {"return +Status::kNotFound;  // -400", false, false},
      {"ShowText(\"ShowMessage(\");  /* ShowMessage( */ n = -1;", false, false},
      {"x = '\\''; return -1;", false, true},
      {"int s = - 500;", false, true},
      {"x = y-2000; Undeliver (t);", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(FindsShowCall(CodeOnly(c.code)), c.show);
    EXPECT_EQ(FindsRawStatus(CodeOnly(c.code)), c.raw);
  }
}

TEST(MessagesTest, OnlyTheBoundaryShowsAndEveryStatusIsNamed) {
  const std::string top = MEDSETTLE_SOURCE_DIR;
  const std::string src = top + "/src/";
  auto under = [&](const std::string &f, const char *dir) { return f.rfind(src + dir, 0) == 0; };
  for (const std::string &f : testenv::SourceFiles(top + "/src")) {
    SCOPED_TRACE(f);
    const std::string text = testenv::Slurp(f);
    if (!under(f, "exports/") && !under(f, "frame/messages.")) {
      EXPECT_FALSE(FindsShowCall(CodeOnly(text))) << "shows a message: only the exports' boundary does";
    }
    EXPECT_FALSE(FindsRawStatus(CodeOnly(text))) << "a status as a bare number: name it (medsettle.h, frame/status.h)";
  }
}

}  // namespace
