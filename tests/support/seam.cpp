// The tests' definition of the library's seams.
#include "seam.h"

#include "dialect.h"

#include <new>
#include <stdexcept>

#include "frame/context.h"
#include "frame/errors.h"
#include "frame/recordset.h"
#include "frame/test_hook.h"

namespace testenv {
namespace {

struct Armed {
  bool on = false, thrown = false;
  std::string point, match;
  Fault fault = Fault::kBadAlloc;
  int left = 0;
};

// A function-local static, shared by the arming functions and the seam, and constructed on first
// use.
Armed &State() {
  static Armed armed;
  return armed;
}

}  // namespace

void InjectFault(const std::string &point, Fault fault, int nth, const std::string &match) {
  // Replaces the whole state, so an earlier fault is dropped and FaultThrown starts again at
  // false.
  State() = Armed{true, false, point, match, fault, nth};
}

void ClearFaults() { State() = Armed{}; }

bool FaultThrown() { return State().thrown; }

// Here, not in seam_alloc.cpp, so that every program's seams can pause.
namespace {
int &Pauses() {
  static int pauses = 0;
  return pauses;
}
}  // namespace
AllocationPause::AllocationPause() { ++Pauses(); }
AllocationPause::~AllocationPause() { --Pauses(); }
bool AllocationPaused() { return Pauses() > 0; }

}  // namespace testenv

namespace medsettle {

void Seam(const char *point, std::string_view detail) {
  if (std::string_view(point) == "sent") {
    // The tests' own watch: an allocation it makes is not the library's.
    testenv::AllocationPause pause;
    testenv::WatchSent(detail);
  }
  testenv::Armed &a = testenv::State();
  if (!a.on || a.point != point || detail.find(a.match) == std::string_view::npos) return;
  if (--a.left > 0) return;
  a.on = false;
  a.thrown = true;
  switch (a.fault) {
    case testenv::Fault::kBadAlloc: throw std::bad_alloc();
    case testenv::Fault::kUnexpected: throw std::runtime_error(testenv::kInjectedText);
    case testenv::Fault::kForeign: throw 42;
    case testenv::Fault::kProgramming: throw ProgrammingError(testenv::kInjectedText);
    case testenv::Fault::kDatabase: throw DbError(SQL_ERROR, testenv::kInjectedText, "40001");
    case testenv::Fault::kRefused:
      // Disarmed above: this statement's own seam passes.
      ExecuteStatement(Context().database, std::string("delete from ") + testenv::kRefusedTable);
      throw ProgrammingError("the refused statement ran");
  }
}

}  // namespace medsettle
