// What every medsettle command parses the same way: options given as
// "--name value" or "--name=value", flags, positional words, the database
// password, and the "did you mean" of a mistyped word.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "admin/frame.h"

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

// Where a command's password came from, for the message when it is refused.
enum class PasswordSource { Option, Environment, Cache, None };

// The password a command logs in with: --pwd (shown in ps: for scripts),
// else MEDSETTLE_DB_PASSWORD, else the password the library has cached for
// this user; empty when none of them has one.
std::string InitialPassword(const Options &options, PasswordSource *source = nullptr);

// Opens dsn as uid. When the server refuses the cached password or wants
// one that was not given, asks once on the terminal without echo, as psql
// does; a password given by --pwd or MEDSETTLE_DB_PASSWORD is not asked
// again. A refused login throws std::runtime_error saying where the password
// came from and what to do (the driver's text after it); other driver errors
// are rethrown. `used`, when given, gets the password that worked.
void OpenDatabase(medsettle::Database &db, const std::string &dsn, const std::string &uid,
                  const Options &options, std::string *used = nullptr);

// One line on stderr when the cached password's file does not count (others
// can read it, or another user owns it), with the command that mends it.
void WarnUnusedProfile();

// The help line of --pwd, for every command that takes one.
inline constexpr char kPwdHelp[] =
    "  --pwd PASSWORD  the password, for scripts only: other users see it in ps;\n"
    "                  prefer MEDSETTLE_DB_PASSWORD, the cached password or the\n"
    "                  prompt (on a terminal, asked when none is given or the\n"
    "                  cached one is refused)\n";

}  // namespace cli
