// The default message handler as an ordinary C caller meets it: the CP936
// text converted to the codeset of the caller's locale, else of the
// environment's (a program that never called setlocale), else UTF-8.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "frame/text.h"

namespace fs = std::filesystem;

namespace {

std::string Stderr(const std::string &cmd) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << cmd;
  return out;
}

TEST(DefaultHandlerTest, CCallerSeesTheLocalesEncoding) {
  const fs::path dir = fs::temp_directory_path() / ("medsettle-handler-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "locales");
  // A GBK locale of our own (LOCPATH), so that a non-UTF-8 codeset is tried
  // on any machine with the locale sources (Debian's "locales").
  ASSERT_EQ(std::system(("localedef -i zh_CN -f GBK " + (dir / "locales/zh_CN.GBK").string() +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string gbk = medsettle::Utf8ToCp936("找不到配置文件") + dir.string() + "/hospital.ini";
  const std::string utf8 = "找不到配置文件" + dir.string() + "/hospital.ini";
  const struct {
    const char *env, *arg;
    const std::string &expected;
  } cases[] = {
      {"LANG=C.UTF-8", "", utf8},         // setlocale never called: the environment's UTF-8
      {"LC_ALL=C", "", utf8},             // ASCII cannot show it: UTF-8
      {"", "", utf8},                     // no locale at all
      {"LANG=C.UTF-8", "setlocale", utf8},
      {"LANG=zh_CN.GBK", "", gbk},        // GBK as it stands, not converted
      {"LANG=zh_CN.GBK", "setlocale", gbk},
      {"LANG=zh_CN.GBK LC_ALL=C.UTF-8", "setlocale", utf8},
  };
  for (const auto &c : cases) {
    const std::string cmd = "cd " + dir.string() + " && env -u LC_ALL -u LC_CTYPE -u LANG LOCPATH=" +
                            (dir / "locales").string() + " " +
                            c.env + " " MEDSETTLE_BINARY_DIR "/bin/default_handler_caller " + c.arg +
                            " 2>&1 >/dev/null";
    EXPECT_EQ(Stderr(cmd), "medsettle: " + c.expected + "\n") << c.env << " " << c.arg;
  }
  fs::remove_all(dir);
}

}  // namespace
