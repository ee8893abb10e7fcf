// `medsettle card show` prints each field as ic_read reads it: the person's
// row ic_read stores from the same card, field by field, for cards whose
// texts each decoding rule treats in its own way.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "card_fixture.h"
#include "frame/text.h"

namespace cardtest {
namespace {

struct ShowCase {
  const char *name;
  std::map<int, std::string> raw;  // field index -> card text (CP936 hex where the field is)
  // A field moved to the card's end with this length, on the card and in
  // tbl_ick alike (-1: the demo layout).
  int widened = -1, length = 0;
};

std::string Hex(const std::string &bytes) {
  std::string hex;
  for (unsigned char c : bytes) hex += medsettle::Format("%02X", c);
  return hex;
}

const ShowCase kCases[] = {
    {"NameCutAtEightBytes", {{0, Hex(medsettle::Utf8ToCp936("欧阳长孙明"))}}, 0, 20},
    {"EmployerCutAtItsSpace", {{18, Hex(medsettle::Utf8ToCp936("第一 医院"))}}},
    {"FlagsFromHexDigits", {{5, "A5"}}},
    {"IdCardEndsBeforeB", {{10, "3301001980010100XB1"}}},
    {"MonthsInHex", {{15, "007B"}}},
    {"AdmissionsLeadingDigits", {{20, "7x"}}},
    {"TrailingSpacesOfTexts", {{3, "1990"}, {12, "2"}, {4, "1"}}},
    {"AmountsInFen", {{24, "000980"}, {22, "12"}, {17, "-5"}}},
};

// The person's row, by the card field each column comes from.
const std::map<int, const char *> kColumnOfField = {
    {0, "xm"},    {1, "bxh"},      {2, "xb"},     {3, "csny"},  {4, "mz"},
    {5, "cbxz"},  {9, "jgbm"},     {10, "sfzh"},  {12, "ryxz"}, {15, "cbny"},
    {16, "cbsj"}, {17, "tsbzljje"}, {18, "dwmc"}, {19, "gwyljje"}, {20, "zycs"},
    {21, "tcljzfje"}, {22, "fpje"}, {24, "grzhje"}};

// The value column of `card show`'s field lines, by field index, in CP936.
std::map<int, std::string> Shown(const std::string &output) {
  std::map<int, std::string> values;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const size_t close = line.find("]  ");
    if (line.find('[') == std::string::npos || close == std::string::npos) continue;
    const int index = std::stoi(line);
    const size_t from = line.find_first_not_of(' ', close + 1);
    values[index] = medsettle::TrimRightSpaces(
        medsettle::Utf8ToCp936(from == std::string::npos ? "" : line.substr(from)));
  }
  return values;
}

class CardShowCases : public testing::TestWithParam<std::tuple<testenv::Backend, ShowCase>> {
 protected:
  void SetUp() override { counter = std::make_unique<testenv::Counter>(std::get<0>(GetParam())); }
  void TearDown() override {
    disconnect_server();
    counter.reset();
  }
  std::unique_ptr<testenv::Counter> counter;
};

TEST_P(CardShowCases, ShowsWhatIcReadStores) {
  const ShowCase &c = std::get<1>(GetParam());
  counter->NewCard("1001", "330100001", {{"balance", "1.00"}});
  comm::Card card = counter->Card();
  if (c.widened >= 0) {
    card.layout[c.widened].start = static_cast<int>(card.data.size());
    card.layout[c.widened].length = c.length;
    counter->desk().Exec(medsettle::Format("update tbl_ick set qswz = '%zu', cd = '%d' where xh = %d",
                                           card.data.size(), c.length, c.widened + 1));
  }
  for (const auto &[index, text] : c.raw) ASSERT_TRUE(card.Put(index, text)) << index;
  std::string error;
  ASSERT_EQ(comm::SaveCard(counter->cardPath(), card, &error), comm::kOk) << error;

  ASSERT_EQ(counter->Connect(), 1);
  Outputs out;
  ASSERT_EQ(out.Read(), 1);
  ASSERT_EQ(commit_hos(1), 1);
  std::string columns;
  for (const auto &[index, column] : kColumnOfField) columns += std::string(columns.empty() ? "" : ", ") + column;
  const Rows rows = counter->desk().Query("select " + columns + " from tbl_brxx");
  ASSERT_EQ(rows.size(), 1u);

  const std::map<int, std::string> shown =
      Shown(testenv::RunTool("card show --file '" + counter->cardPath() + "'"));
  size_t column = 0;
  for (const auto &[index, name] : kColumnOfField) {
    ASSERT_TRUE(shown.count(index)) << "field " << index << " not shown";
    EXPECT_EQ(shown.at(index), medsettle::TrimRightSpaces(rows[0][column++])) << "field " << index << " (" << name << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, CardShowCases,
                         testing::Combine(testing::ValuesIn(testenv::Backends()), testing::ValuesIn(kCases)),
                         [](const testing::TestParamInfo<CardShowCases::ParamType> &info) {
                           return testenv::BackendParamName(
                                      testing::TestParamInfo<testenv::Backend>(std::get<0>(info.param), 0)) +
                                  "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace cardtest
