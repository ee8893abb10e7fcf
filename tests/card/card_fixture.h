// A counter with the card emulator for the card tests, on each backend, with
// the operator's message boxes captured and the reader's trace at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "counter.h"
#include "frame/context.h"
#include "frame/text.h"
#include "medsettle.h"

namespace cardtest {

using Rows = std::vector<std::vector<std::string>>;

inline std::string Cp936(const char *utf8) { return medsettle::Utf8ToCp936(utf8); }

using testenv::CaptureMessage;
using testenv::Signed;

// The person's columns in the order of the insert.
inline constexpr char kPersonColumns[] =
    "kh, bxh, xm, sfzh, jgbm, xb, csny, mz, cbxz, dwmc, dwdh, dwyb, jtdz, jtdh, ryxz, cbsj, cbny, "
    "zycs, fpje, tcljzfje, grzhje, tsbzljje, gwyljje";

// Ten output buffers of 65 bytes, filled with a sentinel so that a buffer
// the call must not write can be told apart.
struct Outputs {
  char area[10][65];
  Outputs() {
    for (auto &a : area) {
      std::memset(a, 0, sizeof a);
      std::memcpy(a, "untouched", 10);
    }
  }
  int32_t Read() {
    return ic_read(area[0], area[1], area[2], area[3], area[4], area[5], area[6], area[7], area[8],
                   area[9]);
  }
  std::string operator[](int i) const { return area[i]; }
  bool Untouched(int from = 0) const {
    for (int i = from; i < 10; ++i)
      if (std::string(area[i]) != "untouched") return false;
    return true;
  }
};

class CardDesk : public testing::TestWithParam<testenv::Backend> {
 public:
  testenv::Desk &desk() { return counter->desk(); }

 protected:
  void SetUp() override {
    unsetenv("MEDSETTLE_COMM_FAULTS");
    counter = std::make_unique<testenv::Counter>(GetParam());
    medsettle_set_message_handler(CaptureMessage, &messages);
    medsettle::Context().lastMessage.clear();
    medsettle::Context().cardBxh = "before";
  }
  void TearDown() override {
    disconnect_server();
    unsetenv("MEDSETTLE_COMM_FAULTS");
    medsettle_set_message_handler(nullptr, nullptr);
    counter.reset();
  }

  // With SQLite the library's open transaction locks the file: fixture rows
  // go in before this (or after a commit).
  void Connect(const std::map<std::string, std::string> &ini = {}) {
    ASSERT_EQ(counter->Connect(ini), 1) << (messages.empty() ? "" : messages.back());
    messages.clear();
    medsettle::Context().lastMessage.clear();
    counter->ClearTrace();
  }

  // Changes the card in the reader directly.
  void EditCard(const std::function<void(comm::Card &)> &edit) {
    comm::Card card = counter->Card();
    edit(card);
    std::string error;
    ASSERT_EQ(comm::SaveCard(counter->cardPath(), card, &error), comm::kOk) << error;
  }

  void Server(const std::string &args) {
    testenv::RunTool("card server --file '" + counter->cardPath() + "' " + args);
  }

  std::vector<std::string> TraceLines() const {
    std::vector<std::string> lines;
    std::stringstream in(counter->Trace());
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(line);
    return lines;
  }
  // "NAME(ARGS) = RESULT" of each call, without what it gave back.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    for (const std::string &line : TraceLines()) {
      size_t eq = line.find(") = ");
      size_t end = eq == std::string::npos ? line.size() : line.find(' ', eq + 4);
      calls.push_back(line.substr(0, end));
    }
    return calls;
  }

  Rows Persons() {
    return desk().Query(std::string("select ") + kPersonColumns + " from tbl_brxx order by jgbm");
  }

  std::unique_ptr<testenv::Counter> counter;
  std::vector<std::string> messages;
};

}  // namespace cardtest
