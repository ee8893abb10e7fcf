// What every medsettle command parses the same way: options given as
// "--name value" or "--name=value", flags, positional words, the database
// password, and the "did you mean" of a mistyped word.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "frame/odbc.h"

namespace cli {

struct OptionSpec {
  const char *name;  // "--dsn", or a short "-c"
  bool takesValue;
};

class Options {
 public:
  // False on an unknown option or a missing value; error() then says which
  // in one line. "--" ends the options; "-h"/"--help" sets help().
  bool Parse(int argc, char **argv, std::initializer_list<OptionSpec> specs);

  bool Has(const std::string &name) const { return values_.count(name) > 0; }
  // The last value given, or fallback.
  std::string Get(const std::string &name, const std::string &fallback = "") const;
  // Every value of a repeatable option, in order.
  std::vector<std::string> All(const std::string &name) const;
  const std::vector<std::string> &Positional() const { return positional_; }
  bool help() const { return help_; }
  const std::string &error() const { return error_; }

 private:
  std::map<std::string, std::vector<std::string>> values_;
  std::vector<std::string> positional_;
  bool help_ = false;
  std::string error_;
};

// The closest of candidates to a mistyped word (at most two edits away, and
// fewer than the word's length), or empty.
std::string Suggest(const std::string &word, const std::vector<std::string> &candidates);

// Reads a line from the controlling terminal with echo off, the prompt
// written to the terminal. False when there is no terminal or it is closed.
bool PromptHidden(const std::string &prompt, std::string &answer);

// The password a command logs in with: --pwd (shown in ps: for scripts),
// else MEDSETTLE_DB_PASSWORD, else the password the library has cached for
// this user; empty when none of them has one.
std::string InitialPassword(const Options &options);

// Opens dsn as uid. When the server refuses the password (or wants one) and
// a terminal is there, asks for it once without echo, as psql does. Throws
// the driver's error otherwise.
void OpenDatabase(medsettle::Database &db, const std::string &dsn, const std::string &uid,
                  const Options &options);

// The help line of --pwd, for every command that takes one.
inline constexpr char kPwdHelp[] =
    "  --pwd PASSWORD  the password; other users see it in ps, so prefer\n"
    "                  MEDSETTLE_DB_PASSWORD or the prompt (a terminal asks\n"
    "                  when neither these nor the cached password work)\n";

}  // namespace cli
