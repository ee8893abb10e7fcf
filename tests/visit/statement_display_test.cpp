// The failed statement as the operator sees it.
#include "frame/statement_display.h"

#include <gtest/gtest.h>

namespace medsettle {
namespace {

TEST(StatementForDisplay, ValuesInTheirPlacesAsLiterals) {
  struct Case {
    const char *sql;
    Params values;
    const char *shown;
  } cases[] = {
      {"select * from t where a = ? and b = ?", {Param::Text("x"), Param::Int(-7)},
       "select * from t where a = 'x' and b = -7"},
      {"insert into t values (?, ?, ?)", {Param::Text("it's ''"), Param::Double(5.6), Param::Text("")},
       "insert into t values ('it''s ''''', 5.6, '')"},
      // A marker inside the statement's own literal is text, not a marker.
      {"select '?', 'a''?' from t where c = ?", {Param::Text("v")},
       "select '?', 'a''?' from t where c = 'v'"},
      // A value holding a marker is not substituted again.
      {"values (?, ?)", {Param::Text("?"), Param::Double(20)}, "values ('?', 20)"},
      {"values (?, ?)", {Param::Text("only")}, "values ('only', ?)"},
  };
  for (const Case &c : cases) EXPECT_EQ(StatementForDisplay(c.sql, c.values), c.shown) << c.sql;
}

}  // namespace
}  // namespace medsettle
