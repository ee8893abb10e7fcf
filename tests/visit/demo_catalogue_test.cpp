// The demo catalogue answers every lookup with its codes switched on.
#include "admin/demo_catalogue.h"

#include "frame/sql_script.h"
#include "visit_fixture.h"

namespace visittest {
namespace {

using medsettle::Context;

class DemoCatalogueTest : public VisitDesk {};

TEST_P(DemoCatalogueTest, EveryRowVerifiesForBothPersonCategories) {
  // The demo's item names, as medsettle db init adds them.
  desk->AddExtension(medsettle::kCatalogueNames);
  Connect();
  // Loaded through the library's own connection, the one LibraryQuery reads, so the expected
  // values below come from the same rows.
  medsettle::admin::LoadDemoCatalogue(Context().database, testenv::kTestKey);

  // Set once a drug of type 2 with flag 11 has gone through the loop; the check after it also
  // fails when the table is empty.
  bool typeTwoWithFlag = false;
  for (const auto &drug : LibraryQuery("select ypdm, yplx, zyffbz from tbl_ypml")) {
    typeTwoWithFlag |= drug[1] == "2" && drug[2] == "11";
    // A flagged person gets the "99" row, the other one the "11" row.
    for (const char *cbxz : {"00000000", "10000000"}) {
      char zfbl[32] = "", dj[32] = "", zyffbz[32] = "";
      int32_t yplx = -1;
      ASSERT_EQ(get_ypzfbl("11", cbxz, drug[0].c_str(), zfbl, dj, &yplx, zyffbz), 1)
          << drug[0] << " " << cbxz << " " << Context().lastMessage;
      // The first digit of cbxz decides the row, although the category passed is "11" both times:
      // "10000000" must give the "99" row.
      const char *ryxz = cbxz[0] == '1' ? "99" : "11";
      EXPECT_EQ(zfbl, LibraryQuery("select zfbl from tbl_yplb, tbl_ypml where tbl_yplb.lbdm = "
                                   "tbl_ypml.lbdm and ypdm = ? and ryxz = ?",
                                   {medsettle::Param::Text(drug[0]), medsettle::Param::Text(ryxz)})
                          .at(0)
                          .at(0));
      EXPECT_EQ(std::to_string(yplx), drug[1]);
      EXPECT_EQ(zyffbz, drug[2]);
    }
  }
  EXPECT_TRUE(typeTwoWithFlag);

  Rows treatments = LibraryQuery("select zldm from tbl_zlxmmx");
  // Without this an empty table would pass, since the loop below would check nothing.
  ASSERT_FALSE(treatments.empty());
  for (const auto &t : treatments) {
    for (const char *ryxz : {"11", "99"}) {
      char zfbl[32] = "", dj[32] = "";
      // Starts below the accepted range, so a call that returns 1 without setting it still fails
      // the check for at least 3.
      int32_t fpgbh = -1;
      ASSERT_EQ(get_zlzfbl(ryxz, "", t[0].c_str(), zfbl, dj, &fpgbh), 1)
          << t[0] << " " << ryxz << " " << Context().lastMessage;
      EXPECT_GE(fpgbh, 3) << t[0];  // entered as treatment items, kind "20"
    }
  }
  // Connect emptied the list, so a message here came from the load or a lookup, even one that
  // returned 1.
  EXPECT_TRUE(messages.empty());
}

TEST_P(DemoCatalogueTest, RefusesAKeyThatMakesNoCode) {
  Connect();
  EXPECT_THROW(medsettle::admin::LoadDemoCatalogue(Context().database, "not a key"), std::runtime_error);
}

// Each test runs once for each backend that Backends() returns.
INSTANTIATE_TEST_SUITE_P(Backends, DemoCatalogueTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
}  // namespace visittest
