// A connected counter desk for the visit and catalogue tests, on each
// backend, with the operator's message boxes captured.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desk.h"
#include "frame/context.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "medsettle.h"

namespace visittest {

using Rows = std::vector<std::vector<std::string>>;

using testenv::CaptureMessage;
using testenv::Signed;

inline std::string Cp936(const char *utf8) { return medsettle::Utf8ToCp936(utf8); }

class VisitDesk : public testing::TestWithParam<testenv::Backend> {
 protected:
  void SetUp() override {
    desk = std::make_unique<testenv::Desk>(GetParam());
    medsettle_set_message_handler(CaptureMessage, &messages);
    medsettle::Context().lastMessage.clear();
  }
  void TearDown() override {
    disconnect_server();
    medsettle_set_message_handler(nullptr, nullptr);
    desk.reset();
  }
  // With SQLite the library's open transaction locks the file: fixture rows
  // go in before this.
  void Connect(const std::map<std::string, std::string> &ini = {}) {
    desk->InsertStartupRows();
    desk->WriteHospitalIni(ini);
    desk->CacheRightPassword();
    ASSERT_EQ(connect_server(), 1) << (messages.empty() ? "" : messages.back());
    messages.clear();
    medsettle::Context().lastMessage.clear();
  }
  // Through the library's own connection: sees its uncommitted rows.
  Rows LibraryQuery(const std::string &sql, const medsettle::Params &params = {}) {
    Rows rows;
    medsettle::CRecordsetEx rs(medsettle::Context().database);
    rs.OpenSql(sql, params);
    for (; !rs.IsEOF(); rs.MoveNext()) {
      std::vector<std::string> row;
      for (int i = 0; i < rs.columnCount(); ++i) row.push_back(medsettle::ColumnText(rs, i));
      rows.push_back(row);
    }
    return rows;
  }

  std::unique_ptr<testenv::Desk> desk;
  std::vector<std::string> messages;
};

}  // namespace visittest
