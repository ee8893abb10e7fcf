// The profile reader's semantics and the atomic writer.
#include <gtest/gtest.h>

#include "frame/profile.h"

using medsettle::Profile;
using medsettle::ProfileInt;

TEST(ProfileTest, NamesIgnoreCaseValuesAreTrimmed) {
  // The double quotes around deskey are dropped but the blank inside them stays, so "1234 " keeps
  // five characters, while the bare value of DSN loses its blanks on both sides.
  Profile p = Profile::Parse(
      "; comment\n[Database1]\n DSN = insurance \ndeskey=\"1234 \"\nUID=a\nuid=second\n"
      "[database1]\ncom=9\n[other]\ncom=3\r\n");
  EXPECT_EQ(p.GetString("database1", "dsn", "0", 99), "insurance");
  EXPECT_EQ(p.GetString("DATABASE1", "DESKEY", "", 99), "1234 ");
  EXPECT_EQ(p.GetString("database1", "UID", "0", 19), "a");  // the first key wins
  EXPECT_EQ(p.GetInt("database1", "com", 1), 9);             // a repeated section merges
  EXPECT_EQ(p.GetInt("other", "com", 1), 3);
  EXPECT_EQ(p.GetString("database1", "absent", "0", 19), "0");
  // The last argument caps the length of the result: at 3, "insurance" comes back as "ins".
  EXPECT_EQ(p.GetString("database1", "dsn", "0", 3), "ins");
}

TEST(ProfileTest, IntegerRule) {
  struct Case {
    const char *text;
    // 4294967297 is 2^32 + 1, which plain wrap-around would read as 1; the rule asks for -1.
    int32_t value;
  } cases[] = {{"-3", -3}, {" 12abc", 12}, {"0x10", 16}, {"abc", 0}, {"+7", 7}, {"4294967297", -1}};
  for (const Case &c : cases) EXPECT_EQ(ProfileInt(c.text), c.value) << c.text;
  Profile p = Profile::Parse("[s]\nempty=\n");
  // An empty value counts as absent and gives the default 5, unlike "abc" above, which gives 0.
  EXPECT_EQ(p.GetInt("s", "empty", 5), 5);
  EXPECT_EQ(p.GetInt("s", "none", 5), 5);
}

TEST(ProfileTest, WriterReplacesOneKeyAndKeepsTheRest) {
  char dir[] = "/tmp/medsettle-profile.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/p.ini";
  ASSERT_TRUE(medsettle::WriteProfileString(path, "DLL", "DLLPWD", "one", 0600));
  ASSERT_TRUE(medsettle::WriteProfileString(path, "other", "k", "v", 0600));
  // Differs from the first write only in letter case, so it must replace that line: were it
  // appended, the first key would win and "one" would be read.
  ASSERT_TRUE(medsettle::WriteProfileString(path, "dll", "dllpwd", "two", 0600));
  auto p = Profile::Load(path);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->GetString("DLL", "DLLPWD", "", 19), "two");
  EXPECT_EQ(p->GetString("other", "k", "", 19), "v");
  std::string cmd = std::string("rm -rf ") + dir;
  ASSERT_EQ(system(cmd.c_str()), 0);
}
