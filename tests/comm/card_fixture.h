// Fixture of the reader emulator's tests: a temporary directory holding the
// card, cards written in the documented file format with the demo layout of
// db/demo/tbl_ick.csv (the layout medsettle cuts by), and helpers to cut the
// data text that GetNew returns.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "comm.h"

namespace commtest {

struct Field {
  std::string name;
  int start, length;
};

// The demo layout as the database gets it.
inline std::vector<Field> DemoLayout() {
  std::ifstream in(MEDSETTLE_SOURCE_DIR "/db/demo/tbl_ick.csv");
  std::vector<Field> fields;
  std::string line;
  std::getline(in, line);  // xh,zdmc,qswz,cd
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::stringstream s(line);
    std::string xh, name, start, length;
    std::getline(s, xh, ',');
    std::getline(s, name, ',');
    std::getline(s, start, ',');
    std::getline(s, length, ',');
    fields.push_back({name, std::stoi(start), std::stoi(length)});
  }
  return fields;
}

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string Cut(const std::string &data, const Field &f) {
  if (static_cast<size_t>(f.start) >= data.size()) return "";
  return data.substr(f.start, f.length);
}

class CardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/comm_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    card_ = dir_ + "/card.dat";
    layout_ = DemoLayout();
    ASSERT_GE(layout_.size(), 25u);
    setenv("MEDSETTLE_CARD", card_.c_str(), 1);
    unsetenv("MEDSETTLE_COMM_TRACE");
    Faults("");
  }
  void TearDown() override {
    unsetenv("MEDSETTLE_CARD");
    unsetenv("MEDSETTLE_COMM_TRACE");
    Faults("");
    std::filesystem::remove_all(dir_);
  }

  // Sets MEDSETTLE_COMM_FAULTS with its call counters started afresh (the
  // emulator restarts them when it sees the setting change).
  void Faults(const char *spec) {
    unsetenv("MEDSETTLE_COMM_FAULTS");
    char status[4];
    std::string trace = getenv("MEDSETTLE_COMM_TRACE") ? getenv("MEDSETTLE_COMM_TRACE") : "";
    unsetenv("MEDSETTLE_COMM_TRACE");
    GetNew(0, status, nullptr, nullptr, 15);  // lets the emulator see "no faults"
    if (!trace.empty()) setenv("MEDSETTLE_COMM_TRACE", trace.c_str(), 1);
    if (*spec) setenv("MEDSETTLE_COMM_FAULTS", spec, 1);
  }

  int Index(const std::string &name) const {
    for (size_t i = 0; i < layout_.size(); ++i)
      if (layout_[i].name == name) return static_cast<int>(i);
    ADD_FAILURE() << "no field " << name;
    return 0;
  }

  // A card in the documented format; fields not given are blank or zero.
  void MakeCard(const std::string &kh, const std::map<int, std::string> &fields) {
    std::string data(layout_.back().start + layout_.back().length, ' ');
    for (int f : {17, 19, 20, 21, 22, 24})
      data.replace(layout_[f].start, layout_[f].length, std::string(layout_[f].length, '0'));
    for (const auto &[i, text] : fields) {
      std::string t = text + std::string(layout_[i].length - text.size(), ' ');
      data.replace(layout_[i].start, layout_[i].length, t);
    }
    std::string file = "kh=" + kh + "\ndata=" + data + "\n";
    for (const Field &f : layout_)
      file += "field=" + f.name + "," + std::to_string(f.start) + "," + std::to_string(f.length) + "\n";
    WriteFile(card_, file);
  }

  // The card as GetNew gives it; an empty number when GetNew fails.
  std::string ReadData(std::string *number = nullptr) {
    char status[4], kh[20], data[328];
    int32_t r = GetNew(1, status, kh, data, 15);
    EXPECT_EQ(r, 0);
    if (number) *number = r == 0 ? kh : "";
    return r == 0 ? data : "";
  }
  std::string CardField(int index) { return Cut(ReadData(), layout_[index]); }

  std::vector<std::string> DirEntries() const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_, card_;
  std::vector<Field> layout_;
};

}  // namespace commtest
