// The DDL files: the insurer's schema with nothing of this library's in it,
// and each extension in its own section, for the command that adds it.
#include <gtest/gtest.h>

#include <string>

#include "desk.h"
#include "frame/sql_script.h"

namespace {

// Cuts each backend's DDL into parts with SqlScriptPart and searches them for literal text, so the
// spelling and spacing of the statements count as well as their presence. The two extension parts
// are also checked against each other, so that adding one never brings in the other.
TEST(SchemaFiles, TheInsurersSchemaAloneAndTheExtensionsApart) {
  for (const char *backend : {"sqlite", "postgresql", "sqlserver"}) {
    SCOPED_TRACE(backend);
    const std::string ddl = testenv::Slurp(std::string(MEDSETTLE_SOURCE_DIR) + "/db/" + backend + ".sql");
    ASSERT_FALSE(ddl.empty());
    const std::string insurer = medsettle::SqlScriptPart(ddl, "");
    // The " (" after the name ends the match: without it, a table called tbl_zllb2 would pass for
    // tbl_zllb.
    for (const char *table : {"tbl_xt", "tbl_ndcs", "tbl_qfbzcs", "tbl_fdjscs", "tbl_gwycs", "tbl_ick", "tbl_hmd",
                              "tbl_ypml", "tbl_yplb", "tbl_zlxmmx", "tbl_zllb", "tbl_brxx", "tbl_jzxx",
                              "tbl_jzxmmx", "tbl_jzicxx"})
      EXPECT_NE(insurer.find(std::string("create table ") + table + " ("), std::string::npos) << table;
    // Bare names, not whole statements: a mention anywhere in the insurer's part fails.
    for (const char *extension : {"tbl_jzicyt", "ypmc", "zlmc"})
      EXPECT_EQ(insurer.find(extension), std::string::npos) << extension;
    const std::string names = medsettle::SqlScriptPart(ddl, medsettle::kCatalogueNames);
    EXPECT_NE(names.find("alter table tbl_ypml add ypmc"), std::string::npos);
    EXPECT_NE(names.find("alter table tbl_zlxmmx add zlmc"), std::string::npos);
    EXPECT_EQ(names.find("tbl_jzicyt"), std::string::npos);
    const std::string intent = medsettle::SqlScriptPart(ddl, medsettle::kIntentTable);
    EXPECT_NE(intent.find("create table tbl_jzicyt ("), std::string::npos);
    EXPECT_EQ(intent.find("ypmc"), std::string::npos);
  }
}

}  // namespace
