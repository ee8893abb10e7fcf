// The option parsing every medsettle command shares, and its suggestions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

// Feeds word lists to cli::Options and checks the values, flags, positional words and one-line
// errors that come out, then tests the spelling suggestions separately. ParseWords gives the
// parsing tests one common option table, in which true marks an option that takes a value. It owns
// the strings behind argv only until it returns, while the tests read the results later, so
// Options must not depend on those pointers afterwards.
bool ParseWords(cli::Options &o, std::vector<std::string> words) {
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  return o.Parse(static_cast<int>(argv.size()), argv.data(),
                 {{"--dsn", true}, {"--uid", true}, {"--force", false}, {"-c", true}});
}

TEST(OptionsTest, BothSpellingsOfAValueFlagsAndWords) {
  // Get returns "" for an option that was not given as well as for an empty one, so the dsn column
  // cannot tell these apart. After "--" even "--dsn" is a plain word, and a lone "-" is one too.
  const struct {
    std::vector<std::string> words;
    const char *dsn, *uid;
    bool force;
    std::vector<std::string> positional;
  } cases[] = {
      {{"init", "--dsn", "a", "--uid=his"}, "a", "his", false, {"init"}},
      {{"--dsn=a=b", "init", "--force"}, "a=b", "", true, {"init"}},  // only the first '=' splits
      {{"--dsn=", "x"}, "", "", false, {"x"}},                      // an empty value is a value
      {{"--dsn", "a", "--dsn", "b"}, "b", "", false, {}},           // the last one wins
      {{"--", "--dsn", "-"}, "", "", false, {"--dsn", "-"}},
  };
  for (const auto &c : cases) {
    // A new object for each row, so no value carries over from the row before.
    cli::Options o;
    ASSERT_TRUE(ParseWords(o, c.words)) << o.error();
    EXPECT_EQ(o.Get("--dsn"), c.dsn);
    EXPECT_EQ(o.Get("--uid"), c.uid);
    EXPECT_EQ(o.Has("--force"), c.force);
    EXPECT_EQ(o.Positional(), c.positional);
  }
  cli::Options repeated;
  // All keeps each value in order where Get gives the last. "-h" is not in ParseWords' table, yet
  // it is accepted and shows up in help().
  ASSERT_TRUE(ParseWords(repeated, {"-c", "connect_server", "-c", "commit_hos 1", "-h"}));
  EXPECT_EQ(repeated.All("-c"), (std::vector<std::string>{"connect_server", "commit_hos 1"}));
  EXPECT_TRUE(repeated.help());
}

TEST(OptionsTest, MistakesInOneLine) {
  // For "--dns=x" the message names only the part before '=', the same text as for "--dns x".
  const struct {
    std::vector<std::string> words;
    const char *error;
  } cases[] = {
      {{"--dsn"}, "--dsn needs a value"},
      {{"--force=yes"}, "--force takes no value"},
      {{"--dns", "x"}, "unknown option '--dns' (did you mean '--dsn'?)"},
      {{"--dns=x"}, "unknown option '--dns' (did you mean '--dsn'?)"},
      {{"--verbose"}, "unknown option '--verbose'"},
  };
  for (const auto &c : cases) {
    cli::Options o;
    EXPECT_FALSE(ParseWords(o, c.words));
    EXPECT_EQ(o.error(), c.error);
  }
}

TEST(OptionsTest, SuggestsOnlyNearWords) {
  const std::vector<std::string> commands{"db", "shell", "demo", "seal", "card", "pending"};
  // The near words have a letter missing (shel), two swapped (sehll, crad) or the end cut off
  // (pend). "dm" is one letter from "db" but two from "demo", so the nearer one wins. An empty
  // word gets no suggestion.
  const struct {
    const char *word, *suggestion;
  } cases[] = {{"shel", "shell"}, {"sehll", "shell"}, {"pend", "pending"}, {"crad", "card"},
               {"dm", "db"}, {"x", ""}, {"install", ""}, {"", ""}};
  for (const auto &c : cases) EXPECT_EQ(cli::Suggest(c.word, commands), c.suggestion) << c.word;
}

}  // namespace
