// The common part of Transact-SQL, PostgreSQL and SQLite that every
// statement of the library keeps to: what it refuses, and the watch over
// every text the library hands to the driver while the tests run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testenv {

// What `sql` uses that one of the three engines lacks (LIMIT, ||, ::,
// RETURNING, boolean literals, one engine's functions, ...), one entry
// each; empty when it lies in the common part. Quoted literals are passed
// over.
std::vector<std::string> DialectFaults(std::string_view sql);

// The texts the library handed to the driver in this process (the "sent"
// seam), once each, in the order first sent. A text outside the common
// part (DialectFaults), unless it is one of the engine forms the library
// chooses by engine, ends the process with the text and what it uses.
std::vector<std::string> SentStatements();

// Called by the seam for each text sent.
void WatchSent(std::string_view sql);

// Every text sent while it lives, in order, repeats included.
class SentRecorder {
 public:
  SentRecorder();
  ~SentRecorder();
  SentRecorder(const SentRecorder &) = delete;
  SentRecorder &operator=(const SentRecorder &) = delete;
  const std::vector<std::string> &texts() const { return texts_; }

 private:
  friend void WatchSent(std::string_view sql);
  std::vector<std::string> texts_;
};

// While one lives, the texts sent are not watched: the test's own (an
// engine's own settings it reads back on the library's connection), or a
// benchmark's timed visits, whose texts its untimed ones showed (the
// shipped library's seams are empty).
class TestsOwnStatements {
 public:
  TestsOwnStatements();
  ~TestsOwnStatements();
  TestsOwnStatements(const TestsOwnStatements &) = delete;
  TestsOwnStatements &operator=(const TestsOwnStatements &) = delete;
};

}  // namespace testenv
